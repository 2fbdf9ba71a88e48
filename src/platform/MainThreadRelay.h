#pragma once

// Carries the events a worker raises on its own thread to the main thread,
// for an owner that may be gone before they arrive: a task runs on the main
// thread only while the relay (a member of its owner) still exists. A task
// handed over on the main thread runs at once, so that it keeps its place
// among the events raised there.
//
// The owner stops whatever relays through it (for a driver: clearEvents,
// which waits for an event being raised) before the relay goes.

#include <functional>
#include <memory>
#include <thread>

namespace klio {

class MainThreadDispatcher;

class MainThreadRelay {
 public:
  // The dispatcher is not owned; the thread that makes the relay is the main
  // thread.
  explicit MainThreadRelay(MainThreadDispatcher& dispatcher);
  MainThreadRelay(const MainThreadRelay&) = delete;
  MainThreadRelay& operator=(const MainThreadRelay&) = delete;

  // Runs the task on the main thread: now, when called there; otherwise
  // through the dispatcher, unless the relay is gone by then.
  void run(std::function<void()> task);

  MainThreadDispatcher& dispatcher() const { return dispatcher_; }

 private:
  MainThreadDispatcher& dispatcher_;
  std::thread::id mainThread_;
  // Posted tasks hold it weakly.
  std::shared_ptr<char> alive_;
};

}  // namespace klio
