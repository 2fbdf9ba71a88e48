#include "ui/QtMainThreadDispatcher.h"

#include <QMetaObject>
#include <cstdio>
#include <exception>

namespace klio {

QtMainThreadDispatcher::QtMainThreadDispatcher(QObject* parent) : QObject(parent) {}

void QtMainThreadDispatcher::post(std::function<void()> task) {
  QMetaObject::invokeMethod(
      this,
      [task = std::move(task)]() {
        // An exception must not pass through Qt's event loop (it would end
        // the program); the stages report their own failures as events.
        try {
          task();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "klio-parser: %s\n", e.what());
        }
      },
      Qt::QueuedConnection);
}

}  // namespace klio
