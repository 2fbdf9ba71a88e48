/*
 * Guards a deque with a mutex and wakes waiters through a condition variable; tasks are taken one
 * at a time.
 */
#include "platform/QueueDispatcher.h"

#include <utility>

namespace klio {

void QueueDispatcher::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

std::size_t QueueDispatcher::processPending() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return count;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    ++count;
    // The task runs outside the lock, so it can post more tasks without deadlocking; those run in
    // this same loop.
    task();
  }
}

std::size_t QueueDispatcher::waitAndProcess(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wakeups and returns at once when a task is already queued.
    posted_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
  }
  return processPending();
}

bool QueueDispatcher::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

QueueDispatcher& QueueDispatcher::defaultQueue() {
  static QueueDispatcher queue;
  return queue;
}

}  // namespace klio
