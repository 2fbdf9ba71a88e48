// A calibration text read plain and enciphered (first key): both must give
// the same calibration. A calibration that reads is written, read back and
// written again: from the second writing on the texts must be equal.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Cipher.h"
#include "spectra/CalibrationText.h"
#include "spectra/TGammaTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::unique_ptr<klio::TGammaTools> plain = klio::readCalibrationText(text);
  const std::unique_ptr<klio::TGammaTools> enciphered =
      klio::readCalibrationText(klio::encipher(text, klio::kCipherKey1));
  klio::fuzz::require((plain != nullptr) == (enciphered != nullptr), "plain and enciphered read alike");
  if (!plain) return 0;

  const std::string first = klio::writeCalibrationText(*plain, false);
  klio::fuzz::require(klio::writeCalibrationText(*enciphered, false) == first,
                      "plain and enciphered give one calibration");
  // The reader takes "FocfGUID", the writer writes "FOcfGUID" (which stored
  // texts rely on): the GUID of a read text is gone after one writing, so the
  // text is stable from the second writing on.
  const std::unique_ptr<klio::TGammaTools> reread = klio::readCalibrationText(first);
  klio::fuzz::require(reread != nullptr, "a written calibration text reads back");
  const std::string once = klio::writeCalibrationText(*reread, false);
  const std::unique_ptr<klio::TGammaTools> again = klio::readCalibrationText(once);
  klio::fuzz::require(again != nullptr, "a written calibration text reads back");
  klio::fuzz::require(klio::writeCalibrationText(*again, false) == once, "written twice: the same text");
  const std::unique_ptr<klio::TGammaTools> fromCipher =
      klio::readCalibrationText(klio::writeCalibrationText(*again, true));
  klio::fuzz::require(fromCipher != nullptr && klio::writeCalibrationText(*fromCipher, false) == once,
                      "the enciphered writing reads back");
  return 0;
}
