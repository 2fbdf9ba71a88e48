/*
 * ASCII letter case helpers: lower-casing a copy, comparing two strings with case ignored, and the
 * folder order, which compares names with a-z folded to upper case and, only when they fold equal,
 * by their raw bytes.
 */
#include "platform/AsciiCase.h"

#include <algorithm>

namespace klio {

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiLower(c);
  return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Folding to upper rather than lower makes "_" (0x5F) sort after every letter: "a" folds to 0x41,
// which is below 0x5F, so "a" comes before "_".
bool lessInFolderOrder(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const auto folded = [&](char x, char y) {
    return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  // Names that fold equal are told apart by their bytes: 'K' (0x4B) is below 'k' (0x6B).
  return a < b;  // std::string_view compares bytes as unsigned char
}

}  // namespace klio
