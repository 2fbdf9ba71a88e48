#include "quicklook/EnergyWindows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klio {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The channel position of energy e: the x with a0 + g·x + a2·x² = e.
double channelOfEnergy(double e, double a0, double g, double a2) {
  if (a2 == 0.0) return (e - a0) / g;
  const double d = g * g + 4.0 * a2 * (e - a0);
  if (d < 0.0) return a2 < 0.0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  return (-g + std::sqrt(d)) / (2.0 * a2);
}

}  // namespace

EnergyWindows::EnergyWindows(std::vector<Range> windows) : windows_(std::move(windows)), shares_(windows_.size()) {}

void EnergyWindows::findShares(int count, double a0, double gain, double a2, Range window, std::vector<Share>& shares) {
  shares.clear();
  // Only the channels whose energies can meet the window are visited (a
  // calibration read from a file may give any number, NaN included).
  auto index = [count](double x) { return !(x > 0.0) ? 0 : x >= count ? count : static_cast<int>(x); };
  const int first = index(std::floor(channelOfEnergy(window.low, a0, gain, a2)) - 1.0);
  const int last = index(std::ceil(channelOfEnergy(window.high, a0, gain, a2)) + 1.0);
  for (int x = first; x < last; ++x) {
    const double lo = a0 + gain * x + a2 * x * x;
    const double hi = a0 + gain * (x + 1) + a2 * (x + 1.0) * (x + 1.0);
    const double overlap = std::min(hi, window.high) - std::max(lo, window.low);
    if (overlap > 0.0 && hi > lo) shares.push_back({x, overlap / (hi - lo)});
  }
}

void EnergyWindows::prepare(int count, double a0, double gain, double a2) {
  // Bit-equal calibrations only: NaN never equals itself and is found again.
  if (prepared_ && count == count_ && a0 == a0_ && gain == gain_ && a2 == a2_) return;
  prepared_ = true;
  count_ = count;
  a0_ = a0;
  gain_ = gain;
  a2_ = a2;
  valid_ = gain > 0.0 && count > 0;
  for (std::size_t w = 0; w < windows_.size(); ++w) {
    if (valid_)
      findShares(count, a0, gain, a2, windows_[w], shares_[w]);
    else
      shares_[w].clear();
  }
}

double EnergyWindows::counts(std::size_t w, const float* channels) const {
  if (!valid_) return kNaN;
  double sum = 0.0;
  for (const Share& s : shares_[w]) sum += channels[s.channel] * s.fraction;
  return sum;
}

double totalCounts(std::span<const float> channels) {
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  const std::size_t n = channels.size();
  std::size_t x = 0;
  for (; x + 4 <= n; x += 4)
    for (std::size_t k = 0; k < 4; ++k) sum[k] += channels[x + k];
  for (; x < n; ++x) sum[0] += channels[x];
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace klio
