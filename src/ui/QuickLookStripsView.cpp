#include "ui/QuickLookStripsView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "plot/QuickLookPage.h"

namespace klio {

QuickLookStripsView::QuickLookStripsView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setMinimumSize(400, 300);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void QuickLookStripsView::setPage(plot::QuickLookPage* page) {
  page_ = page;
  update();
}

double QuickLookStripsView::pixelOfTime(double time) const {
  return page_ ? page_->strips().pixelAt(QRectF(rect()), time) : 0;
}

double QuickLookStripsView::timeOfPixel(double pixelX) const {
  return page_ ? page_->strips().timeAt(QRectF(rect()), pixelX) : 0;
}

void QuickLookStripsView::zoomAt(double factor, double pixelX) {
  if (!page_) return;
  const auto [low, high] = page_->strips().dataRange();
  const double anchor = timeOfPixel(pixelX);
  double start = page_->strips().start, end = page_->strips().end;
  double span = std::max((end - start) * factor, 1.0);
  if (std::isfinite(high - low)) span = std::min(span, std::max(10 * (high - low), 1.0));
  const double f = end > start ? (anchor - start) / (end - start) : 0.5;
  start = anchor - f * span;
  page_->setVisibleRange(start, start + span);
  update();
  emit rangeChanged();
}

void QuickLookStripsView::panPixels(double dx) {
  if (!page_) return;
  const QRectF plot = page_->strips().plotArea(QRectF(rect()));
  const double seconds = -dx / std::max(plot.width(), 1.0) * (page_->strips().end - page_->strips().start);
  page_->setVisibleRange(page_->strips().start + seconds, page_->strips().end + seconds);
  update();
  emit rangeChanged();
}

void QuickLookStripsView::setCursorTime(double time) {
  if (!page_) return;
  page_->strips().cursor = time;
  update();
  emit cursorMoved(time);
}

void QuickLookStripsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!page_) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  page_->drawStrips(painter, QRectF(rect()));
}

void QuickLookStripsView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAt(std::pow(0.8, steps), event->position().x());
  event->accept();
}

void QuickLookStripsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragLastX_ = event->position().x();
  }
}

void QuickLookStripsView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    panPixels(event->position().x() - dragLastX_);
    dragLastX_ = event->position().x();
  }
  setCursorTime(timeOfPixel(event->position().x()));
}

void QuickLookStripsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

}  // namespace klio
