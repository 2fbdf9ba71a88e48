/*
 * Moves a fixed pool of batches between the reading thread and the import. One mutex guards both
 * lists and both flags, and every change wakes all waiters through the single condition variable.
 */
#include "input/LineBatchQueue.h"

#include <utility>

namespace klio {

LineBatchQueue::LineBatchQueue(std::size_t batches) : batches_(batches) {
  for (std::size_t k = 0; k < batches; ++k) empty_.push_back(std::make_unique<Batch>());
}

std::unique_ptr<LineBatchQueue::Batch> LineBatchQueue::takeEmpty() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Once stopped, the wait ends and nullptr is returned even when empty batches are available.
  changed_.wait(lock, [this] { return stopped_ || !empty_.empty(); });
  if (stopped_) return nullptr;
  std::unique_ptr<Batch> batch = std::move(empty_.back());
  empty_.pop_back();
  return batch;
}

std::size_t LineBatchQueue::handOver(std::unique_ptr<Batch> batch) {
  std::size_t waiting = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting = filled_.size();
    filled_.push_back(std::move(batch));
  }
  changed_.notify_all();
  return waiting;
}

bool LineBatchQueue::waitUntilCaughtUp() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With a pool of 4, this waits until 3 batches are back in empty_.
  changed_.wait(lock, [this] { return stopped_ || empty_.size() + 1 == batches_; });
  return !stopped_;
}

void LineBatchQueue::finishReading(std::exception_ptr error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    readError_ = std::move(error);
    readingFinished_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<LineBatchQueue::Batch> LineBatchQueue::takeFilled() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !filled_.empty() || readingFinished_; });
  // Filled batches are still handed out after finishReading; nullptr comes only once none are
  // left.
  if (filled_.empty()) return nullptr;
  std::unique_ptr<Batch> batch = std::move(filled_.front());
  filled_.pop_front();
  return batch;
}

void LineBatchQueue::giveBack(std::unique_ptr<Batch> batch) {
  // The batch is cleared before it is locked in, so the work stays outside the mutex.
  batch->clear();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    empty_.push_back(std::move(batch));
  }
  changed_.notify_all();
}

void LineBatchQueue::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

std::exception_ptr LineBatchQueue::readError() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return readError_;
}

}  // namespace klio
