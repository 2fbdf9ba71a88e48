#pragma once

// The spectra of a project, one TGammaSpectrum per table row, and the summing
// operations the stabilization runs over consecutive rows.

#include <cstdint>
#include <memory>
#include <vector>

#include "spectra/TGammaSpectrum.h"

namespace klio {

class BinaryStream;

using TSpectra = std::vector<std::unique_ptr<TGammaSpectrum>>;

class TGammaSpectra {
 public:
  // The most channels an MCA spectrum has (a 16-bit channel number); a stored
  // channel count above it is refused.
  static constexpr std::int32_t kMaxChannels = 65535;

  static constexpr std::int32_t kObjectVersion = 1258;

  TGammaSpectra() = default;

  int MCAchannels() const { return MCAchannels_; }
  int count() const { return static_cast<int>(spectra_.size()); }

  // MCAchannels := mcaChannels; the collection gets count entries (the ones
  // beyond are destroyed); empty entries get new spectra of mcaChannels
  // channels, existing spectra are kept with their own channel counts.
  void InitSpectra(int mcaChannels, int count);
  void AddSpectrum();
  void AddSpectra(int count);
  // The spectrum of row index, still owned by the collection.
  TGammaSpectrum& Spectrum(int index);
  const TGammaSpectrum& Spectrum(int index) const;
  // Replaces all spectra (the collection owns them); MCAchannels becomes the
  // channel count of the first one (unchanged for an empty array).
  void setSpectra(TSpectra spectra);
  const TSpectra& spectra() const { return spectra_; }

  // A new spectrum of MCAchannels channels; with copyFrom, its timeStamp,
  // livetime, A1, stabValid and first MCAchannels channels are copied.
  std::unique_ptr<TGammaSpectrum> createNewGammaSpectrumObject(const TGammaSpectrum* copyFrom = nullptr) const;
  // A copy of spectrum index with spectra index+1 .. index+count-1 added.
  std::unique_ptr<TGammaSpectrum> copySpectrum(int index, int count) const;
  // Sums consecutive spectra from index on until the total counts between LLD
  // and ULD reach minimumTC and the live time reaches minElapsedLifetime, or
  // the spectra run out; index then points at the first spectrum not summed.
  std::unique_ptr<TGammaSpectrum> getSpectrumSummedTC(int& index, float minimumTC, int LLD, int ULD,
                                                      float minElapsedLifetime) const;
  // Destroys count spectra from index on; the following ones move down.
  void removeSpectra(int index, int count);

  void serializeToStream(BinaryStream& stream) const;
  void serializeFromStream(BinaryStream& stream);
  // The start of the stream form of `count` spectra of `channels` channels
  // held elsewhere; each spectrum's own form follows
  // (TGammaSpectrum::serializeToStream).
  static void serializeHeaderToStream(BinaryStream& stream, std::int32_t channels, std::int32_t count);

 private:
  void checkIndex(int index, const char* where) const;

  std::int32_t MCAchannels_ = 0;
  TSpectra spectra_;
};

}  // namespace klio
