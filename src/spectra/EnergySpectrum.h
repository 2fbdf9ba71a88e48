#pragma once

// The 300-bin energy spectrum that the calibration's standard spectra, the
// fit and the stabilization work on.

#include <array>

namespace klio {

inline constexpr int kEnergyBins = 300;

// Energy bins 0 to 299, one 4-byte float each.
using TEnergySpectrum = std::array<float, kEnergyBins>;

}  // namespace klio
