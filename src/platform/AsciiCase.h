#pragma once

// Letter case of ASCII text: only A-Z and a-z change; every other byte
// (UTF-8 sequences included) stays as it is.

#include <string>
#include <string_view>

namespace klio {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLower(std::string_view text);
// Equal when lower-cased.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// The order in which the file systems of the machines that write and analyse
// the campaigns list a folder: names compared byte by byte with a-z taken as
// A-Z (so "_" sorts after every letter, as on NTFS), and names equal in that
// sense ordered by their bytes ("KLIO" before "kLIO"). A strict weak order.
bool lessInFolderOrder(std::string_view a, std::string_view b);

}  // namespace klio
