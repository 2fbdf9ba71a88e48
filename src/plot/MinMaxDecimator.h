#pragma once

// Reduces a long series to what a plot of a given width can show: for every
// pixel column the first and the last row, the row of the smallest and the
// row of the largest value, and the first row without a value (so that a
// line breaks there). A million rows then draw as a few thousand points and
// every extreme stays visible.

#include <cstddef>
#include <span>
#include <vector>

namespace klio::plot {

class MinMaxDecimator {
 public:
  // x: ascending (a time axis); y: the values, NaN where there is none.
  // Returns, in ascending order, the indices of the rows to draw for the x
  // range [x0, x1] spread over `columns` pixel columns, with the last row
  // before and the first row after the range, so lines reach the edges.
  // A range with no more rows than four per column is returned whole.
  static std::vector<std::size_t> reduce(std::span<const double> x, std::span<const double> y, double x0, double x1,
                                         int columns);
  // The rows of x that fall into [x0, x1], with one more on each side when
  // there is one: [first, last).
  static std::pair<std::size_t, std::size_t> visibleRows(std::span<const double> x, double x0, double x1);
};

}  // namespace klio::plot
