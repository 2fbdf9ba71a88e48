/*
 * Paints legend entries in one row on a translucent white box at the plot area's top-left, each
 * entry a short line in the series colour followed by its text. The row width is measured in a
 * first pass so the box can be filled before any entry is drawn.
 */
#include "plot/Legend.h"

#include <QFontMetricsF>
#include <QPainter>

#include "plot/PlotStyle.h"

namespace klio::plot {

void Legend::draw(QPainter& painter, const QRectF& plotArea, const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  // save and restore keep the pen and font changes from reaching the caller's later drawing.
  painter.save();
  const QFont font = PlotStyle::font(11);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const double swatch = 14, gap = 10, pad = 4;
  double width = pad;
  for (const Entry& e : entries) width += swatch + 4 + metrics.horizontalAdvance(QString::fromStdString(e.text)) + gap;
  const double height = metrics.height() + 2 * pad;
  // The box is no wider than the plot area less 8 pixels, whatever the measured width.
  const QRectF box(plotArea.left() + 4, plotArea.top() + 3, std::min(width, plotArea.width() - 8), height);
  painter.fillRect(box, QColor(255, 255, 255, 215));
  double x = box.left() + pad;
  const double midY = box.center().y();
  for (const Entry& e : entries) {
    const QString text = QString::fromStdString(e.text);
    painter.setPen(QPen(e.color, 2.5));
    painter.drawLine(QPointF(x, midY), QPointF(x + swatch, midY));
    x += swatch + 4;
    painter.setPen(PlotStyle::text());
    const double w = metrics.horizontalAdvance(text);
    painter.drawText(QRectF(x, box.top(), w + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += w + gap;
  }
  painter.restore();
}

}  // namespace klio::plot
