/*
 * Keeps an owning list of gamma spectra, one heap-held TGammaSpectrum per row. MCAchannels_ is the
 * channel count given to every spectrum the collection creates itself: InitSpectra, AddSpectrum
 * and createNewGammaSpectrumObject. The index-taking accessors go through checkIndex and throw
 * Error on a bad row. copySpectrum and getSpectrumSummedTC build new spectra for the caller by
 * adding consecutive rows into a copy of the first one. The stream form is a header (object
 * version, channel count, spectrum count) followed by each spectrum's own form, and reading checks
 * the header before it creates any spectrum.
 */
#include "spectra/TGammaSpectra.h"

#include <algorithm>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"

namespace klio {

// Both a negative index and one at or past count() throw; the message names the calling method
// through `where`.
void TGammaSpectra::checkIndex(int index, const char* where) const {
  if (index < 0 || index >= count()) throw Error(std::string("Index out of range error in TGammaSpectra.") + where);
}

void TGammaSpectra::InitSpectra(int mcaChannels, int count) {
  MCAchannels_ = mcaChannels;
  // A negative count becomes 0, so the collection is emptied instead of resize getting a huge
  // unsigned size.
  spectra_.resize(static_cast<std::size_t>(std::max(count, 0)));
  // Only null slots, the ones resize added, get new spectra; slots kept from before keep their own
  // length even when it differs from mcaChannels.
  for (auto& s : spectra_) {
    if (!s) s = std::make_unique<TGammaSpectrum>(MCAchannels_);
  }
}

void TGammaSpectra::AddSpectrum() { spectra_.push_back(std::make_unique<TGammaSpectrum>(MCAchannels_)); }

void TGammaSpectra::AddSpectra(int count) {
  for (int i = 0; i < count; ++i) AddSpectrum();
}

TGammaSpectrum& TGammaSpectra::Spectrum(int index) {
  checkIndex(index, "Spectrum");
  return *spectra_[static_cast<std::size_t>(index)];
}

const TGammaSpectrum& TGammaSpectra::Spectrum(int index) const {
  checkIndex(index, "Spectrum");
  return *spectra_[static_cast<std::size_t>(index)];
}

void TGammaSpectra::setSpectra(TSpectra spectra) {
  spectra_ = std::move(spectra);
  for (auto& s : spectra_) {
    // Null entries become spectra without channels so every entry can be dereferenced; the first
    // entry then decides MCAchannels_, so a null first entry makes it 0.
    if (!s) s = std::make_unique<TGammaSpectrum>();
  }
  if (!spectra_.empty()) MCAchannels_ = spectra_.front()->getLength();
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::createNewGammaSpectrumObject(const TGammaSpectrum* copyFrom) const {
  // setData copies min(MCAchannels_, source length) channels: with 1024 channels here and a
  // 512-channel source, channels 512..1023 stay 0.
  auto s = std::make_unique<TGammaSpectrum>(MCAchannels_);
  if (copyFrom != nullptr) {
    s->setData(copyFrom->timeStamp(), copyFrom->livetime(), copyFrom->MCASpectrum(), copyFrom->A1(),
               copyFrom->stabValid());
  }
  return s;
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::copySpectrum(int index, int count) const {
  checkIndex(index, "copySpectrum");
  // The copy keeps the source's own length, timestamp and A1; the rows that follow add only their
  // live time and channels.
  auto s = std::make_unique<TGammaSpectrum>(*spectra_[static_cast<std::size_t>(index)]);
  // A count below 1 still gives the single spectrum, and the end is clipped to the collection:
  // index 8, count 5 in 10 rows sums rows 8 and 9.
  const int end = std::min(index + std::max(count, 1), this->count());
  for (int i = index + 1; i < end; ++i) s->add(*spectra_[static_cast<std::size_t>(i)]);
  return s;
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::getSpectrumSummedTC(int& index, float minimumTC, int LLD, int ULD,
                                                                   float minElapsedLifetime) const {
  checkIndex(index, "getSpectrumSummedTC");
  // The start is an MCAchannels_-sized copy of row index, so its length follows the collection's
  // channel count and not the row's.
  auto s = createNewGammaSpectrumObject(spectra_[static_cast<std::size_t>(index)].get());
  // index moves on before the loop, so on return it points just past the last spectrum summed,
  // even when the first one already meets both thresholds.
  ++index;
  // A comparison with NaN counts as below the threshold.
  auto belowThresholds = [&] { return !(s->getTC(LLD, ULD) >= minimumTC) || !(s->livetime() >= minElapsedLifetime); };
  // With minimumTC 1000 and 400 counts per row in the window, three rows are summed (400, 800,
  // 1200) if the live time also suffices; if the rows run out first, the partial sum is returned.
  while (belowThresholds() && index < count()) {
    s->add(*spectra_[static_cast<std::size_t>(index)]);
    ++index;
  }
  return s;
}

void TGammaSpectra::removeSpectra(int index, int count) {
  // A start out of range or a count of 0 or less is ignored silently, unlike the accessors, which
  // throw.
  if (index < 0 || count <= 0 || index >= this->count()) return;
  const auto first = spectra_.begin() + index;
  // The count is clipped to the entries left, so removing 5 from index 8 of 10 rows erases only 2.
  const auto last = first + std::min<std::ptrdiff_t>(count, spectra_.end() - first);
  spectra_.erase(first, last);
}

void TGammaSpectra::serializeToStream(BinaryStream& stream) const {
  // The header writer is shared with callers that write spectra held elsewhere, so both stream
  // forms begin alike.
  serializeHeaderToStream(stream, MCAchannels_, static_cast<std::int32_t>(spectra_.size()));
  for (const auto& s : spectra_) s->serializeToStream(stream);
}

void TGammaSpectra::serializeHeaderToStream(BinaryStream& stream, std::int32_t channels, std::int32_t count) {
  stream.writeInteger(kObjectVersion);
  stream.writeInteger(channels);
  stream.writeInteger(count);
}

void TGammaSpectra::serializeFromStream(BinaryStream& stream) {
  std::int32_t version;
  try {
    // A failure is rethrown as StreamReadError, so callers can tell a stream that ends here from a
    // malformed one.
    version = stream.readInteger();
  } catch (const Error&) {
    throw StreamReadError("cannot read objectversion in Unit_GammaSpectra");
  }
  // Only versions below kObjectVersion carry the old header; all others read straight on to the
  // channel count.
  if (version < kObjectVersion) {
    // Older header: a length, that many bytes, then 4 more bytes.
    const std::int32_t l = stream.readInteger("the old header of the spectra");
    stream.skip(stream.checkedCount(l, 1, "the old header of the spectra"), "the old header of the spectra");
    stream.skip(4, "the old header of the spectra");
  }
  const std::int32_t channels = stream.readInteger("the channel count of the spectra");
  // The count sizes every spectrum added later: bounded like an MCA's.
  if (channels < 0 || channels > kMaxChannels) {
    throw Error("Invalid channel count in the spectra: " + std::to_string(channels));
  }
  MCAchannels_ = channels;
  const std::int32_t total = stream.readInteger("the spectrum count");
  if (total < 0) stream.checkAvailable(total, 1, "the spectrum count");  // fails: negative

  // Entries beyond the count are destroyed; missing ones are created while
  // reading, so that a count larger than the data allocates nothing ahead.
  const std::size_t n = static_cast<std::size_t>(total);
  // Spectra below the count are kept and overwritten in place by their own serializeFromStream.
  if (spectra_.size() > n) spectra_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= spectra_.size()) spectra_.push_back(std::make_unique<TGammaSpectrum>());
    try {
      spectra_[i]->serializeFromStream(stream);
    } catch (const Error& e) {
      const std::string missing = std::to_string(n - i);
      // A StreamReadError from a spectrum, or a stream at its end, means the stored rows stopped
      // early; n - i is how many were not read, e.g. 3 for a failure at i = 7 of 10.
      const bool ranOut = dynamic_cast<const StreamReadError*>(&e) != nullptr || stream.atEnd();
      if (ranOut) throw Error("Amount of spectra in this LVB differs from the rowcount: " + missing);
      throw Error("Unknown error reading spectra" + missing);
    }
  }
}

}  // namespace klio
