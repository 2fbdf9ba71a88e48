/*
 * Enciphers text by XOR-ing each byte with the key's high byte and writing the result as two hex
 * digits. The key then advances from that enciphered byte, so decipher, which reads the same
 * enciphered bytes, steps its key in the same way.
 */
#include "platform/Cipher.h"

namespace klio {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The next key depends on the enciphered byte, not the plain one, so decipher can compute it
// before it knows the plain byte.
inline std::uint16_t nextKey(std::uint8_t c, std::uint16_t k) {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(c + k) * 52845u + 22719u) & 0xFFFFu);
}

// Lower-case digits are accepted as well, although encipher writes only upper case; any other
// character gives -1.
inline int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

std::string encipher(std::string_view plain, std::uint16_t key) {
  std::string out;
  out.reserve(plain.size() * 2);
  std::uint16_t k = key;
  for (unsigned char p : plain) {
    const auto c = static_cast<std::uint8_t>(p ^ (k >> 8));
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
    k = nextKey(c, k);
  }
  return out;
}

std::optional<std::string> decipher(std::string_view text, std::uint16_t key) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  std::uint16_t k = key;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    // A single bad pair rejects the whole text instead of skipping it.
    if (hi < 0 || lo < 0) return std::nullopt;
    const auto c = static_cast<std::uint8_t>(hi * 16 + lo);
    out.push_back(static_cast<char>(c ^ (k >> 8)));
    k = nextKey(c, k);
  }
  return out;
}

}  // namespace klio
