#pragma once

// The worker-thread contract of the readers, the synchronizer and the exporters.
//
// A worker is made suspended and configured, then started once with start();
// its run (execute) tests terminated() itself. When the run has ended, for any
// reason, an exception included, the end notice onTerminate is called exactly
// once on the main thread (through the MainThreadDispatcher). A worker never
// frees itself: its owner holds it (the parser driver in a std::unique_ptr)
// and may free it inside the end notice, which touches nothing of the worker
// after the handler returns.
//
// An exception that leaves execute() ends the run; it is handed to
// reportException first, which stages override to raise their error event.
//
// Waiting: waitFor() blocks until the run has ended (the end notice still goes
// to the dispatcher); waitForAndDeliver() blocks likewise and then runs the end
// notice in the waiting thread, so a caller that waits does not depend on a
// pumped main thread. The end notice runs only once either way; when it frees
// the worker, waitForAndDeliver returns without touching it again.
//
// Deleting a worker before its end notice has run cancels the notice. Deleting
// one whose run is still going asks it to terminate and waits for it in the
// base destructor, after the derived parts are gone: a derived class whose run
// uses its own members must end the run in its own destructor
// (terminate(); waitFor();) or never be deleted while running.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace klio {

class MainThreadDispatcher;

class Worker {
 public:
  using EndNotice = std::function<void(Worker* sender)>;

  Worker();
  virtual ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Set before start(); taken out of the worker on the main thread when the
  // end notice is delivered, so the handler may free the worker.
  EndNotice onTerminate;

  // The dispatcher of the end notice (not owned); by default the process-wide
  // MainThreadDispatcher::instance() at start().
  void setDispatcher(MainThreadDispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // Starts the run on a new thread. A second start is a klio::Error.
  void start();
  // Asks the run to end; the run tests terminated().
  void terminate() { terminated_.store(true, std::memory_order_relaxed); }
  bool terminated() const { return terminated_.load(std::memory_order_relaxed); }
  bool started() const { return started_; }
  // True once the run has ended (before the end notice, possibly).
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  // Blocks until the run has ended. Returns at once when never started.
  void waitFor();
  // Blocks until the run has ended and runs the end notice in this thread,
  // unless it has already run.
  void waitForAndDeliver();

 protected:
  // The work of the thread.
  virtual void execute() = 0;
  // Called on the worker thread with an exception that ended execute().
  virtual void reportException(const std::exception& error);

 private:
  struct Control;
  static void deliver(const std::shared_ptr<Control>& control);
  void threadMain();

  std::shared_ptr<Control> control_;
  MainThreadDispatcher* dispatcher_ = nullptr;
  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

// The name the contract goes by elsewhere.
using TWorkerThread = Worker;

}  // namespace klio
