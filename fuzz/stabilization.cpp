// A calibration text through the gain search on a fixed spectrum: whatever the
// calibration holds (interval, window, standard spectra, channel count), the
// search ends with a result or an error, within the fuzzer's time limit.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "spectra/CalibrationText.h"
#include "spectra/TGammaSpectrum.h"
#include "spectra/TGammaTools.h"

namespace {

// 512 channels: a falling continuum with two peaks, 10 s live time.
klio::TGammaSpectrum fixedSpectrum() {
  klio::TGammaSpectrum s(512);
  std::vector<float> counts(512);
  for (int i = 0; i < 512; ++i) {
    const double x = i;
    counts[static_cast<std::size_t>(i)] =
        static_cast<float>(2000.0 * std::exp(-x / 60.0) + 300.0 * std::exp(-(x - 140) * (x - 140) / 50.0) +
                           120.0 * std::exp(-(x - 260) * (x - 260) / 80.0));
  }
  s.setSpectrum(counts);
  s.setLivetime(10.0f);
  s.setA1(0.6f);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<klio::TGammaTools> tools =
      klio::readCalibrationText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tools) return 0;
  for (const bool fullUpdate : {true, false}) {
    klio::TGammaSpectrum spectrum = fixedSpectrum();
    try {
      (void)tools->UpdateStabilization(spectrum, fullUpdate, 0.01f);
    } catch (const klio::Error&) {
    }
  }
  return 0;
}
