// An LVB file, or one of the forms embedded in it (chosen by the first input
// byte), read from the bytes; where reading succeeded the object is written,
// read back and written again: the two writings must be equal. A whole file
// is also inspected and summarized as `klio lvb` does.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "inspect/LvbSummary.h"
#include "spectra/BinaryStream.h"
#include "spectra/TGammaSpectra.h"
#include "spectra/TGammaSpectrum.h"
#include "spectra/TGammaTools.h"
#include "spectra/TLVB.h"
#include "spectra/TMPA.h"
#include "spectra/TProjectLog.h"

namespace {

template <class T>
std::vector<std::uint8_t> written(const T& object) {
  klio::BinaryStream out;
  object.serializeToStream(out);
  return out.takeBytes();
}

// The names of an LVB's extension tables are stored as the first L bytes of
// their UTF-16 text of L code units: every writing keeps about half of the
// text, by the file format itself, so names change and may be lost with the
// tables after them. The program never writes extension tables (only files
// it reads in have them), so they are read here and then left out of the
// round trip. The project log's texts, stored alike, are kept whole as read
// and do round-trip.
template <class T>
void dropExtensionTables(T&) {}
template <>
void dropExtensionTables(klio::TLVB& lvb) {
  for (const std::string& name : lvb.getOutputEXdescriptors()) lvb.removeOutputEX(name);
}

// Reads a T from the bytes; when that succeeds, checks that writing is stable.
template <class T>
void roundTrip(std::span<const std::uint8_t> bytes) {
  auto first = std::make_unique<T>();
  try {
    klio::BinaryStream in = klio::BinaryStream::view(bytes);
    first->serializeFromStream(in);
  } catch (const klio::Error&) {
    return;
  }
  dropExtensionTables(*first);
  // What we write reads back; from the second writing on, the bytes are
  // stable. (The first may still change: a calibration read from its binary
  // form keeps the typical count rate, which the calibration text that later
  // readers prefer does not carry.)
  const auto again = [](const std::vector<std::uint8_t>& bytes) {
    auto object = std::make_unique<T>();
    try {
      klio::BinaryStream in = klio::BinaryStream::view(std::span<const std::uint8_t>(bytes));
      object->serializeFromStream(in);
    } catch (const klio::Error&) {
      klio::fuzz::require(false, "what was written reads back");
    }
    return written(*object);
  };
  const std::vector<std::uint8_t> twice = again(written(*first));
  klio::fuzz::require(again(twice) == twice, "written, read and written again: the same bytes");
}

void inspect(std::span<const std::uint8_t> bytes) {
  klio::BinaryStream in = klio::BinaryStream::view(bytes);
  const klio::LvbInspection inspection = klio::inspectLvb(in, "fuzz.lvb");
  (void)klio::lvbSummaryText(inspection);
  (void)klio::lvbSummaryJson(inspection);
  (void)klio::lvbFailureText(inspection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      inspect(bytes);
      roundTrip<klio::TLVB>(bytes);
      break;
    case 1:
      roundTrip<klio::TMPA>(bytes);
      break;
    case 2:
      roundTrip<klio::TGammaSpectra>(bytes);
      break;
    case 3:
      roundTrip<klio::TGammaSpectrum>(bytes);
      break;
    case 4:
      roundTrip<klio::TProjectLog>(bytes);
      break;
    case 5:
      roundTrip<klio::TGammaTools>(bytes);
      break;
  }
  return 0;
}
