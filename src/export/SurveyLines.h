#pragma once

// Survey lines: the continuous stretches of a campaign, numbered from 1 in
// time order. A new line starts at the first row after a pause marker (the
// "stop" or the "start" of a pause, a marker at the very moment of a row
// counting as before it) and at the first row after a gap in the spectra
// (model/SpectrumGap.h).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/DateTime.h"

namespace klio {

// The line number of every row; rowTimes in time order, pauseMarkers in any.
std::vector<std::int32_t> surveyLineNumbers(std::span<const TDateTime> rowTimes,
                                            std::span<const TDateTime> pauseMarkers);

}  // namespace klio
