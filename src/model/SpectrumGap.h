#pragma once

// When the spectra of a campaign have a gap: the rule shared by everything
// that splits a campaign into continuous stretches (the survey lines of the
// field exports, the quick look).
//
// An interval between two consecutive spectra is a gap when it is more than
// kMedianFactor times the median interval of the campaign and at least
// kMinimumSeconds long: a logger that writes a spectrum a second has a gap
// from 3 s on; one that writes every 0.2 s still needs 2 s.

#include <span>

#include "platform/DateTime.h"

namespace klio {

class SpectrumGap {
 public:
  static constexpr double kMedianFactor = 3.0;
  static constexpr double kMinimumSeconds = 2.0;

  // From the moments of the spectra, in time order (days, as TDateTime).
  // Fewer than two spectra have no interval: then only kMinimumSeconds counts.
  explicit SpectrumGap(std::span<const TDateTime> times);

  // The median interval between consecutive spectra, in seconds (0 without one).
  double medianSeconds() const { return medianSeconds_; }
  // True when an interval of that many seconds is a gap.
  bool isGap(double intervalSeconds) const {
    return intervalSeconds >= kMinimumSeconds && intervalSeconds > kMedianFactor * medianSeconds_;
  }

 private:
  double medianSeconds_ = 0;
};

}  // namespace klio
