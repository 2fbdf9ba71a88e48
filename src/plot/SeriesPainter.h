#pragma once

// Draws one series into a plot area: the rows worth drawing (reduced to
// min/max per pixel column on a sorted x axis), their value range for the
// axis, and the painting of lines, steps and points. A line or steps series
// is one painter path; points are squares, one colour at a time.

#include <QRectF>
#include <cstddef>
#include <utility>
#include <vector>

#include "plot/AxisMap.h"
#include "plot/PlotModel.h"

class QPainter;

namespace klio::plot {

class SeriesPainter {
 public:
  // The rows of the series to draw for x in [x0, x1] over `columns` pixel
  // columns. xSorted: x ascends (time, channels), so min/max per column
  // applies; otherwise every row with an x in range.
  static std::vector<std::size_t> rowsToDraw(const Series& series, double x0, double x1, int columns, bool xSorted);
  // The smallest and largest finite y of those rows (above 0 on a log
  // scale), widening [low, high].
  static void widenRange(const Series& series, const std::vector<std::size_t>& rows, Scale scale, double& low,
                         double& high);
  static void draw(QPainter& painter, const Series& series, const std::vector<std::size_t>& rows, const AxisMap& xMap,
                   const AxisMap& yMap);
  // The colour range of a points series: its own, or that of its values.
  static std::pair<double, double> colorRange(const Series& series);
};

}  // namespace klio::plot
