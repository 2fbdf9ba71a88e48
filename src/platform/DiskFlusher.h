#pragma once

// Flushes an open file to the disk on a thread of its own while it is still
// being written.
//
// Flushing a file asks the disk to store what it holds in its cache. On
// virtual machines and many disks that wait grows with the bytes written
// since the last flush: a single flush at the end of a 300 MB output took
// 0.11 to 0.17 s on our test machine, during which the writer sat idle.
// Flushes asked for every few dozen MB while the file is written leave the
// final one only the last of them (0.004 to 0.05 s).
//
// request() asks for a flush of everything written so far and returns at
// once; requests made while a flush runs lead to one more flush after it.
// finish() takes no new requests, waits for the flush that runs (one not yet
// started is dropped: the caller flushes or discards the file itself) and
// answers whether every flush succeeded. The caller keeps the descriptor
// open until finish() has returned; the destructor finishes.
//
// A failed flush must be reported by the caller: once the system has
// reported a write error to one flush, a later one on the same descriptor
// may succeed.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace klio {

class DiskFlusher {
 public:
  explicit DiskFlusher(int fd);
  ~DiskFlusher();
  DiskFlusher(const DiskFlusher&) = delete;
  DiskFlusher& operator=(const DiskFlusher&) = delete;

  void request();
  bool finish();
  // Flushes run so far, failed ones included.
  unsigned flushes() const;

 private:
  void run();

  const int fd_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool finishing_ = false;
  bool failed_ = false;
  unsigned flushes_ = 0;
  std::thread thread_;
};

}  // namespace klio
