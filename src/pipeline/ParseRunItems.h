#pragma once

// The desktop window's combo-box items as parse-run options: the window keeps
// the item index of the delimiter and the item text of the spectrum length,
// and maps them here.

#include <cstdint>
#include <string>

#include "pipeline/ParseRunOptions.h"

namespace klio {

// Item 0 "Comma (,)", 1 "Semicolon (;)", 2 "Tab"; any other index counts as 0.
CsvDelimiter csvDelimiterOfItem(int itemIndex);
// "256 channels" gives 256: the item text without its first " channels", as
// an integer; any other text ("Original") gives 0, the spectra as they are.
std::int32_t csvSpectrumLengthOfItem(const std::string& itemText);

}  // namespace klio
