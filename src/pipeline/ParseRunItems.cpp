/*
 * Maps the window's combo-box selections onto the typed parse-run options.
 */
#include "pipeline/ParseRunItems.h"

#include <charconv>
#include <system_error>

namespace klio {

CsvDelimiter csvDelimiterOfItem(int itemIndex) {
  switch (itemIndex) {
    case 1:
      return CsvDelimiter::semicolon;
    case 2:
      return CsvDelimiter::tab;
    default:
      return CsvDelimiter::comma;
  }
}

std::int32_t csvSpectrumLengthOfItem(const std::string& itemText) {
  std::string text = itemText;
  const std::size_t at = text.find(" channels");
  // The 9 erased characters are the length of " channels".
  if (at != std::string::npos) text.erase(at, 9);
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars does not accept a leading '+', so it is skipped here.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  // For example, "256 channels" becomes "256", giving 256. "Original", "0 channels" and "256
  // channelsX" (which leaves "256X") each give 0.
  if (ec != std::errc() || end != last || first == last || value < 1) return 0;
  return value;
}

}  // namespace klio
