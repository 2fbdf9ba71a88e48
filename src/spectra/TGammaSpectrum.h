#pragma once

// One gamma-ray spectrum as a multichannel analyser delivers it: the counts of
// every channel, acquisition time, live time and the stabilization gain.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace klio {

class BinaryStream;

// One 4-byte float per MCA channel, channel 0 first.
using TMCASpectrum = std::vector<float>;

class TGammaSpectrum {
 public:
  // Object version written by serializeToStream; readers accept every version
  // up to this one with the same layout.
  static constexpr std::int32_t kObjectVersion = 1325;

  // No channels.
  TGammaSpectrum() = default;
  // CreateSized: noOfChannels zero channels, every field cleared, A1 = 0.
  explicit TGammaSpectrum(int noOfChannels);

  TDateTime timeStamp() const { return timeStamp_; }
  void setTimeStamp(TDateTime v) { timeStamp_ = v; }
  float livetime() const { return livetime_; }
  void setLivetime(float v) { livetime_ = v; }
  float A1() const { return A1_; }
  void setA1(float v) { A1_ = v; }
  bool stabValid() const { return stabValid_; }
  void setStabValid(bool v) { stabValid_ = v; }

  int getLength() const { return static_cast<int>(histogram_.size()); }
  const TMCASpectrum& MCASpectrum() const { return histogram_; }
  float channel(int index) const { return histogram_[static_cast<std::size_t>(index)]; }
  void setChannel(int index, float value) { histogram_[static_cast<std::size_t>(index)] = value; }

  // The operations below that take an array read as many values from it as
  // this spectrum has channels; a shorter array only covers its own length.
  void setSpectrum(std::span<const float> spectrum);
  void addSpectrum(std::span<const float> spectrum);
  void setData(TDateTime timestamp, float livetime, std::span<const float> spectrum, float A1, bool stabValid);
  // timeStamp := timestamp, livetime += livetime, channels += spectrum.
  void addData(TDateTime timestamp, float livetime, std::span<const float> spectrum);
  // Adds live time and channels; timeStamp, A1 and stabValid stay this one's.
  void add(const TGammaSpectrum& other);
  // timeStamp, livetime, stabValid and every channel to 0; A1 is kept.
  void clear();
  void clearData() { clear(); }
  void setStabilization(float A1, bool valid);
  // channel := channel / livetime, then livetime := 1 (a live time of 0 gives
  // infinities or NaN, as the division does).
  void normalize();

  // Total counts of channels lld..uld (clamped to the spectrum), summed in
  // 4-byte float; 0 for an empty range or a negative sum.
  float getTC(int lld, int uld) const;
  // Value of the last channel; 0 for a spectrum without channels.
  float getLastChannelContent() const;

  // Text form: timestamp, live time, gain, validity, then one line per channel.
  std::vector<std::string> getDataAsStrings() const;
  // Channel values with 2 decimals joined by ",".
  std::string getSpectrumAsCSV() const;

  // Stream form: version, timeStamp, livetime, A1, stabValid byte, channel
  // count N, N Singles (25 + 4·N bytes).
  void serializeToStream(BinaryStream& stream) const;
  void serializeFromStream(BinaryStream& stream);
  // The stream form of a spectrum held elsewhere.
  static void serializeToStream(BinaryStream& stream, TDateTime timeStamp, float livetime, float A1, bool stabValid,
                                std::span<const float> channels);

 private:
  TDateTime timeStamp_ = 0.0;
  float livetime_ = 0.0f;
  float A1_ = 0.0f;
  bool stabValid_ = false;
  TMCASpectrum histogram_;
};

}  // namespace klio
