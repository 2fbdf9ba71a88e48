/*
 * Tests MinMaxDecimator::reduce, which returns sorted row indices of a series to draw across a
 * given number of pixel columns in an x range. A brute-force pass recomputes the lowest and
 * highest row of each column and requires that reduce kept both. Other tests check that reduce
 * keeps the row just before the range, keeps NaN rows, keeps the total under 5 rows per column
 * plus 2, and returns short inputs whole.
 */
#include "plot/MinMaxDecimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace klio::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MinMaxDecimator, KeepsTheExtremesOfEveryPixelColumn) {
  // A noisy series with irregular times and spikes in both directions.
  std::mt19937 random(7);
  // The fixed seed makes the noise, and so every column's extremes, the same on each run.
  std::normal_distribution<double> noise(100, 10);
  std::uniform_real_distribution<double> step(0.5, 1.5);
  const std::size_t n = 200000;
  std::vector<double> x(n), y(n);
  double t = 1000;
  for (std::size_t i = 0; i < n; ++i) {
    // Each x grows by a positive step, so x stays sorted, which std::lower_bound below needs.
    x[i] = t += step(random);
    y[i] = noise(random);
  }
  // These spikes are far outside the noise (mean 100, spread 10), so they are the extremes of
  // their columns and must be kept.
  y[12345] = 1e6;
  y[12346] = -1e6;
  y[150000] = 5e5;

  // Three views: all 200000 rows over 640 columns (about 312 rows a column), a 10000-row slice
  // over 97 columns, and a 20-row slice over 3.
  for (const auto& [x0, x1, columns] : {std::tuple{x.front(), x.back(), 640}, std::tuple{x[10000], x[20000], 97},
                                        std::tuple{x[149990], x[150010], 3}}) {
    const std::vector<std::size_t> kept = MinMaxDecimator::reduce(x, y, x0, x1, columns);
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    // With 640 columns, for example, at most 3202 of the 200000 rows may come back.
    ASSERT_LE(kept.size(), static_cast<std::size_t>(columns) * 5 + 2);
    const std::set<std::size_t> keptSet(kept.begin(), kept.end());
    // The extremes of every pixel column of the range, gathered here.
    const double scale = columns / (x1 - x0);
    std::map<double, std::pair<std::size_t, std::size_t>> extremes;  // column -> rows of min, max
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] < x0 || x[i] > x1) continue;
      // A row exactly at x1 lands in column `columns`, one past the last, so the map can hold one
      // more key than there are columns. This is why the size check is GE.
      const double c = std::floor((x[i] - x0) * scale);
      // The first row of a column seeds both its minimum and its maximum. Later rows replace them
      // only when strictly lower or higher, so on a tie the earliest row stands.
      auto [it, fresh] = extremes.try_emplace(c, i, i);
      if (y[i] < y[it->second.first]) it->second.first = i;
      if (y[i] > y[it->second.second]) it->second.second = i;
    }
    EXPECT_GE(extremes.size(), static_cast<std::size_t>(columns));
    for (const auto& [c, rows] : extremes) {
      EXPECT_TRUE(keptSet.count(rows.first)) << "minimum of column " << c << " of " << columns;
      EXPECT_TRUE(keptSet.count(rows.second)) << "maximum of column " << c << " of " << columns;
    }
    // The rows just outside the range, so lines reach the frame.
    const auto first = std::lower_bound(x.begin(), x.end(), x0) - x.begin();
    if (first > 0) {
      // The kept list must open with the row before the first one in range.
      EXPECT_EQ(kept.front(), static_cast<std::size_t>(first - 1));
    }
  }
  const std::vector<std::size_t> whole = MinMaxDecimator::reduce(x, y, x.front(), x.back(), 640);
  // std::count serves as a yes/no test here: each spike index must appear at least once.
  for (std::size_t spike : {12345u, 12346u, 150000u}) EXPECT_TRUE(std::count(whole.begin(), whole.end(), spike));
}

TEST(MinMaxDecimator, KeepsAMissingValueSoTheLineBreaks) {
  std::vector<double> x(10000), y(10000, 3.0);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  // Three NaN rows sit in the middle of a flat line. Keeping row 5000 is what lets the drawn line
  // break there.
  for (std::size_t i = 5000; i < 5003; ++i) y[i] = kNaN;
  const std::vector<std::size_t> kept = MinMaxDecimator::reduce(x, y, 0, 9999, 100);
  EXPECT_TRUE(std::count(kept.begin(), kept.end(), 5000u));
  // The limit only checks that the 10000 flat rows were thinned.
  EXPECT_LT(kept.size(), 600u);
}

TEST(MinMaxDecimator, ShortSeriesAndRangesComeBackWhole) {
  std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8}, y = {5, 4, 3, 2, 1, 2, 3, 4};
  EXPECT_EQ(MinMaxDecimator::reduce(x, y, 1, 8, 100), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // x from 3.5 to 5.5 takes in rows 3 and 4, and rows 2 and 5 just outside it are kept as well.
  EXPECT_EQ(MinMaxDecimator::reduce(x, y, 3.5, 5.5, 100), (std::vector<std::size_t>{2, 3, 4, 5}));
  EXPECT_TRUE(MinMaxDecimator::reduce({}, {}, 0, 1, 10).empty());
  EXPECT_EQ(MinMaxDecimator::reduce(x, y, 20, 30, 10), (std::vector<std::size_t>{7})) << "past the end: the last row";
}

}  // namespace
}  // namespace klio::plot
