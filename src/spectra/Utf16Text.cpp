#include "spectra/Utf16Text.h"

#include <cstdint>

#include "spectra/BinaryStream.h"

namespace klio {

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      int extra = 0;
      char32_t min = 0;
      if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
      } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
      } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
      }
      bool ok = extra > 0;
      for (int k = 1; ok && k <= extra; ++k) {
        if (i + static_cast<std::size_t>(k) >= n) {
          ok = false;
          break;
        }
        const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        len = static_cast<std::size_t>(extra) + 1;
      } else {
        cp = 0xFFFD;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

void writeLBytesText(BinaryStream& stream, std::u16string_view text) {
  const std::size_t units = text.size();
  stream.writeInteger(static_cast<std::int32_t>(units));
  // The first `units` bytes of the UTF-16LE encoding.
  std::string bytes;
  bytes.reserve(units);
  for (std::size_t b = 0; b < units; ++b) {
    const char16_t u = text[b / 2];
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
      text[b / 2] = static_cast<char16_t>(text[b / 2] | v);
    } else {
      text[b / 2] = static_cast<char16_t>(text[b / 2] | (v << 8));
    }
  }
  return text;
}

}  // namespace klio
