#pragma once

// What the LVB export reads of a measurement for its spectrum: the last array
// value of a spectrum quantity (its channels, rebinned to the file's 512) and
// the value of the last quantity labelled "Livetime" (0 without one). The
// export and the gain search that runs ahead of it (export/LvbGainsAhead.h)
// read a row the same way, so that the second can tell whether a row is still
// the one it searched.

#include <array>

namespace klio {

class TRecordData;
class TRecordDataArray;
class TRecordMeasurement;
class TRecordQuantity;

struct LvbSpectrumInput {
  static constexpr int kChannels = 512;
  using Channels = std::array<float, kChannels>;

  const TRecordDataArray* channels = nullptr;  // not owned; null without a spectrum
  float livetime = 0.0f;

  static LvbSpectrumInput of(const TRecordMeasurement& measurement);
  // Whether values of q give the live time (its label is "Livetime").
  static bool isLivetime(const TRecordQuantity& q);
  // Takes the next value of a row, given what its quantity is (isLivetime,
  // TRecordQuantity::isSpectrum): the last live-time value and the last array
  // of a spectrum quantity count. `of` is this over every value with a
  // quantity.
  void take(const TRecordData& value, bool livetimeQuantity, bool spectrumQuantity);
  // The 512 channels: 512 values copied and 1024 added in pairs straight from
  // the stored (packed) form, any other length rebinned; zeros without a
  // spectrum.
  void rebinInto(Channels& out) const;
  // The same array and the same live time, bit for bit.
  bool sameAs(const LvbSpectrumInput& other) const;
};

}  // namespace klio
