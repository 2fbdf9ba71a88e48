/*
 * Paints a complete plot of y against x into an area: background, spans, grid, series, frame, tick
 * labels, axis titles, the optional title and note, and a legend. The x range comes from every
 * finite x of every series through AxisMap::rangeOf. SeriesPainter then picks each series' rows
 * within that range and widens the y range from them only, so y fits what is visible. With an
 * aspect set on two linear axes, one range is widened so both axes have the same units per pixel.
 */
#include "plot/XYPlot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/AxisMap.h"
#include "plot/AxisPainter.h"
#include "plot/AxisTicks.h"
#include "plot/Legend.h"
#include "plot/PlotStyle.h"
#include "plot/SeriesPainter.h"

namespace klio::plot {

namespace {

// Every x value is scanned, not just the first and last, because x need not ascend in an XY plot.
std::pair<double, double> xExtent(const std::vector<Series>& series, Scale scale) {
  double low = std::numeric_limits<double>::quiet_NaN(), high = low;
  for (const Series& s : series) {
    if (!s.x) continue;
    for (double v : *s.x) {
      if (!std::isfinite(v) || (scale == Scale::logarithmic && !(v > 0))) continue;
      // The negated tests let the NaN starting bounds be replaced by the first kept value.
      if (!(v >= low)) low = v;
      if (!(v <= high)) high = v;
    }
  }
  return {low, high};
}

std::vector<Tick> ticksFor(const Axis& axis, double low, double high, int maxTicks) {
  return axis.scale == Scale::logarithmic ? AxisTicks::logarithmic(low, high, maxTicks)
                                          : AxisTicks::linear(low, high, maxTicks);
}

}  // namespace

void XYPlot::draw(QPainter& painter, const QRectF& area) const {
  painter.save();
  painter.fillRect(area, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QFont font = PlotStyle::font(11);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  // A title takes one text line plus 6 px; without one only 4 px are left on top.
  const double titleHeight = title.empty() ? 4 : metrics.height() + 6;
  // Leaves 70 px on the left for y labels and title, 12 px on the right and 40 px below for x
  // labels and title.
  QRectF r(area.left() + 70, area.top() + titleHeight, area.width() - 82, area.height() - titleHeight - 40);
  // A note needs another 14 px line under the x title.
  if (!note.empty()) r.setHeight(r.height() - 14);
  if (r.width() < 10 || r.height() < 10) {
    painter.restore();
    return;
  }

  const auto [dataXLow, dataXHigh] = xExtent(series, x.scale);
  auto [xLow, xHigh] = AxisMap::rangeOf(x, dataXLow, dataXHigh);
  const int columns = std::max(1, static_cast<int>(r.width()));
  std::vector<std::vector<std::size_t>> rows;
  double yDataLow = std::numeric_limits<double>::quiet_NaN(), yDataHigh = yDataLow;
  for (const Series& s : series) {
    // Rows are pushed in series order, so rows[i] belongs to series[i] when drawing.
    rows.push_back(SeriesPainter::rowsToDraw(s, xLow, xHigh, columns, xSorted));
    SeriesPainter::widenRange(s, rows.back(), y.scale, yDataLow, yDataHigh);
  }
  auto [yLow, yHigh] = AxisMap::rangeOf(y, yDataLow, yDataHigh);
  // Example: r is 400×200, x runs 0 to 100, y runs 0 to 10 and aspect is 1. xPerPixel = 0.25 and
  // yPerPixel = 0.05, so y grows by (0.25·200 - 10) / 2 = 20 each way to -20…30, which is also
  // 0.25 per pixel.
  if (aspect > 0 && x.scale == Scale::linear && y.scale == Scale::linear) {
    // Same scale on both axes: widen the one that would be stretched.
    const double xPerPixel = (xHigh - xLow) / r.width();
    const double yPerPixel = (yHigh - yLow) * aspect / r.height();
    if (xPerPixel > yPerPixel) {
      const double grow = (xPerPixel * r.height() / aspect - (yHigh - yLow)) / 2;
      yLow -= grow;
      yHigh += grow;
    } else {
      // The mirror case widens x until its units per pixel match those of y.
      const double grow = (yPerPixel * r.width() - (xHigh - xLow)) / 2;
      xLow -= grow;
      xHigh += grow;
    }
  }
  const AxisMap xMap(xLow, xHigh, x.scale, r.left(), r.right(), x.inverted);
  const AxisMap yMap(yLow, yHigh, y.scale, r.bottom(), r.top(), y.inverted);

  painter.setClipRect(r);
  for (const Span& span : spans) {
    if (spansOnY) {
      double y0 = yMap.toPixel(span.start), y1 = yMap.toPixel(span.end);
      // Swapping keeps the height positive on an inverted axis.
      if (y0 > y1) std::swap(y0, y1);
      // Spans are at least 2 px thick, so a very short span stays visible.
      painter.fillRect(QRectF(r.left(), y0, r.width(), std::max(y1 - y0, 2.0)), span.color);
    } else {
      double x0 = xMap.toPixel(span.start), x1 = xMap.toPixel(span.end);
      if (x0 > x1) std::swap(x0, x1);
      painter.fillRect(QRectF(x0, r.top(), std::max(x1 - x0, 2.0), r.height()), span.color);
    }
  }
  // Asks for about one x tick per 80 px and one y tick per 28 px, at least 2 of each.
  const std::vector<Tick> xTicks = ticksFor(x, xLow, xHigh, std::max(2, int(r.width() / 80)));
  const std::vector<Tick> yTicks = ticksFor(y, yLow, yHigh, std::max(2, int(r.height() / 28)));
  painter.setPen(QPen(PlotStyle::grid(), 1));
  for (const Tick& t : xTicks) {
    const double px = xMap.toPixel(t.value);
    painter.drawLine(QPointF(px, r.top()), QPointF(px, r.bottom()));
  }
  for (const Tick& t : yTicks) {
    const double py = yMap.toPixel(t.value);
    painter.drawLine(QPointF(r.left(), py), QPointF(r.right(), py));
  }
  // Series are painted after the spans and the grid, so they lie on top.
  for (std::size_t i = 0; i < series.size(); ++i) SeriesPainter::draw(painter, series[i], rows[i], xMap, yMap);
  // Clipping ends here because the tick labels and titles lie outside r.
  painter.setClipping(false);

  AxisPainter::frame(painter, r);
  painter.setPen(PlotStyle::text());
  for (const Tick& t : xTicks) {
    const double px = xMap.toPixel(t.value);
    painter.drawLine(QPointF(px, r.bottom()), QPointF(px, r.bottom() + 4));
    painter.drawText(QRectF(px - 40, r.bottom() + 5, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(t.label));
  }
  AxisPainter::yTicks(painter, r, yMap, yTicks, 58);
  painter.drawText(QRectF(r.left(), r.bottom() + 21, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(x.title));
  AxisPainter::yTitle(painter, r, area.left() + 2, metrics.height(), y.title);
  if (!title.empty()) {
    painter.setFont(PlotStyle::font(12, true));
    painter.drawText(QRectF(r.left(), area.top() + 2, r.width(), titleHeight), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(title));
    painter.setFont(font);
  }
  if (!note.empty()) {
    painter.drawText(QRectF(r.left(), r.bottom() + 36, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(note));
  }
  std::vector<Legend::Entry> entries;
  for (const Series& s : series) {
    if (s.inLegend) entries.push_back({s.name, s.color});
  }
  // A single legend entry is not drawn.
  if (entries.size() > 1) Legend::draw(painter, r, entries);
  painter.restore();
}

}  // namespace klio::plot
