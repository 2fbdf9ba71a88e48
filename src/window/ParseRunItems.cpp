/*
 * Maps the CSV combo boxes' item indices to parse options; any index other than 1 or 2, including
 * -1 for no selection, gives the default.
 */
#include "window/ParseRunItems.h"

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

std::int32_t csvSpectrumLengthOfItem(int itemIndex) {
  switch (itemIndex) {
    case 1:
      return 256;
    case 2:
      return 512;
    default:
      return 0;
  }
}

}  // namespace klio
