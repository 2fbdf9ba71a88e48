#pragma once

// Conversions between our UTF-8 strings and the 8-bit texts of the files.

#include <string>
#include <string_view>

namespace klio {

// 7-bit ASCII: every character (code point) above 127 becomes "?".
std::string toAscii7(std::string_view utf8);

// Windows-1252 both ways; a character the code page cannot hold becomes "?".
std::string utf8ToCp1252(std::string_view utf8);
std::string cp1252ToUtf8(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// Bytes of a text file line without a byte-order mark: valid UTF-8 stays as it
// is, anything else is read as Windows-1252.
std::string decodeLegacyLine(std::string_view bytes);

}  // namespace klio
