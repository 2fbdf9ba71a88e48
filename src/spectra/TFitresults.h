#pragma once

// Result record of one fit of an energy spectrum through the calibration.

#include <cstdint>
#include <vector>

#include "spectra/EnergySpectrum.h"

namespace klio {

class TFitresults {
 public:
  // Sizes Conc and sConc for noOfSS standard spectra.
  explicit TFitresults(std::uint16_t noOfSS) : NoSS(noOfSS), Conc(noOfSS, 0.0f), sConc(noOfSS, 0.0f) {}

  TEnergySpectrum Energyspectrum{};  // the fitted energy spectrum
  std::uint16_t NoSS = 0;            // number of standard spectra
  float A1 = 0.0f;
  float Livetime = 0.0f;
  float Chi2 = 0.0f;
  float Delta = 0.0f;
  float rmsq = 0.0f;
  std::vector<float> Conc;   // concentrations, one per standard spectrum
  std::vector<float> sConc;  // their standard deviations
};

}  // namespace klio
