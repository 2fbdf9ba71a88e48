#include "ui/PlotWidget.h"

#include <QPainter>

namespace klio {

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
  setMinimumSize(200, 150);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotWidget::setDrawing(Drawing drawing) {
  drawing_ = std::move(drawing);
  update();
}

void PlotWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!drawing_) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  drawing_(painter, QRectF(rect()));
}

}  // namespace klio
