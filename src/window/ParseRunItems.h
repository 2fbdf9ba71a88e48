#pragma once

// The options of the window's CSV combo boxes, by item index: the item texts
// are delimiterItems() and spectrumLengthItems() (MainWindowLogic.h), in the
// same order; the window keeps the index (the stored itemIndex) and maps it
// here, never its text.

#include <cstdint>

#include "pipeline/ParseRunOptions.h"

namespace klio {

// Item 0 "Comma (,)", 1 "Semicolon (;)", 2 "Tab"; any other index counts as 0.
CsvDelimiter csvDelimiterOfItem(int itemIndex);
// Item 0 "Original" gives 0 (the spectra as they are), 1 "256 channels" 256,
// 2 "512 channels" 512; any other index counts as 0.
std::int32_t csvSpectrumLengthOfItem(int itemIndex);

}  // namespace klio
