/*
 * of() walks a measurement's values once, take() keeping the last live time and the last spectrum
 * array, and rebinInto() turns that array into the export's 512 channels. sameAs() lets the search
 * ahead tell whether a row's input is still the one it searched.
 */
#include "export/LvbSpectrumInput.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "model/TRecordData.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "spectra/Rebin.h"

namespace klio {

LvbSpectrumInput LvbSpectrumInput::of(const TRecordMeasurement& measurement) {
  LvbSpectrumInput input;
  for (const TRecordData* d : measurement.data()) {
    const TRecordQuantity* q = d->quantity();
    // Values without a quantity are skipped.
    if (q != nullptr) input.take(*d, isLivetime(*q), q->isSpectrum());
  }
  return input;
}

void LvbSpectrumInput::take(const TRecordData& value, bool livetimeQuantity, bool spectrumQuantity) {
  if (livetimeQuantity) livetime = static_cast<float>(value.value());
  // A spectrum quantity's value that is not an array is ignored; a later array replaces an earlier
  // one.
  if (spectrumQuantity && value.isArray()) channels = static_cast<const TRecordDataArray*>(&value);
}

bool LvbSpectrumInput::isLivetime(const TRecordQuantity& q) {
  // (a view compares the lengths first: most labels are not this one)
  return std::string_view(q.qLabel()) == std::string_view("Livetime");
}

void LvbSpectrumInput::rebinInto(Channels& out) const {
  // 512 stored values are copied and 1024 summed in pairs, stored 3 and 5 giving 8; any other
  // length makes the lambda answer false and goes to the general rebin.
  const bool direct = channels != nullptr && channels->visitValues([&out](auto values) {
    constexpr std::size_t m = kChannels;
    if (values.size() == m) {
      for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<float>(values[i]);
      return true;
    }
    if (values.size() == 2 * m) {
      for (std::size_t i = 0; i < m; ++i)
        out[i] = static_cast<float>(values[2 * i]) + static_cast<float>(values[2 * i + 1]);
      return true;
    }
    return false;
  });
  if (direct) return;
  // Zeroed first; without an array an empty span is passed on.
  out.fill(0.0f);
  std::vector<float> scratch;
  std::span<const float> values;
  if (channels != nullptr) values = channels->floatValues(scratch);
  rebinSpectrum(values, std::span<float>(out));
}

bool LvbSpectrumInput::sameAs(const LvbSpectrumInput& other) const {
  // memcmp compares the live time bit for bit: a NaN matches the same NaN, while 0.0 and -0.0
  // differ.
  return channels == other.channels && std::memcmp(&livetime, &other.livetime, sizeof livetime) == 0;
}

}  // namespace klio
