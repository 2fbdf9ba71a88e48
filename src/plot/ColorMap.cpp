/*
 * Maps a fraction to a colour by linear interpolation between five evenly spaced stops, and to a
 * bucket index; NaN gives grey or bucket 0.
 */
#include "plot/ColorMap.h"

#include <algorithm>
#include <cmath>

namespace klio::plot {

namespace {
// Stops of the ramp, evenly spaced.
constexpr int kStops[][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
constexpr int kStopCount = sizeof kStops / sizeof kStops[0];
}  // namespace

QColor ColorMap::at(double f) {
  if (std::isnan(f)) return QColor(150, 150, 150);
  f = std::clamp(f, 0.0, 1.0) * (kStopCount - 1);
  // For example, f = 0.6 scales to 2.4, giving i = 2 and t = 0.4, while f = 1 scales to 4, which
  // min lowers to i = 3 with t = 1, the last stop.
  const int i = std::min(static_cast<int>(f), kStopCount - 2);
  const double t = f - i;
  auto mix = [&](int c) { return static_cast<int>(std::lround(kStops[i][c] + t * (kStops[i + 1][c] - kStops[i][c]))); };
  return QColor(mix(0), mix(1), mix(2));
}

int ColorMap::bucket(double f, int buckets) {
  if (std::isnan(f)) return 0;
  // For example, f = 1 with 10 buckets gives 10, which is clamped to 9.
  return std::clamp(static_cast<int>(f * buckets), 0, buckets - 1);
}

}  // namespace klio::plot
