/*
 * Turns wheel and mouse input into changes of the shared QuickLookPage's visible range and cursor.
 * Zooming and panning set a new range with setVisibleRange, then redrawData starts a background
 * drawing of the data, and rangeChanged is emitted. Moving the cursor only repaints, because the
 * overlay layer is drawn on the window's thread over the last image.
 */
#include "ui/QuickLookStripsView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "plot/QuickLookPage.h"

namespace klio {

QuickLookStripsView::QuickLookStripsView(QWidget* parent) : PlotWidget(parent) {
  setMouseTracking(true);
  setMinimumSize(400, 300);
  setOverlay([this](QPainter& painter, const QRectF& area) {
    if (page_) page_->strips().draw(painter, area, plot::TimeStrips::Layer::overlay);
  });
}

void QuickLookStripsView::setPage(std::shared_ptr<plot::QuickLookPage> page) {
  page_ = std::move(page);
  redrawData();
}

void QuickLookStripsView::redrawData() {
  if (!page_) {
    setDrawing({});
    return;
  }
  // The worker reads the page's strips and spans, which stay as they are;
  // the range it draws is its own.
  setDrawingInBackground(
      [page = page_, from = page_->strips().start, to = page_->strips().end](QPainter& painter, const QRectF& area) {
        page->strips().drawData(painter, area, from, to);
      });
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
  // From 0 to 100 s with factor 0.8, the span becomes 80 s; it never drops below 1 s.
  double span = std::max((end - start) * factor, 1.0);
  // The span is capped at ten times the data range, or at least 1 s; there is no cap when that
  // range is not finite.
  if (std::isfinite(high - low)) span = std::min(span, std::max(10 * (high - low), 1.0));
  // Keeps the anchor at the same fraction of the span. With an anchor at 25 s in 0 to 100 s, f is
  // 0.25, so a span of 80 s runs from 5 s to 85 s.
  const double f = end > start ? (anchor - start) / (end - start) : 0.5;
  start = anchor - f * span;
  page_->setVisibleRange(start, start + span);
  redrawData();
  emit rangeChanged();
}

void QuickLookStripsView::panPixels(double dx) {
  if (!page_) return;
  const QRectF plot = page_->strips().plotArea(QRectF(rect()));
  // Over a 500-pixel plot showing 100 s, dragging 50 pixels to the right moves the range 10 s
  // earlier.
  const double seconds = -dx / std::max(plot.width(), 1.0) * (page_->strips().end - page_->strips().start);
  page_->setVisibleRange(page_->strips().start + seconds, page_->strips().end + seconds);
  redrawData();
  emit rangeChanged();
}

void QuickLookStripsView::setCursorTime(double time) {
  if (!page_) return;
  page_->strips().cursor = time;
  update();
  emit cursorMoved(time);
}

void QuickLookStripsView::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units. A notch up multiplies the span by 0.8 (zooms in); a notch down
  // divides it by 0.8.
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
  // Done after any pan, so the cursor time is read against the new range.
  setCursorTime(timeOfPixel(event->position().x()));
}

void QuickLookStripsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

}  // namespace klio
