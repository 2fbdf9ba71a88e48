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

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes and unpaired surrogates become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Building blocks for readers that decode into a reused buffer.
// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t codePoint);
// Appends Windows-1252 bytes converted to UTF-8.
void appendCp1252AsUtf8(std::string& out, std::string_view bytes);
// Appends UTF-8 bytes, each byte of an invalid sequence replaced by U+FFFD.
void appendUtf8Replacing(std::string& out, std::string_view bytes);

}  // namespace klio
