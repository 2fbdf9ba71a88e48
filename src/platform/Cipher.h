#pragma once

// The cipher of enciphered input files and calibration texts: a 16-bit key
// stream, every enciphered byte written as two upper-case hexadecimal digits.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klio {

inline constexpr std::uint16_t kCipherKey1 = 0x4A3F;
inline constexpr std::uint16_t kCipherKey2 = 0x1C5D;
// The keys in the order readers try them.
inline constexpr std::array<std::uint16_t, 2> kCipherKeys{kCipherKey1, kCipherKey2};

std::string encipher(std::string_view plain, std::uint16_t key);
// No result when the text has an odd length or a character that is not a
// hexadecimal digit.
std::optional<std::string> decipher(std::string_view text, std::uint16_t key);

}  // namespace klio
