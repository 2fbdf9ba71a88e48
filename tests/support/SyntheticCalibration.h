#pragma once

// A small detector calibration with three smooth standard spectra, and MCA
// spectra made from an energy density at a known gain, for the stabilization
// and LVB export tests.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "spectra/TGammaTools.h"

namespace klio::testing {

// Counts per energy bin of three nuclides (bins 0 and 1 are 0): a falling
// continuum with photopeaks at the given bins.
inline std::vector<TEnergySpectrum> syntheticStandardSpectra() {
  const double peaks[3][3] = {{146, 146, 146}, {61, 112, 176}, {58, 91, 261}};
  std::vector<TEnergySpectrum> spectra(3);
  for (int k = 0; k < 3; ++k) {
    TEnergySpectrum& s = spectra[static_cast<std::size_t>(k)];
    for (int j = 2; j < kEnergyBins; ++j) {
      double v = 20.0 * std::exp(-j / (25.0 + 15.0 * k));
      for (double p : peaks[k]) {
        const double sigma = 1.5 + 0.02 * p;
        v += 8.0 * std::exp(-0.5 * (j + 0.5 - p) * (j + 0.5 - p) / (sigma * sigma));
      }
      s[static_cast<std::size_t>(j)] = static_cast<float>(v);
    }
  }
  return spectra;
}

// The calibration: C channels, a0 = a2 = 0, gain a1, window 30..280, the
// given stabilization interval.
inline std::unique_ptr<TGammaTools> syntheticCalibration(int channels = 512, float a1 = 0.6f,
                                                         TSTabInterval interval = {0.45f, 0.81f}) {
  auto t = std::make_unique<TGammaTools>();
  t->setDetectorID("synthetic");
  t->SetNuclideNames({"40-K", "238-U", "232-Th"});
  t->setStandardSpectra({19040, 92238, 90232}, {1, 1, 1}, syntheticStandardSpectra(), {100, 10, 10});
  t->setMCAchannels(channels);
  t->setStabPar(1, a1);
  t->setAnalysisWindow({30, 280});
  t->setStabinterval(interval);
  t->initializeRuntime();
  return t;
}

// weights · standard spectra as a density over energy bins 2..299.
inline TEnergySpectrum mixture(const std::vector<double>& weights) {
  const auto spectra = syntheticStandardSpectra();
  TEnergySpectrum m{};
  for (std::size_t k = 0; k < spectra.size(); ++k)
    for (int j = 2; j < kEnergyBins; ++j)
      m[static_cast<std::size_t>(j)] += static_cast<float>(weights[k] * spectra[k][static_cast<std::size_t>(j)]);
  return m;
}

// An MCA spectrum of `channels` channels in which channel x holds the part of
// the density (constant within each energy bin) between energies gain·x and
// gain·(x + 1): mapped back at that gain it gives the density again.
inline std::vector<float> mcaAtGain(const TEnergySpectrum& density, double gain, int channels) {
  std::vector<float> h(static_cast<std::size_t>(channels), 0.0f);
  for (int x = 0; x < channels; ++x) {
    const double lo = gain * x;
    const double hi = gain * (x + 1);
    double sum = 0.0;
    for (int j = std::max(2, static_cast<int>(lo)); j < kEnergyBins && j < hi; ++j)
      sum += density[static_cast<std::size_t>(j)] * (std::min<double>(hi, j + 1) - std::max<double>(lo, j));
    h[static_cast<std::size_t>(x)] = static_cast<float>(sum);
  }
  return h;
}

}  // namespace klio::testing
