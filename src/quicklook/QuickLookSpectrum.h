#pragma once

// The summed spectrum of a range of rows: the channels as recorded, and the
// channels brought to one gain (each row's spectrum moved from its own gain
// onto the reference gain before it is added), with their live time.

#include <vector>

namespace klio {

struct QuickLookSpectrum {
  // 512 channels each; `aligned` equals `raw` without a calibration.
  std::vector<double> raw;
  std::vector<double> aligned;
  // The gain of `aligned` (the calibration's a1), energy of channel x's lower
  // edge a0 + gain·x + a2·x² in units of 10 keV.
  double gain = 0.0;
  double a0 = 0.0;
  double a2 = 0.0;
  // Seconds of live time summed, rows summed.
  double livetime = 0.0;
  std::size_t rows = 0;
};

}  // namespace klio
