#pragma once

// Delivery of work to the main (user-interface) thread: workers post their end
// notices here. The command line and the tests pump a QueueDispatcher; the
// desktop application installs one that posts into its event loop.

#include <functional>

namespace klio {

class MainThreadDispatcher {
 public:
  virtual ~MainThreadDispatcher() = default;
  // Queues the task to run on the main thread. Callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // The process-wide dispatcher: the one installed by setInstance, else a
  // QueueDispatcher of its own (defaultQueue()).
  static MainThreadDispatcher& instance();
  // Installs a dispatcher (not owned; nullptr restores the default queue).
  // Workers started afterwards post to it.
  static void setInstance(MainThreadDispatcher* dispatcher);
};

}  // namespace klio
