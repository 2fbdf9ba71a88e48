/*
 * Tests that DiskFlusher flushes a descriptor on its own thread, counting each flush in flushes()
 * and reporting through finish() whether the flushes succeeded. It runs a regular file, a pipe's
 * write end, and the file's descriptor after it was closed.
 */
#include "platform/DiskFlusher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/ScratchFolder.h"

using namespace klio;
using namespace klio::testing;

TEST(DiskFlusher, FlushesOnItsThreadAndReportsAFailedFlush) {
  // Flushes happen on the flusher's thread, so this polls every millisecond up to a 30-second
  // deadline and returns whether the count was reached.
  const auto waitForFlushes = [](const DiskFlusher& flusher, unsigned count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (flusher.flushes() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flusher.flushes() >= count;
  };
  ScratchFolder dir;
  const std::string path = dir.file("flushed.bin");
  std::ofstream(path, std::ios::binary) << "bytes";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    DiskFlusher flusher(fd);
    flusher.request();
    // Each request is awaited before the next, so the count rises one flush per request.
    ASSERT_TRUE(waitForFlushes(flusher, 1));
    flusher.request();
    ASSERT_TRUE(waitForFlushes(flusher, 2));
    EXPECT_TRUE(flusher.finish());
    flusher.request();  // after finish: nothing runs
    EXPECT_EQ(flusher.flushes(), 2u);
    // A second finish() keeps returning true.
    EXPECT_TRUE(flusher.finish());
  }
  // A pipe cannot be flushed and has nothing to flush: no failure.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    DiskFlusher flusher(pipeEnds[1]);
    flusher.request();
    ASSERT_TRUE(waitForFlushes(flusher, 1));
    EXPECT_TRUE(flusher.finish());
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  // A flush the system refuses (a descriptor closed meanwhile) is reported.
  ::close(fd);
  {
    DiskFlusher flusher(fd);
    flusher.request();
    ASSERT_TRUE(waitForFlushes(flusher, 1));
    // The closed descriptor makes the flush fail, so finish() returns false.
    EXPECT_FALSE(flusher.finish());
  }
}
