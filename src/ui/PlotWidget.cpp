/*
 * Paints either a drawing run on the window's thread or an image made by one worker thread at a
 * time, with an optional overlay on top. running_ marks a worker that is drawing, and waiting_
 * marks a newer request. startBackground hands the newest background_ to a fresh worker. showImage
 * joins that worker, stores its image, and starts again if a request waited. setDrawing discards
 * all background state.
 */
#include "ui/PlotWidget.h"

#include <QPainter>

namespace klio {

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
  setMinimumSize(200, 150);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

PlotWidget::~PlotWidget() {
  // A joinable std::thread that is destroyed would end the program.
  if (worker_.joinable()) worker_.join();
}

void PlotWidget::setDrawing(Drawing drawing) {
  drawing_ = std::move(drawing);
  background_ = {};
  image_ = QImage();
  waiting_ = false;
  update();
}

void PlotWidget::setOverlay(Drawing overlay) {
  overlay_ = std::move(overlay);
  update();
}

void PlotWidget::setDrawingInBackground(Drawing drawing) {
  // drawing_ is cleared so that paintEvent shows image_ until the new one is ready.
  drawing_ = {};
  background_ = std::move(drawing);
  waiting_ = true;
  if (!running_) startBackground();
}

void PlotWidget::startBackground() {
  if (worker_.joinable()) worker_.join();
  waiting_ = false;
  if (!background_) return;
  running_ = true;
  const qreal ratio = devicePixelRatioF();
  const QSizeF size = QSizeF(this->size());
  // The worker gets its own copy of the drawing, so a later request can replace background_ while
  // this one runs.
  worker_ = std::thread([this, drawing = background_, ratio, size] {
    QImage image((size * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    {
      QPainter painter(&image);
      drawing(painter, QRectF(QPointF(0, 0), size));
    }
    // Dropped when the widget is gone by then.
    QMetaObject::invokeMethod(
        this, [this, image] { showImage(image); }, Qt::QueuedConnection);
  });
}

void PlotWidget::showImage(const QImage& image) {
  // The worker has already posted its image, so this join returns almost at once.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  if (!background_) return;  // a drawing on the window's thread took over
  image_ = image;
  update();
  if (waiting_) {
    startBackground();
    return;
  }
  emit imageShown();
}

void PlotWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!background_) return;
  waiting_ = true;
  if (!running_) startBackground();
}

void PlotWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (drawing_) {
    drawing_(painter, QRectF(rect()));
  } else if (image_.isNull()) {
    painter.fillRect(rect(), palette().window());
    return;
  } else {
    painter.drawImage(QRectF(rect()), image_);
  }
  if (overlay_) overlay_(painter, QRectF(rect()));
}

}  // namespace klio
