/*
 * Holds one MCA spectrum: a float count per channel, plus timestamp, live time, gain A1 and a
 * stabilization flag. The array-taking setters copy or add only as many channels as both sides
 * have, so the channel count is fixed by the constructor or by reading a stream. The add methods
 * sum live time and counts for consecutive spectra, and getTC totals a channel window for
 * threshold checks. Besides the binary stream form, the spectrum can be written as text lines or
 * as a CSV line of its channels.
 */
#include "spectra/TGammaSpectrum.h"

#include <algorithm>
#include <cstdio>

#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "spectra/BinaryStream.h"

namespace klio {

// A negative channel count gives an empty histogram instead of a huge unsigned size.
TGammaSpectrum::TGammaSpectrum(int noOfChannels)
    : histogram_(static_cast<std::size_t>(std::max(noOfChannels, 0)), 0.0f) {
  // clear leaves A1_ alone, so a new spectrum keeps the member default of 0 for it.
  clear();
}

void TGammaSpectrum::setSpectrum(std::span<const float> spectrum) {
  // Copying stops at the shorter side: a 512-value array put into a 1024-channel spectrum leaves
  // channels 512..1023 unchanged, and extra values are ignored.
  const std::size_t n = std::min(histogram_.size(), spectrum.size());
  std::copy_n(spectrum.begin(), n, histogram_.begin());
}

void TGammaSpectrum::addSpectrum(std::span<const float> spectrum) {
  const std::size_t n = std::min(histogram_.size(), spectrum.size());
  for (std::size_t i = 0; i < n; ++i) histogram_[i] += spectrum[i];
}

void TGammaSpectrum::setData(TDateTime timestamp, float livetime, std::span<const float> spectrum, float A1,
                             bool stabValid) {
  timeStamp_ = timestamp;
  livetime_ = livetime;
  A1_ = A1;
  stabValid_ = stabValid;
  setSpectrum(spectrum);
}

void TGammaSpectrum::addData(TDateTime timestamp, float livetime, std::span<const float> spectrum) {
  // The timestamp is replaced, not summed, so after several addData calls it is the last call's.
  timeStamp_ = timestamp;
  livetime_ += livetime;
  addSpectrum(spectrum);
}

void TGammaSpectrum::add(const TGammaSpectrum& other) {
  livetime_ += other.livetime_;
  addSpectrum(other.histogram_);
}

void TGammaSpectrum::clear() {
  timeStamp_ = 0.0;
  livetime_ = 0.0f;
  stabValid_ = false;
  std::fill(histogram_.begin(), histogram_.end(), 0.0f);
}

void TGammaSpectrum::setStabilization(float A1, bool valid) {
  A1_ = A1;
  stabValid_ = valid;
}

void TGammaSpectrum::normalize() {
  // Each channel is divided by the current live time before that time is set to 1: 500 counts over
  // 250 s become 2.
  for (float& c : histogram_) c = c / livetime_;
  livetime_ = 1.0f;
}

float TGammaSpectrum::getTC(int lld, int uld) const {
  // lld -5 becomes 0 and a uld past the end becomes the last channel; an empty spectrum gives last
  // = -1, so uld < lld and the result is 0.
  if (lld < 0) lld = 0;
  const int last = getLength() - 1;
  if (uld > last) uld = last;
  if (uld < lld) return 0.0f;
  float sum = 0.0f;
  for (int i = lld; i <= uld; ++i) sum += histogram_[static_cast<std::size_t>(i)];
  // Nothing here stops channels from holding negative values; a negative total is reported as 0.
  return sum < 0.0f ? 0.0f : sum;
}

float TGammaSpectrum::getLastChannelContent() const { return histogram_.empty() ? 0.0f : histogram_.back(); }

namespace {

// The date, and the time to the second unless it is midnight exactly.
std::string shortDateTimeText(TDateTime dt) {
  if (!isValidDateTime(dt)) return formatGeneralTable(dt);  // no calendar date: the number
  const DateTimeParts p = decodeDateTime(dt);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  std::string out = buf;
  // Any nonzero part, milliseconds included, adds the time, so a time of 00:00:00.500 prints as
  // 00:00:00.
  if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", p.hour, p.minute, p.second);
    out += buf;
  }
  return out;
}

}  // namespace

std::vector<std::string> TGammaSpectrum::getDataAsStrings() const {
  std::vector<std::string> lines;
  lines.reserve(histogram_.size() + 5);
  lines.push_back("Timestamp: \t" + shortDateTimeText(timeStamp_));
  lines.push_back("Livetime: \t" + formatFixed(livetime_, 2));
  lines.push_back("Stabilization: \t" + formatFixed(A1_, 3));
  lines.push_back(std::string("StabValid: \t") + (stabValid_ ? "-1" : "0"));
  lines.push_back("Histogram channels:");
  for (std::size_t i = 0; i < histogram_.size(); ++i) {
    // Each line is the channel index, counted from 0, and its value rounded to a whole number.
    lines.push_back(std::to_string(i) + "\t" + formatFixed(histogram_[i], 0));
  }
  return lines;
}

std::string TGammaSpectrum::getSpectrumAsCSV() const {
  std::string out;
  for (std::size_t i = 0; i < histogram_.size(); ++i) {
    if (i > 0) out += ',';
    // The comma goes before every value except the first, so the line has no trailing comma.
    appendFixed(out, histogram_[i], 2);
  }
  return out;
}

void TGammaSpectrum::serializeToStream(BinaryStream& stream) const {
  serializeToStream(stream, timeStamp_, livetime_, A1_, stabValid_, histogram_);
}

void TGammaSpectrum::serializeToStream(BinaryStream& stream, TDateTime timeStamp, float livetime, float A1,
                                       bool stabValid, std::span<const float> channels) {
  // The write order is the read order of serializeFromStream; a change to one needs the same
  // change in the other.
  stream.writeInteger(kObjectVersion);
  stream.writeDouble(timeStamp);
  stream.writeSingle(livetime);
  stream.writeSingle(A1);
  stream.writeByte(stabValid ? 1 : 0);
  stream.writeInteger(static_cast<std::int32_t>(channels.size()));
  stream.writeSingles(channels.data(), channels.size());
}

void TGammaSpectrum::serializeFromStream(BinaryStream& stream) {
  std::int32_t version;
  try {
    version = stream.readInteger();
  } catch (const Error&) {
    throw StreamReadError("cannot read objectversion in Unit_GammaSpectrum");
  }
  // The check comes before any field is overwritten, so a refused object leaves this spectrum
  // unchanged.
  if (version > kObjectVersion) {
    throw Error("Error in TGammaspectrum.SerializeFromStream - OCF file object newer than code");
  }
  timeStamp_ = stream.readDouble("the spectrum timestamp");
  livetime_ = stream.readSingle("the spectrum live time");
  A1_ = stream.readSingle("the spectrum gain");
  stabValid_ = stream.readByte("the spectrum stabilization flag") != 0;
  const std::int32_t n = stream.readInteger("the spectrum channel count");
  // The spectrum takes the stored channel count, not its previous one; checkedCount is given 4
  // bytes per channel.
  const std::size_t count = stream.checkedCount(n, sizeof(float), "the spectrum channels");
  // If reading the channels fails after this resize, the fields above have already been
  // overwritten.
  histogram_.resize(count);
  stream.readSingles(histogram_.data(), count, "the spectrum channels");
}

}  // namespace klio
