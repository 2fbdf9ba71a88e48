#pragma once

// What a plot shows, as plain data: series of points with their style, the
// axes they are drawn against and shaded spans. The drawing classes
// (TimeStrips, XYPlot) read these; nothing here paints.

#include <QColor>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klio::plot {

enum class SeriesStyle {
  line,    // points joined, broken where a value is missing (NaN)
  steps,   // each value holds until the next point's x
  points,  // a dot per point, coloured by colorValues when given
};

enum class Scale { linear, logarithmic };

struct Series {
  std::string name;
  SeriesStyle style = SeriesStyle::line;
  QColor color = QColor(31, 119, 180);
  // Shared so that the series of one time axis keep one copy of it.
  std::shared_ptr<const std::vector<double>> x;
  std::vector<double> y;
  // For points: a value per point that picks its colour from the colour map
  // over [colorLow, colorHigh] (both NaN: the range of the values).
  std::vector<double> colorValues;
  double colorLow = std::numeric_limits<double>::quiet_NaN();
  double colorHigh = std::numeric_limits<double>::quiet_NaN();
  // Rows [highlightFrom, highlightTo) drawn in full, the others faint; both
  // 0: every row in full.
  std::size_t highlightFrom = 0;
  std::size_t highlightTo = 0;
  bool inLegend = true;

  static Series of(std::string name, SeriesStyle style, QColor color, std::shared_ptr<const std::vector<double>> x,
                   std::vector<double> y) {
    Series s;
    s.name = std::move(name);
    s.style = style;
    s.color = color;
    s.x = std::move(x);
    s.y = std::move(y);
    return s;
  }
};

struct Axis {
  std::string title;
  Scale scale = Scale::linear;
  // Fixed range; NaN: from the values shown.
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  bool inverted = false;  // larger values down (a depth) or left
};

// A shaded stretch of the time (or x) axis: a flag, a pause.
struct Span {
  double start = 0;
  double end = 0;
  QColor color = QColor(255, 0, 0, 50);
  std::string label;
};

}  // namespace klio::plot

namespace klio::plot {

// One strip of a time plot: series against a y axis of their own.
struct Strip {
  std::string title;
  Axis y;
  std::vector<Series> series;
  double weight = 1;  // share of the height among the strips
};

}  // namespace klio::plot
