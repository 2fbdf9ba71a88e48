#include "spectra/GainStabilizer.h"

#include "spectra/TGammaSpectrum.h"
#include "spectra/TGammaTools.h"

namespace klio {

namespace {
constexpr int kNoUpperLimit = 2147483647;
constexpr float kSearchStep = 0.01f;
}  // namespace

GainStabilizer::GainStabilizer(TGammaTools& tools, int channels, GainStabilizerSettings settings)
    : tools_(tools), channels_(channels), settings_(settings), gain_(tools.getA1()) {}

GainStabilizer::~GainStabilizer() = default;

bool GainStabilizer::add(const TGammaSpectrum& spectrum) {
  if (!sum_) {
    sum_ = std::make_unique<TGammaSpectrum>(channels_);
    sum_->setData(spectrum.timeStamp(), spectrum.livetime(), spectrum.MCASpectrum(), spectrum.A1(),
                  spectrum.stabValid());
  } else {
    sum_->add(spectrum);
  }
  ++openRows_;
  // A comparison with NaN counts as below the threshold.
  const bool below = !(sum_->getTC(settings_.lld, kNoUpperLimit) >= static_cast<float>(settings_.counts)) ||
                     !(sum_->livetime() >= settings_.minLifetime);
  if (below) return false;
  searchGroup();
  return true;
}

bool GainStabilizer::finish() {
  if (!sum_) return false;
  searchGroup();
  return true;
}

void GainStabilizer::searchGroup() {
  std::unique_ptr<TGammaSpectrum> summed = std::move(sum_);
  const int rows = openRows_;
  openRows_ = 0;
  summed->setA1(gain_);
  const float quality = tools_.UpdateStabilization(*summed, settings_.fullUpdate || !succeeded_, kSearchStep);
  succeeded_ = !(quality >= settings_.chi2);
  if (succeeded_) gain_ = summed->A1();
  groupRows_ = rows;
}

}  // namespace klio
