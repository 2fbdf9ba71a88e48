/*
 * Cuts a series sorted by x down to the rows worth drawing. visibleRows bisects x for the range
 * and widens it by one row on each side. reduce then either keeps every such row, when there are
 * at most four per column or the bounds are not ascending, or walks the rows column by column. In
 * each column it keeps up to five rows and appends them in ascending order without repeats.
 */
#include "plot/MinMaxDecimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klio::plot {

std::pair<std::size_t, std::size_t> MinMaxDecimator::visibleRows(std::span<const double> x, double x0, double x1) {
  auto first = std::lower_bound(x.begin(), x.end(), x0);
  auto last = std::upper_bound(first, x.end(), x1);
  if (first != x.begin()) --first;
  if (last != x.end()) ++last;
  return {static_cast<std::size_t>(first - x.begin()), static_cast<std::size_t>(last - x.begin())};
}

std::vector<std::size_t> MinMaxDecimator::reduce(std::span<const double> x, std::span<const double> y, double x0,
                                                 double x1, int columns) {
  std::vector<std::size_t> kept;
  const std::size_t n = std::min(x.size(), y.size());
  // x is cut to the common length so no index runs past the end of y.
  x = x.first(n);
  const auto [from, to] = visibleRows(x, x0, x1);
  if (from >= to) return kept;
  columns = std::max(columns, 1);
  // !(x1 > x0) also catches NaN bounds, for which the column scale would be meaningless.
  if (to - from <= static_cast<std::size_t>(columns) * 4 || !(x1 > x0)) {
    kept.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) kept.push_back(i);
    return kept;
  }
  kept.reserve(static_cast<std::size_t>(columns) * 5 + 2);
  const double scale = columns / (x1 - x0);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t i = from;
  while (i < to) {
    // One column: rows whose x maps to the same pixel column; the rows
    // outside [x0, x1] form columns of their own.
    const double c = std::floor((x[i] - x0) * scale);
    std::size_t firstRow = kNone, lastRow = kNone, minRow = kNone, maxRow = kNone, gapRow = kNone;
    // The column's end by bisection, so the loop below only compares values.
    const std::size_t j = std::isnan(c)
                              ? i + 1
                              : static_cast<std::size_t>(
                                    std::partition_point(x.begin() + static_cast<std::ptrdiff_t>(i),
                                                         x.begin() + static_cast<std::ptrdiff_t>(to),
                                                         [&](double v) { return std::floor((v - x0) * scale) <= c; }) -
                                    x.begin());
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t k = i; k < j; ++k) {
      const double v = y[k];
      if (!std::isfinite(v)) {
        if (gapRow == kNone) gapRow = k;
        continue;
      }
      if (v < low) low = v, minRow = k;
      if (v > high) high = v, maxRow = k;
    }
    if (minRow != kNone) {
      // These scans run only when the column holds a finite value, so they stop at the first and
      // last finite rows.
      for (firstRow = i; !std::isfinite(y[firstRow]); ++firstRow) {
      }
      for (lastRow = j - 1; !std::isfinite(y[lastRow]); --lastRow) {
      }
    }
    std::size_t picks[] = {firstRow, minRow, maxRow, lastRow, gapRow};
    // Sorting keeps the output ascending. kNone is the largest size_t, so it sorts last and is
    // dropped. Equal picks, such as a first row that is also the minimum, end up adjacent and are
    // kept once.
    std::sort(std::begin(picks), std::end(picks));
    for (std::size_t p : picks) {
      if (p != kNone && (kept.empty() || kept.back() != p)) kept.push_back(p);
    }
    i = j;
  }
  return kept;
}

}  // namespace klio::plot
