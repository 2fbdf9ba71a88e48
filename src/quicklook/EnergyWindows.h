#pragma once

// The share of each channel of a spectrum that falls into an energy window,
// for one calibration: channel x spans the energies a0 + gain·x + a2·x² to
// the same at x + 1 and gives the window the part of its counts that its
// overlap with [low, high) is of its width. The shares depend on the gain
// only, so rows that share a gain (a group of the stabilization) find them
// once and each row is then a short sum over the window's channels.

#include <cstddef>
#include <span>
#include <vector>

namespace klio {

class EnergyWindows {
 public:
  struct Range {
    double low;
    double high;
  };

  explicit EnergyWindows(std::vector<Range> windows);

  // Finds the shares for `count` channels at this calibration; keeps those
  // already found when it is the calibration of the last call.
  void prepare(int count, double a0, double gain, double a2);
  // The counts of window w in `channels` (at least the prepared count of
  // them), summed channel by channel in channel order; NaN when the prepared
  // gain is not positive or there are no channels.
  double counts(std::size_t w, const float* channels) const;

 private:
  struct Share {
    int channel;
    double fraction;
  };
  static void findShares(int count, double a0, double gain, double a2, Range window, std::vector<Share>& shares);

  std::vector<Range> windows_;
  std::vector<std::vector<Share>> shares_;
  bool prepared_ = false;
  bool valid_ = false;
  int count_ = 0;
  double a0_ = 0.0;
  double gain_ = 0.0;
  double a2_ = 0.0;
};

// The sum of the channels in double precision. Whole counts (below 2^53 in
// all) sum exactly in any order; the four running sums let the compiler use
// vector instructions.
double totalCounts(std::span<const float> channels);

}  // namespace klio
