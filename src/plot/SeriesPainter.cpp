/*
 * Picks the rows of a series to paint, widens a y range over them, and paints them with a
 * QPainter. Callers run rowsToDraw first and pass the same row list to widenRange and to draw, so
 * the axis range covers exactly the rows that get painted. Lines and steps become one painter
 * path. Points become squares grouped by colour bucket and by faint or highlighted state, one
 * drawRects call per group. colorRange gives the value range that maps colour values to buckets.
 */
#include "plot/SeriesPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <unordered_set>

#include "plot/ColorMap.h"
#include "plot/MinMaxDecimator.h"

namespace klio::plot {

namespace {
constexpr int kColorBuckets = 16;
}

std::vector<std::size_t> SeriesPainter::rowsToDraw(const Series& series, double x0, double x1, int columns,
                                                   bool xSorted) {
  // A series without x yields no rows, so widenRange does nothing and draw returns before it would
  // dereference x.
  if (!series.x) return {};
  const std::vector<double>& x = *series.x;
  // With sorted x the reduction over `columns` is left to MinMaxDecimator::reduce; otherwise a
  // plain range filter follows.
  if (xSorted) return MinMaxDecimator::reduce(std::span(x), std::span(series.y), x0, x1, columns);
  std::vector<std::size_t> rows;
  // Only indices present in both x and y are considered; the longer vector's extra entries are
  // ignored.
  const std::size_t n = std::min(x.size(), series.y.size());
  // The ends are ordered so a reversed request still selects: x0 = 5, x1 = 2 keeps rows with x in
  // [2, 5]. A NaN x fails both comparisons and is dropped.
  const double lo = std::min(x0, x1), hi = std::max(x0, x1);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] >= lo && x[i] <= hi) rows.push_back(i);
  }
  return rows;
}

void SeriesPainter::widenRange(const Series& series, const std::vector<std::size_t>& rows, Scale scale, double& low,
                               double& high) {
  for (std::size_t i : rows) {
    const double v = series.y[i];
    // Non-finite values are skipped, and on a log scale so are zero and negatives, so none of them
    // can become a bound.
    if (!std::isfinite(v) || (scale == Scale::logarithmic && !(v > 0))) continue;
    // The negated tests let a NaN starting bound be replaced by the first kept value: low = NaN, v
    // = 3 gives low = 3, because NaN >= anything is false.
    if (!(v >= low)) low = v;
    if (!(v <= high)) high = v;
  }
}

std::pair<double, double> SeriesPainter::colorRange(const Series& series) {
  double low = series.colorLow, high = series.colorHigh;
  // Two finite explicit bounds are returned as given, without checking their order.
  if (std::isfinite(low) && std::isfinite(high)) return {low, high};
  low = std::numeric_limits<double>::infinity();
  high = -low;
  for (double v : series.colorValues) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // No finite colour value leaves low = +inf and high = -inf, so the fallback [0, 1] is used.
  if (!(high >= low)) return {0, 1};
  return {low, high};
}

void SeriesPainter::draw(QPainter& painter, const Series& series, const std::vector<std::size_t>& rows,
                         const AxisMap& xMap, const AxisMap& yMap) {
  if (rows.empty()) return;
  const std::vector<double>& x = *series.x;
  const std::vector<double>& y = series.y;
  painter.save();
  if (series.style != SeriesStyle::points) {
    QPainterPath path;
    bool penDown = false;
    double lastY = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::size_t i = rows[k];
      const double px = xMap.toPixel(x[i]);
      const double py = yMap.toPixel(y[i]);
      // A row with no finite pixel lifts the pen, so the line breaks at that row instead of
      // bridging the gap.
      if (!std::isfinite(px) || !std::isfinite(py)) {
        penDown = false;
        continue;
      }
      if (!penDown) {
        path.moveTo(px, py);
      } else if (series.style == SeriesStyle::steps) {
        path.lineTo(px, lastY);
        path.lineTo(px, py);
      } else {
        path.lineTo(px, py);
      }
      penDown = true;
      lastY = py;
    }
    // A cosmetic pen of one pixel goes through Qt's fast line drawing; a
    // wider one is stroked as an outline, which costs seconds on the dense
    // zigzag of a reduced series.
    QPen pen(series.color, 1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
    return;
  }
  // Points: one set of squares per colour (faint rows first, so highlighted ones lie
  // on top), each pixel once per colour.
  const bool coloured = !series.colorValues.empty();
  const auto [cLow, cHigh] = colorRange(series);
  // The highlight is the half-open row range [highlightFrom, highlightTo); an empty or reversed
  // range turns it off, so no row is faint.
  const bool highlighting = series.highlightTo > series.highlightFrom;
  // Plain rectangles without antialiasing: a path of thousands of small
  // squares takes the rasterizer seconds, rectangles a few milliseconds.
  std::map<int, std::vector<QRectF>> squares;  // key: bucket, -1 - bucket for faint
  // Holds cells of (rounded pixel, group key) already drawn, so a dense series costs at most one
  // square per pixel and group.
  std::unordered_set<std::uint64_t> taken;
  // The reservation is capped at 2^20 entries, so a huge row list does not preallocate a table for
  // every row.
  taken.reserve(std::min<std::size_t>(rows.size(), 1 << 20));
  for (std::size_t i : rows) {
    const double px = xMap.toPixel(x[i]);
    const double py = yMap.toPixel(y[i]);
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    int bucket = 0;
    // Rows beyond the end of colorValues keep bucket 0.
    if (coloured && i < series.colorValues.size()) {
      // Maps the colour value linearly onto the range: with cLow = 0 and cHigh = 200, a value of
      // 50 gives f = 0.25. A zero-width range puts every row at 0.5.
      const double f = cHigh > cLow ? (series.colorValues[i] - cLow) / (cHigh - cLow) : 0.5;
      bucket = ColorMap::bucket(f, kColorBuckets);
    }
    const bool faint = highlighting && (i < series.highlightFrom || i >= series.highlightTo);
    // Faint keys map bucket b to -1 - b (bucket 0 to -1, bucket 15 to -16), so they never meet the
    // highlighted keys 0 to 15, and the loop below inverts the mapping.
    const int key = faint ? -1 - bucket : bucket;
    // Rounded x goes into the high 32 bits, rounded y into the bits from 8 up, and the key plus 64
    // into the low bits. The offset keeps the key non-negative.
    const std::uint64_t cell = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::lround(px))) << 32) ^
                               (static_cast<std::uint64_t>(static_cast<std::uint16_t>(std::lround(py))) << 8) ^
                               static_cast<std::uint64_t>(key + 64);
    if (!taken.insert(cell).second) continue;
    // Faint squares are 3 px wide and the others 5 px.
    const double r = faint ? 1.5 : 2.5;
    squares[key].push_back(QRectF(px - r, py - r, 2 * r, 2 * r));
  }
  painter.setPen(Qt::NoPen);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (auto& [key, rects] : squares) {
    const bool faint = key < 0;
    const int bucket = faint ? -1 - key : key;
    // Each group takes the colour at its bucket's centre: bucket 3 of 16 gives (3 + 0.5) / 16 =
    // 0.21875.
    QColor c = coloured ? ColorMap::at((bucket + 0.5) / kColorBuckets) : series.color;
    // Faint groups are drawn at alpha 60 of 255.
    if (faint) c.setAlpha(60);
    painter.setBrush(c);
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
  }
  painter.restore();
}

}  // namespace klio::plot
