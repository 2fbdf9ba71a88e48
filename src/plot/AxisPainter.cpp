/*
 * Draws a plot's frame and y-axis decorations with a QPainter: the frame as four one-pixel lines,
 * y ticks placed through the AxisMap, and the y title in a turned coordinate system.
 */
#include "plot/AxisPainter.h"

#include <QPen>
#include <QString>

#include "plot/PlotStyle.h"

namespace klio::plot {

void AxisPainter::frame(QPainter& painter, const QRectF& r) {
  painter.setPen(QPen(PlotStyle::frame(), 1));
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topRight(), r.bottomRight());
  painter.drawLine(r.bottomRight(), r.bottomLeft());
  painter.drawLine(r.bottomLeft(), r.topLeft());
}

void AxisPainter::yTicks(QPainter& painter, const QRectF& r, const AxisMap& yMap, const std::vector<Tick>& ticks,
                         double labelWidth) {
  for (const Tick& t : ticks) {
    const double y = yMap.toPixel(t.value);
    painter.drawLine(QPointF(r.left() - 4, y), QPointF(r.left(), y));
    // The label box is 16 pixels tall, centred on the tick, and ends 2 pixels left of the 4-pixel
    // tick mark.
    painter.drawText(QRectF(r.left() - 6 - labelWidth, y - 8, labelWidth, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromStdString(t.label));
  }
}

void AxisPainter::yTitle(QPainter& painter, const QRectF& r, double left, double lineHeight, const std::string& title) {
  painter.save();
  // After moving the origin to the title's centre and turning by -90 degrees, the text box runs
  // from -height/2 to height/2 along the edge; save and restore keep the turn from reaching later
  // drawing.
  painter.translate(left, r.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-r.height() / 2, 0, r.height(), lineHeight), Qt::AlignCenter, QString::fromStdString(title));
  painter.restore();
}

}  // namespace klio::plot
