#include "spectra/GainStabilizer.h"

#include "spectra/TGammaSpectrum.h"
#include "spectra/TGammaTools.h"

namespace klio {

namespace {
constexpr int kNoUpperLimit = 2147483647;
constexpr float kSearchStep = 0.01f;
}  // namespace

GainStabilizer::GainStabilizer(TGammaTools& tools, int channels, GainStabilizerSettings settings)
    : channels_(channels),
      lld_(settings.lld),
      counts_(static_cast<float>(settings.counts)),
      minLifetime_(settings.minLifetime),
      tools_(tools),
      chi2_(settings.chi2),
      fullUpdate_(settings.fullUpdate),
      gain_(tools.getA1()) {}

GainStabilizer::~GainStabilizer() = default;

bool GainStabilizer::add(const TGammaSpectrum& spectrum) {
  Group group = collect(spectrum.timeStamp(), spectrum.livetime(), spectrum.MCASpectrum());
  if (!group.sum) return false;
  search(std::move(group));
  return true;
}

bool GainStabilizer::finish() {
  Group group = collectRest();
  if (!group.sum) return false;
  search(std::move(group));
  return true;
}

GainStabilizer::Group GainStabilizer::collect(TDateTime timeStamp, float livetime, std::span<const float> channels) {
  if (!sum_) {
    sum_ = std::make_unique<TGammaSpectrum>(channels_);
    sum_->setData(timeStamp, livetime, channels, 0.0f, false);
  } else {
    sum_->addData(timeStamp, livetime, channels);
  }
  ++openRows_;
  // A comparison with NaN counts as below the threshold. The live time is
  // asked first: while it is below, the counts (a sum over the channels,
  // one add after the other) need not be summed.
  const bool below = !(sum_->livetime() >= minLifetime_) || !(sum_->getTC(lld_, kNoUpperLimit) >= counts_);
  if (below) return Group{};
  return collectRest();
}

GainStabilizer::Group GainStabilizer::collectRest() {
  Group group{std::move(sum_), openRows_};
  openRows_ = 0;
  return group;
}

void GainStabilizer::search(Group group) {
  // The search starts from the last good gain.
  group.sum->setA1(gain_);
  const float quality = tools_.UpdateStabilization(*group.sum, fullUpdate_ || !succeeded_, kSearchStep);
  succeeded_ = !(quality >= chi2_);
  if (succeeded_) gain_ = group.sum->A1();
  groupRows_ = group.rows;
}

}  // namespace klio
