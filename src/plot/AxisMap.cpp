/*
 * Converts between axis values and pixels through a transformed space (log10 on a logarithmic
 * scale, the value itself otherwise): the constructor transforms the range ends once, toPixel and
 * fromPixel interpolate linearly between those and the pixel ends, and rangeOf chooses the padded
 * range a map is built from.
 */
#include "plot/AxisMap.h"

#include <cmath>
#include <limits>

namespace klio::plot {

AxisMap::AxisMap(double low, double high, Scale scale, double pixelLow, double pixelHigh, bool inverted)
    : low_(low),
      high_(high),
      scale_(scale),
      pixelLow_(inverted ? pixelHigh : pixelLow),
      pixelHigh_(inverted ? pixelLow : pixelHigh) {
  tLow_ = transform(low);
  tHigh_ = transform(high);
  // An empty or reversed transformed range, or one whose width overflows, becomes one unit wide so
  // the divisions in toPixel and fromPixel stay finite.
  if (!(tHigh_ > tLow_) || !std::isfinite(tHigh_ - tLow_)) tHigh_ = tLow_ + 1;
}

double AxisMap::transform(double v) const {
  if (scale_ == Scale::logarithmic) return v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
  return v;
}

double AxisMap::toPixel(double value) const {
  const double t = transform(value);
  return pixelLow_ + (t - tLow_) / (tHigh_ - tLow_) * (pixelHigh_ - pixelLow_);
}

double AxisMap::fromPixel(double pixel) const {
  const double t = tLow_ + (pixel - pixelLow_) / (pixelHigh_ - pixelLow_) * (tHigh_ - tLow_);
  return scale_ == Scale::logarithmic ? std::pow(10.0, t) : t;
}

std::pair<double, double> AxisMap::rangeOf(const Axis& axis, double dataLow, double dataHigh) {
  const bool log = axis.scale == Scale::logarithmic;
  double low = dataLow, high = dataHigh;
  if (!std::isfinite(low) || !std::isfinite(high) || (log && !(low > 0))) {
    low = log ? 1 : 0;
    high = log ? 10 : 1;
  }
  if (log) {
    const double l = std::log10(low), h = std::log10(high);
    const double pad = h > l ? (h - l) * 0.05 : 0.5;
    low = std::pow(10.0, l - pad);
    high = std::pow(10.0, h + pad);
  } else {
    // Data of a single value is padded by 5% of its magnitude, at least 0.5: 100..100 becomes
    // 95..105 and 0..0 becomes -0.5..0.5.
    const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(low) * 0.05, 0.5);
    low -= pad;
    high += pad;
  }
  if (std::isfinite(axis.low)) low = axis.low;
  if (std::isfinite(axis.high)) high = axis.high;
  return {low, high};
}

}  // namespace klio::plot
