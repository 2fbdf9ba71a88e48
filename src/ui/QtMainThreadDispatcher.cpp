#include "ui/QtMainThreadDispatcher.h"

#include <QMetaObject>

namespace klio {

QtMainThreadDispatcher::QtMainThreadDispatcher(QObject* parent) : QObject(parent) {}

void QtMainThreadDispatcher::post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, [task = std::move(task)]() { task(); }, Qt::QueuedConnection);
}

}  // namespace klio
