#pragma once

// Maps the values of one axis onto pixels and back, linearly or by their
// logarithm, optionally inverted.

#include "plot/PlotModel.h"

namespace klio::plot {

class AxisMap {
 public:
  AxisMap() = default;
  // [low, high] onto [pixelLow, pixelHigh]; on a logarithmic scale low must
  // be above 0 (a non-positive value maps to NaN).
  AxisMap(double low, double high, Scale scale, double pixelLow, double pixelHigh, bool inverted = false);

  double toPixel(double value) const;
  double fromPixel(double pixel) const;
  double low() const { return low_; }
  double high() const { return high_; }
  Scale scale() const { return scale_; }

  // The range of finite values (above 0 on a log scale) of values[rows],
  // widened so that the data does not touch the frame; a fixed axis range
  // wins where given. Empty input gives [0, 1] (log: [1, 10]).
  static std::pair<double, double> rangeOf(const Axis& axis, double dataLow, double dataHigh);

 private:
  double transform(double v) const;
  double low_ = 0, high_ = 1;
  Scale scale_ = Scale::linear;
  double pixelLow_ = 0, pixelHigh_ = 1;
  double tLow_ = 0, tHigh_ = 1;
};

}  // namespace klio::plot
