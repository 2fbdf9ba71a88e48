/*
 * Stores a UTF-16 text as its code-unit count followed by that many bytes of its UTF-16LE
 * encoding, and reads it back.
 */
#include "spectra/Utf16Text.h"

#include <cstdint>

#include "spectra/BinaryStream.h"

namespace klio {

void writeLBytesText(BinaryStream& stream, std::u16string_view text) {
  const std::size_t units = text.size();
  stream.writeInteger(static_cast<std::int32_t>(units));
  // The first `units` bytes of the UTF-16LE encoding.
  std::string bytes;
  bytes.reserve(units);
  for (std::size_t b = 0; b < units; ++b) {
    const char16_t u = text[b / 2];
    // Even bytes are a unit's low half and odd ones its high half: "Ab" writes 0x41, then 0x00,
    // both taken from 'A'.
    bytes += static_cast<char>((b % 2 == 0) ? (u & 0xFF) : (u >> 8));
  }
  stream.writeBytes(bytes.data(), bytes.size());
}

std::u16string readLBytesText(BinaryStream& stream, std::string_view what) {
  const std::int32_t l = stream.readInteger(what);
  const std::size_t units = stream.checkedCount(l, 1, what);
  std::string bytes(units, '\0');
  stream.readBytes(bytes.data(), units, what);
  std::u16string text(units, u'\0');
  for (std::size_t b = 0; b < units; ++b) {
    const auto v = static_cast<unsigned char>(bytes[b]);
    if (b % 2 == 0) {
      // The text starts zeroed, so OR-ing sets each half once and units past the stored bytes stay
      // zero.
      text[b / 2] = static_cast<char16_t>(text[b / 2] | v);
    } else {
      text[b / 2] = static_cast<char16_t>(text[b / 2] | (v << 8));
    }
  }
  return text;
}

}  // namespace klio
