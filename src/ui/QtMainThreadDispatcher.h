#pragma once

// The main-thread dispatcher of the desktop application: a posted task is
// queued into the Qt event loop of the thread that made the dispatcher, so
// worker end notices and progress reach the windows without blocking them.

#include <QObject>

#include "platform/MainThreadDispatcher.h"

namespace klio {

class QtMainThreadDispatcher : public QObject, public MainThreadDispatcher {
  Q_OBJECT
 public:
  explicit QtMainThreadDispatcher(QObject* parent = nullptr);
  // Callable from any thread; the task runs in this object's thread.
  void post(std::function<void()> task) override;
};

// Installs a QtMainThreadDispatcher as the process-wide dispatcher for its
// lifetime (and restores the default queue afterwards).
class ScopedQtDispatcher {
 public:
  ScopedQtDispatcher() { MainThreadDispatcher::setInstance(&dispatcher_); }
  ~ScopedQtDispatcher() { MainThreadDispatcher::setInstance(nullptr); }
  ScopedQtDispatcher(const ScopedQtDispatcher&) = delete;
  ScopedQtDispatcher& operator=(const ScopedQtDispatcher&) = delete;
  QtMainThreadDispatcher& dispatcher() { return dispatcher_; }

 private:
  QtMainThreadDispatcher dispatcher_;
};

}  // namespace klio
