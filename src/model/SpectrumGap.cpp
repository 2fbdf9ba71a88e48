#include "model/SpectrumGap.h"

#include <algorithm>
#include <vector>

namespace klio {

SpectrumGap::SpectrumGap(std::span<const TDateTime> times) {
  if (times.size() < 2) return;
  std::vector<double> intervals;
  intervals.reserve(times.size() - 1);
  for (std::size_t i = 1; i < times.size(); ++i) intervals.push_back((times[i] - times[i - 1]) * kSecondsPerDay);
  // The median: the middle one, or the mean of the two middle ones.
  const std::size_t mid = intervals.size() / 2;
  std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(mid), intervals.end());
  double median = intervals[mid];
  if (intervals.size() % 2 == 0)
    median = (median + *std::max_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
  medianSeconds_ = median;
}

}  // namespace klio
