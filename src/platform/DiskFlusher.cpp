/*
 * A worker thread waits on the condition variable, runs fdatasync for each batch of requests, and
 * records the count and any failure under the mutex; request() and finish() only set flags and
 * wake it.
 */
#include "platform/DiskFlusher.h"

#include <unistd.h>

#include <cerrno>

namespace klio {

// The thread starts last, after every member it reads has been initialised.
DiskFlusher::DiskFlusher(int fd) : fd_(fd), thread_([this] { run(); }) {}

DiskFlusher::~DiskFlusher() { finish(); }

void DiskFlusher::request() {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    requested_ = true;
  }
  wake_.notify_one();
}

bool DiskFlusher::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return !failed_;
}

unsigned DiskFlusher::flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

void DiskFlusher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || finishing_; });
    if (finishing_) return;
    // Cleared before the lock is released, so a request arriving during this flush causes one more
    // pass.
    requested_ = false;
    lock.unlock();
    int rc;
    do {
      rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    // A file system that cannot flush this file (EINVAL) has nothing to flush.
    const bool ok = rc == 0 || errno == EINVAL;
    lock.lock();
    ++flushes_;
    if (!ok) failed_ = true;
  }
}

}  // namespace klio
