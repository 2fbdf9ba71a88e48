#include "platform/Worker.h"

#include <mutex>

#include "platform/Error.h"
#include "platform/MainThreadDispatcher.h"

namespace klio {

// Shared between the worker, its thread and the posted end notice, so that a
// notice queued for a worker that has since been deleted (or whose notice ran
// in a waiting thread) does nothing.
struct Worker::Control {
  std::mutex mutex;
  Worker* worker = nullptr;  // null once the worker is deleted
  bool delivered = false;
};

Worker::Worker() : control_(std::make_shared<Control>()) { control_->worker = this; }

Worker::~Worker() {
  {
    std::lock_guard lock(control_->mutex);
    control_->worker = nullptr;
  }
  if (thread_.joinable()) {
    terminate();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // freed from its own end notice on its own thread
    else
      thread_.join();
  }
}

void Worker::start() {
  if (started_) throw Error("Worker.start: the worker has already been started");
  started_ = true;
  if (dispatcher_ == nullptr) dispatcher_ = &MainThreadDispatcher::instance();
  // The new thread waits for this lock, so thread_ is set before the run (and
  // with it a possible end notice that frees this worker) can begin.
  std::lock_guard lock(control_->mutex);
  thread_ = std::thread([this] { threadMain(); });
}

void Worker::threadMain() {
  { std::lock_guard lock(control_->mutex); }
  const std::shared_ptr<Control> control = control_;
  MainThreadDispatcher* const dispatcher = dispatcher_;
  try {
    execute();
  } catch (const std::exception& e) {
    try {
      reportException(e);
    } catch (...) {
    }
  } catch (...) {
    try {
      reportException(Error("Unknown error"));
    } catch (...) {
    }
  }
  finished_.store(true, std::memory_order_release);
  // From here on the worker may be deleted at any moment: no member access.
  dispatcher->post([control] { deliver(control); });
}

void Worker::deliver(const std::shared_ptr<Control>& control) {
  Worker* worker;
  {
    std::lock_guard lock(control->mutex);
    if (control->delivered || control->worker == nullptr) return;
    control->delivered = true;
    worker = control->worker;
  }
  // The handler lives here while it runs: it may free the worker.
  const EndNotice notice = std::move(worker->onTerminate);
  if (notice) notice(worker);
}

void Worker::waitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Worker::waitForAndDeliver() {
  if (!started_) return;
  waitFor();
  const std::shared_ptr<Control> control = control_;  // the notice may free this worker
  deliver(control);
}

void Worker::reportException(const std::exception&) {}

}  // namespace klio
