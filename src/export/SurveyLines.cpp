#include "export/SurveyLines.h"

#include <algorithm>

#include "model/SpectrumGap.h"

namespace klio {

std::vector<std::int32_t> surveyLineNumbers(std::span<const TDateTime> rowTimes,
                                            std::span<const TDateTime> pauseMarkers) {
  std::vector<std::int32_t> lines(rowTimes.size(), 1);
  if (rowTimes.empty()) return lines;
  std::vector<TDateTime> markers(pauseMarkers.begin(), pauseMarkers.end());
  std::sort(markers.begin(), markers.end());
  const SpectrumGap gap(rowTimes);
  // Markers before the first row start no line.
  auto marker = std::upper_bound(markers.begin(), markers.end(), rowTimes[0]);
  std::int32_t line = 1;
  for (std::size_t i = 1; i < rowTimes.size(); ++i) {
    bool newLine = gap.isGap((rowTimes[i] - rowTimes[i - 1]) * kSecondsPerDay);
    // Markers in (previous row, this row]: several of them start one line.
    while (marker != markers.end() && *marker <= rowTimes[i]) {
      newLine = true;
      ++marker;
    }
    if (newLine) ++line;
    lines[i] = line;
  }
  return lines;
}

}  // namespace klio
