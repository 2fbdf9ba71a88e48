#pragma once

// A main-thread dispatcher that keeps posted tasks in a queue until the main
// thread runs them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/MainThreadDispatcher.h"

namespace klio {

class QueueDispatcher : public MainThreadDispatcher {
 public:
  void post(std::function<void()> task) override;

  // Runs queued tasks in order until the queue is empty (tasks they post
  // included) and returns how many ran. An exception of a task passes to the
  // caller; the tasks behind it stay queued.
  std::size_t processPending();
  // Waits until a task is queued or the timeout has passed, then runs the
  // queued tasks as processPending does.
  std::size_t waitAndProcess(std::chrono::milliseconds timeout);
  bool empty() const;

  // The queue behind MainThreadDispatcher::instance() when nothing else is
  // installed.
  static QueueDispatcher& defaultQueue();

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace klio
