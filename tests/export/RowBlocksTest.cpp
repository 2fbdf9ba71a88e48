#include "export/RowBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace klio;

namespace {

// Row i's text: its number and a filler of the given length.
std::string rowText(std::size_t i, std::size_t length) {
  return std::to_string(i) + ":" + std::string(length, static_cast<char>('a' + i % 26)) + "\n";
}

struct Written {
  std::string text;                                         // every write, in order
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // the rows of each write
  std::size_t largestWrite = 0;
  bool result = false;
};

// Formats `count` rows of `length` bytes (every third one left out) as an
// exporter does, flushing once the buffer holds kFlushBytes.
Written runRows(std::size_t count, std::size_t rowsPerBlock, std::size_t workers, std::size_t length,
                std::size_t failAtWrite = 0) {
  Written run;
  std::size_t writes = 0;
  auto format = [&](std::string& out, std::size_t begin, std::size_t end, std::size_t, const RowBlocks::Flush& flush) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i % 3 == 2) continue;
      out += rowText(i, length);
      if (out.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
    }
  };
  auto write = [&](const std::string& text, std::size_t begin, std::size_t end) {
    if (++writes == failAtWrite) return false;
    run.text += text;
    run.ranges.emplace_back(begin, end);
    run.largestWrite = std::max(run.largestWrite, text.size());
    return true;
  };
  run.result = RowBlocks::run(count, rowsPerBlock, workers, format, write, [] { return false; });
  return run;
}

}  // namespace

// Whatever the row length and the number of threads: every row once, in
// order, the written row ranges following one another, and no write (so no
// buffer) much larger than kFlushBytes (alone) or kHoldBytes (a worker
// waiting for its block's turn), even when a block's rows are long.
TEST(RowBlocks, RowsInOrderWithBoundedBuffers) {
  struct Case {
    std::size_t count;
    std::size_t rowsPerBlock;
    std::size_t length;
  };
  const Case cases[] = {
      {10000, 4096, 20},   // short rows: one write a block
      {300, 64, 100000},   // 6.4 MB blocks: several writes each
      {400, 180, 100000},  // 18 MB blocks: a waiting worker keeps no more than kHoldBytes
      {5, 4096, 3000000},  // rows longer than the limit: one row a write
      {0, 4096, 10},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (std::size_t i = 0; i < c.count; ++i)
      if (i % 3 != 2) expected += rowText(i, c.length);
    for (std::size_t workers : {1, 2, 3}) {
      const Written run = runRows(c.count, c.rowsPerBlock, workers, c.length);
      EXPECT_TRUE(run.result);
      EXPECT_TRUE(run.text == expected) << c.length << " bytes, " << workers << " threads";
      std::size_t next = 0;
      for (const auto& [begin, end] : run.ranges) {
        EXPECT_EQ(begin, next);
        next = end;
      }
      EXPECT_EQ(next, c.count);
      const std::size_t bound = workers == 1 ? RowBlocks::kFlushBytes : RowBlocks::kHoldBytes;
      EXPECT_LE(run.largestWrite, bound + rowText(c.count, c.length).size()) << workers;
    }
  }
}

// The second worker formats its whole block (a few megabytes) while the
// first block is still being formatted, instead of waiting at its first
// megabyte for the first block to be written: block 0 waits here until
// block 1 has been formatted to its end (or gives up after 10 s).
TEST(RowBlocks, WorkersFormatBlocksSideBySide) {
  std::atomic<bool> secondFormatted{false};
  bool sawIt = false;
  auto format = [&](std::string& out, std::size_t begin, std::size_t end, std::size_t, const RowBlocks::Flush& flush) {
    if (begin == 0) {
      for (int i = 0; i < 1000 && !secondFormatted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      sawIt = secondFormatted;
    }
    for (std::size_t i = begin; i < end; ++i) {
      out += rowText(i, 300000);
      if (out.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
    }
    if (begin == 8) secondFormatted = true;
  };
  std::string text;
  auto write = [&](const std::string& t, std::size_t, std::size_t) {
    text += t;
    return true;
  };
  EXPECT_TRUE(RowBlocks::run(16, 8, 2, format, write, [] { return false; }));
  EXPECT_TRUE(sawIt);
  std::string expected;
  for (std::size_t i = 0; i < 16; ++i) expected += rowText(i, 300000);
  EXPECT_TRUE(text == expected);
}

TEST(RowBlocks, FailedWriteStopsTheRunAndErrorsReachTheCaller) {
  for (std::size_t workers : {1, 2}) {
    // The third write fails, in the middle of a block's flushes.
    const Written failed = runRows(300, 64, workers, 100000, 3);
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.ranges.size(), 2u);

    auto throwing = [](std::string&, std::size_t begin, std::size_t, std::size_t, const RowBlocks::Flush&) {
      if (begin >= 20) throw std::runtime_error("row 20");
    };
    auto ignore = [](const std::string&, std::size_t, std::size_t) { return true; };
    EXPECT_THROW(RowBlocks::run(100, 10, workers, throwing, ignore, [] { return false; }), std::runtime_error);

    std::atomic<int> asked{0};
    std::size_t written = 0;
    auto count = [&](const std::string&, std::size_t, std::size_t) {
      ++written;
      return true;
    };
    auto nothing = [](std::string&, std::size_t, std::size_t, std::size_t, const RowBlocks::Flush&) {};
    EXPECT_TRUE(RowBlocks::run(100, 10, workers, nothing, count, [&] { return ++asked > 3; }));
    EXPECT_LT(written, 10u);  // stopped before the last block
  }
}
