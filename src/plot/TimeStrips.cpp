/*
 * Holds the view state of strips stacked over one time axis (the visible range start to end and a
 * cursor) and paints them. dataRange and showAll set the range from the series' first and last x;
 * zoom and pan move it. Geometry flows from plotArea (the area minus fixed margins) to stripRect,
 * which shares the height out by strip weight, while timeAt and pixelAt convert with start and
 * end. draw paints the data layer through drawData, then an overlay of the cursor line and legends
 * whose values come from valuesAt; either layer can be asked for alone.
 */
#include "plot/TimeStrips.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/AxisMap.h"
#include "plot/AxisPainter.h"
#include "plot/AxisTicks.h"
#include "plot/Legend.h"
#include "plot/PlotStyle.h"
#include "plot/SeriesPainter.h"

namespace klio::plot {

std::pair<double, double> TimeStrips::dataRange() const {
  // The bounds start at +inf and -inf so the first series with data sets both.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const Strip& strip : strips) {
    for (const Series& s : strip.series) {
      if (!s.x || s.x->empty()) continue;
      // Front and back are taken as each series' extremes, so this relies on x ascending.
      low = std::min(low, s.x->front());
      high = std::max(high, s.x->back());
    }
  }
  // With no series holding x data the pair is NaN, which showAll tests for.
  if (!(high >= low)) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  return {low, high};
}

void TimeStrips::showAll() {
  const auto [low, high] = dataRange();
  if (std::isnan(low)) return;
  start = low;
  // A single instant (high == low) still gets a one-second span, so end - start is never zero in
  // timeAt, pixelAt and zoom.
  end = high > low ? high : low + 1;
}

QRectF TimeStrips::plotArea(const QRectF& area) const {
  // Leaves 78 px on the left for y labels and titles, 26 px on the right, 10 px on top and 40 px
  // below for time labels and the caption.
  return QRectF(area.left() + kLeftMargin, area.top() + kTopMargin, area.width() - kLeftMargin - kRightMargin,
                area.height() - kTopMargin - kBottomMargin);
}

QRectF TimeStrips::stripRect(const QRectF& area, std::size_t strip) const {
  const QRectF all = plotArea(area);
  double total = 0;
  for (const Strip& s : strips) total += s.weight;
  // With no strips or a total weight that is not positive, the whole plot area is returned, which
  // also avoids dividing by zero.
  if (strips.empty() || total <= 0) return all;
  // The gaps come off first and the rest is shared by weight. Height 300 with weights 1, 1 and 2
  // gives usable = 284; strip 2 starts 71 + 8 + 71 + 8 = 158 px down and is 142 px tall.
  const double usable = all.height() - kGap * (strips.size() - 1);
  double top = all.top();
  // `strip` must be below strips.size(), since strips[strip] is read without a check.
  for (std::size_t i = 0; i < strip; ++i) top += usable * strips[i].weight / total + kGap;
  return QRectF(all.left(), top, all.width(), usable * strips[strip].weight / total);
}

double TimeStrips::timeAt(const QRectF& area, double pixelX) const {
  const QRectF p = plotArea(area);
  // The inverse of pixelAt: the plot's left edge maps to start and its right edge to end.
  return start + (pixelX - p.left()) / p.width() * (end - start);
}

double TimeStrips::pixelAt(const QRectF& area, double time) const {
  const QRectF p = plotArea(area);
  return p.left() + (time - start) / (end - start) * p.width();
}

std::vector<TimeStrips::CursorValue> TimeStrips::valuesAt(double t) const {
  std::vector<CursorValue> values;
  for (std::size_t k = 0; k < strips.size(); ++k) {
    for (const Series& s : strips[k].series) {
      CursorValue v;
      v.strip = k;
      v.series = s.name;
      if (s.x && !s.x->empty()) {
        const std::vector<double>& x = *s.x;
        // upper_bound finds the first x greater than t, so the row before it is the last one at or
        // before t. With x = {0, 10, 20}: t = 15 gives row 1, and t = -5 gives row 0. This needs x
        // ascending.
        auto it = std::upper_bound(x.begin(), x.end(), t);
        v.row = it == x.begin() ? 0 : static_cast<std::size_t>(it - x.begin()) - 1;
        // A row past the end of y, or a series without x, keeps the NaN value; every series still
        // gets an entry.
        if (v.row < s.y.size()) v.value = s.y[v.row];
      }
      values.push_back(v);
    }
  }
  return values;
}

void TimeStrips::zoom(double factor, double anchor, double minimumSpan) {
  double span = (end - start) * factor;
  if (span < minimumSpan) span = minimumSpan;
  // The anchor keeps its fraction of the range. With start 0, end 100, anchor 25 and factor 0.5:
  // span = 50, f = 0.25, giving start 12.5 and end 62.5, with 25 still a quarter of the way
  // across. A degenerate range centres the anchor.
  const double f = (end > start) ? (anchor - start) / (end - start) : 0.5;
  start = anchor - f * span;
  end = start + span;
}

void TimeStrips::pan(double seconds) {
  start += seconds;
  end += seconds;
}

void TimeStrips::drawData(QPainter& painter, const QRectF& area, double from, double to) const {
  painter.save();
  painter.fillRect(area, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF all = plotArea(area);
  // A plot area under 10 px in either direction gets only the white background.
  if (all.width() < 10 || all.height() < 10) {
    painter.restore();
    return;
  }
  const QFont font = PlotStyle::font(11);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const AxisMap xMap(from, to, Scale::linear, all.left(), all.right());
  // One column per whole pixel of width, at least 1, for the min/max reduction.
  const int columns = std::max(1, static_cast<int>(all.width()));
  // Asks for about one time tick per 95 px, at least 2.
  const std::vector<Tick> timeTicks = AxisTicks::time(from, to, std::max(2, static_cast<int>(all.width() / 95)));
  for (std::size_t k = 0; k < strips.size(); ++k) {
    const Strip& strip = strips[k];
    const QRectF r = stripRect(area, k);
    // The rows to draw and the y range they need.
    std::vector<std::vector<std::size_t>> rows;
    // Both bounds start as NaN so widenRange's first kept value sets them.
    double low = std::numeric_limits<double>::quiet_NaN(), high = low;
    for (const Series& s : strip.series) {
      // Time axes ascend, so each series is reduced per column over [from, to].
      rows.push_back(SeriesPainter::rowsToDraw(s, from, to, columns, true));
      SeriesPainter::widenRange(s, rows.back(), strip.y.scale, low, high);
    }
    const auto [yLow, yHigh] = AxisMap::rangeOf(strip.y, low, high);
    // The pixel range runs from bottom to top, so larger values are drawn higher unless the axis
    // is inverted.
    const AxisMap yMap(yLow, yHigh, strip.y.scale, r.bottom(), r.top(), strip.y.inverted);

    // The clip keeps spans, grid and series inside this strip and out of its neighbours.
    painter.setClipRect(r);
    for (const Span& span : spans) {
      // Spans lying wholly outside [from, to] are skipped.
      if (span.end < from || span.start > to) continue;
      double x0 = xMap.toPixel(span.start), x1 = xMap.toPixel(span.end);
      if (x1 - x0 < 2) {  // a flag of one row stays visible
        const double mid = (x0 + x1) / 2;
        x0 = mid - 1;
        x1 = mid + 1;
      }
      painter.fillRect(QRectF(x0, r.top(), x1 - x0, r.height()), span.color);
    }
    const std::vector<Tick> yTicks = strip.y.scale == Scale::logarithmic
                                         ? AxisTicks::logarithmic(yLow, yHigh, std::max(2, int(r.height() / 22)))
                                         : AxisTicks::linear(yLow, yHigh, std::max(2, int(r.height() / 22)));
    painter.setPen(QPen(PlotStyle::grid(), 1));
    for (const Tick& t : yTicks) {
      const double y = yMap.toPixel(t.value);
      painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    for (const Tick& t : timeTicks) {
      const double x = xMap.toPixel(t.value);
      painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
    for (std::size_t i = 0; i < strip.series.size(); ++i)
      SeriesPainter::draw(painter, strip.series[i], rows[i], xMap, yMap);
    // Clipping is turned off before the frame and labels, which lie outside r.
    painter.setClipping(false);

    // Frame, y labels, title.
    AxisPainter::frame(painter, r);
    painter.setPen(PlotStyle::text());
    AxisPainter::yTicks(painter, r, yMap, yTicks, 54);
    AxisPainter::yTitle(painter, r, area.left() + 4, metrics.height(), strip.y.title);
  }

  // The shared time axis under the last strip.
  painter.setPen(PlotStyle::text());
  // The bottom of the plot area is the bottom edge of the last strip, so the time labels sit under
  // all the strips.
  const double axisY = all.bottom();
  for (const Tick& t : timeTicks) {
    const double x = xMap.toPixel(t.value);
    painter.drawLine(QPointF(x, axisY), QPointF(x, axisY + 4));
    painter.drawText(QRectF(x - 45, axisY + 5, 90, 16), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(t.label));
  }
  std::string caption = "UTC, from ";
  caption.append(AxisTicks::utcText(from)).append(" to ").append(AxisTicks::utcText(to));
  painter.drawText(QRectF(all.left(), axisY + 21, all.width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(caption));
  painter.restore();
}

void TimeStrips::draw(QPainter& painter, const QRectF& area, Layer layer) const {
  // The overlay layer skips the data, which the caller keeps as an image.
  if (layer != Layer::overlay) drawData(painter, area, start, end);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF all = plotArea(area);
  // Uses the same size check as drawData, so an overlay is never drawn onto an area whose data was
  // skipped.
  if (all.width() < 10 || all.height() < 10) {
    painter.restore();
    return;
  }
  painter.setFont(PlotStyle::font(11));
  // Maps with start and end (not a from/to pair), so the cursor is placed in the current range.
  const AxisMap xMap(start, end, Scale::linear, all.left(), all.right());

  if (layer != Layer::data) {
    // The cursor line and the legends, with the values at the cursor.
    const std::vector<TimeStrips::CursorValue> cursorValues =
        std::isnan(cursor) ? std::vector<CursorValue>{} : valuesAt(cursor);
    for (std::size_t k = 0; k < strips.size(); ++k) {
      const Strip& strip = strips[k];
      const QRectF r = stripRect(area, k);
      // The line is drawn only when the cursor lies within the visible range, but the legend
      // values are shown wherever it lies.
      if (!std::isnan(cursor) && cursor >= start && cursor <= end) {
        painter.setClipRect(r);
        painter.setPen(QPen(PlotStyle::cursor(), 1));
        const double x = xMap.toPixel(cursor);
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        painter.setClipping(false);
      }
      std::vector<Legend::Entry> entries;
      if (!strip.title.empty()) {
        std::string title = strip.title;
        title.push_back(':');
        // The strip title is a legend entry with a transparent colour, so it shows no colour mark.
        entries.push_back({title, Qt::transparent});
      }
      for (const Series& s : strip.series) {
        if (!s.inLegend) continue;
        std::string text = s.name;
        for (const CursorValue& v : cursorValues) {
          // A value is matched to its legend entry by strip index and series name.
          if (v.strip != k || v.series != s.name) continue;
          text.push_back(' ');
          text.append(AxisTicks::numberLabel(v.value, std::abs(v.value) / 1000));
        }
        entries.push_back({text, s.color});
      }
      Legend::draw(painter, r, entries);
    }
  }
  painter.restore();
}

}  // namespace klio::plot
