// The flags found from series with one fault each, and none on clean series.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "quicklook/QuickLookFlags.h"

using namespace klio;

namespace {

// Marks missing values, which the clean series uses for ground speed in row 0 and the fault cases
// use for positions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 100 clean rows, one a second: count rates alternating around 300, full
// live time, a steady gain, a GPS walk of 1 m/s, a probe going down 0.05 m/s.
QuickLookSeries clean() {
  QuickLookSeries s;
  const std::size_t n = 100;
  for (std::size_t r = 0; r < n; ++r) {
    // Times are one second apart, so the median interval every gap test compares against is 1 s.
    s.time.push_back(1.6e9 + static_cast<double>(r));
    // The rates range from 290 to 316, so a jump to 3000 stands far apart from them.
    s.countRate.push_back(300.0 + (r % 2 == 0 ? 10.0 : -10.0) + static_cast<double>(r % 7));
    s.liveFraction.push_back(0.99);
    // The step from 0.600 to 0.605 is under 1 %, small enough that a clean series raises no gain
    // flag.
    s.gain.push_back(r < 60 ? 0.600 : 0.605);
    s.gainTagged.push_back(0);
    s.lat.push_back(52.0 + static_cast<double>(r) * 9e-6);
    s.lon.push_back(5.0);
    s.satellites.push_back(9);
    s.dop.push_back(1.0);
    // Row 0 has no speed, and a clean series must still yield no flags, so a NaN speed alone is
    // not a GPS fault.
    s.groundSpeed.push_back(r == 0 ? kNaN : 1.0);
    // A steady descent gives no depth flags at all. Sections appear only once the depth reverses,
    // as the last test shows.
    s.depth.push_back(10.0 + 0.05 * static_cast<double>(r));
  }
  return s;
}

// Each case's fault edits the clean series and may add stop markers (times) to the pause list;
// first and last are the rows the single expected flag must span.
struct Case {
  const char* name;
  std::function<void(QuickLookSeries&, std::vector<double>&)> fault;
  QuickLookFlagKind kind;
  std::size_t first, last;
  std::string reason;
};

}  // namespace

TEST(QuickLookFlags, NoneOnCleanSeries) {
  EXPECT_TRUE(findQuickLookFlags(clean(), {}, QuickLookOptions{}).empty());
  // A series with no rows gives no flags rather than failing.
  EXPECT_TRUE(findQuickLookFlags(QuickLookSeries{}, {}, QuickLookOptions{}).empty());
}

TEST(QuickLookFlags, EachFaultGivesItsKindAtItsRows) {
  // Adds the delay to every time from `row` on, so only the interval between row - 1 and row
  // grows. shiftFrom(s, 41, 9) makes the step after row 40 10 s.
  auto shiftFrom = [](QuickLookSeries& s, std::size_t row, double seconds) {
    for (std::size_t r = row; r < s.rows(); ++r) s.time[r] += seconds;
  };
  const Case cases[] = {
      {"gap of 10 s after row 40", [&](auto& s, auto&) { shiftFrom(s, 41, 9); }, QuickLookFlagKind::gap, 40, 41, ""},
      {"the same with a stop marker in it",
       [&](auto& s, auto& p) {
         shiftFrom(s, 41, 9);
         // A stop marker inside the gap turns it into a pause, which is not counted as a problem.
         p.push_back(s.time[40] + 0.5);
       },
       QuickLookFlagKind::pause, 40, 41, ""},
      {"a short pause is listed too", [&](auto& s, auto& p) { p.push_back(s.time[70] + 0.2); },
       QuickLookFlagKind::pause, 70, 71, ""},
      {"dead time", [](auto& s, auto&) { s.liveFraction[20] = s.liveFraction[21] = 0.6; }, QuickLookFlagKind::deadTime,
       20, 21, ""},
      {"tagged rows",
       [](auto& s, auto&) {
         for (std::size_t r = 30; r < 35; ++r) s.gainTagged[r] = 1;
       },
       QuickLookFlagKind::gain, 30, 34, "stabilization failed"},
      {"a gain step of 5 % for rows 60..99",
       [](auto& s, auto&) {
         // Raising the gain to 0.63 from 0.60 is a 5 % step, above the default 2 %. It overwrites
         // the clean series' small step at row 60.
         for (std::size_t r = 60; r < 100; ++r) s.gain[r] = 0.63;
       },
       QuickLookFlagKind::gain, 60, 99, "step"},
      {"count-rate spike of three rows",
       [](auto& s, auto&) {
         for (std::size_t r = 50; r < 53; ++r) s.countRate[r] = 3000;
       },
       QuickLookFlagKind::countRate, 50, 52, ""},
      {"no position", [](auto& s, auto&) { s.lat[10] = s.lon[10] = kNaN; }, QuickLookFlagKind::gps, 10, 10,
       "no position"},
      {"three satellites", [](auto& s, auto&) { s.satellites[11] = 3; }, QuickLookFlagKind::gps, 11, 11, "satellites"},
      {"dilution 5.5", [](auto& s, auto&) { s.dop[12] = 5.5; }, QuickLookFlagKind::gps, 12, 12, "dilution"},
      {"a jump at 150 m/s", [](auto& s, auto&) { s.groundSpeed[13] = 150; }, QuickLookFlagKind::gps, 13, 13, "jump"},
  };
  for (const Case& c : cases) {
    QuickLookSeries s = clean();
    std::vector<double> pauses;
    c.fault(s, pauses);
    const auto flags = findQuickLookFlags(s, pauses, QuickLookOptions{});
    // Exactly one flag per case shows that each fault disturbs no other check.
    ASSERT_EQ(flags.size(), 1u) << c.name;
    EXPECT_EQ(flags[0].kind, c.kind) << c.name;
    EXPECT_EQ(flags[0].firstRow, c.first) << c.name;
    EXPECT_EQ(flags[0].lastRow, c.last) << c.name;
    // The flag's start and end are the exact times of its first and last rows.
    EXPECT_EQ(flags[0].start, s.time[c.first]) << c.name;
    EXPECT_EQ(flags[0].end, s.time[c.last]) << c.name;
    EXPECT_EQ(flags[0].reason, c.reason) << c.name;
    // Among these kinds, only pause is information rather than a problem.
    EXPECT_EQ(flags[0].isProblem(), c.kind != QuickLookFlagKind::pause) << c.name;
  }
}

TEST(QuickLookFlags, ThresholdsAndTheirEdges) {
  QuickLookSeries s = clean();
  // Two rows of a spike are not enough; a third makes it a flag.
  s.countRate[50] = s.countRate[51] = 3000;
  // Two rows fall below the default minimum of three rows for a spike.
  EXPECT_TRUE(findQuickLookFlags(s, {}, QuickLookOptions{}).empty());
  QuickLookOptions two;
  two.countRateMinRows = 2;
  ASSERT_EQ(findQuickLookFlags(s, {}, two).size(), 1u);
  // values[0] carries the rate of the spiked rows.
  EXPECT_EQ(findQuickLookFlags(s, {}, two)[0].values[0], (std::pair<std::string, double>("count_rate", 3000)));

  // A gap of 2.5 s is one at a 2 s floor (3 × 1 s median = 3 s wins), one of 3.5 s is.
  s = clean();
  for (std::size_t r = 41; r < s.rows(); ++r) s.time[r] += 1.5;
  // After this shift the interval after row 40 is 2.5 s, under the 3 s threshold.
  EXPECT_TRUE(findQuickLookFlags(s, {}, QuickLookOptions{}).empty());
  // Another second makes the interval 3.5 s, which is over the threshold.
  for (std::size_t r = 41; r < s.rows(); ++r) s.time[r] += 1.0;
  const auto gap = findQuickLookFlags(s, {}, QuickLookOptions{});
  ASSERT_EQ(gap.size(), 1u);
  EXPECT_EQ(gap[0].values,
            (std::vector<std::pair<std::string, double>>{{"interval_s", 3.5}, {"median_interval_s", 1.0}}));

  // Touching GPS faults of different reasons become one flag with both reasons.
  s = clean();
  s.satellites[10] = 2;
  s.dop[11] = 8;
  const auto gps = findQuickLookFlags(s, {}, QuickLookOptions{});
  ASSERT_EQ(gps.size(), 1u);
  EXPECT_EQ(gps[0].firstRow, 10u);
  EXPECT_EQ(gps[0].lastRow, 11u);
  // The reasons are joined in row order: satellites from row 10, then dilution from row 11.
  EXPECT_EQ(gps[0].reason, "satellites, dilution");
}

TEST(QuickLookFlags, DepthReversalsAreListedAsSections) {
  QuickLookSeries s = clean();
  // Down 0.05 m/s to row 40 (12 m), up 0.1 m/s to row 60 (10 m), down again.
  for (std::size_t r = 0; r < s.rows(); ++r) {
    const double t = static_cast<double>(r);
    // The depth peaks at row 40 and bottoms at row 60, each 2 m from the turn before it.
    s.depth[r] = r <= 40 ? 10 + 0.05 * t : r <= 60 ? 12 - 0.1 * (t - 40) : 10 + 0.05 * (t - 60);
  }
  // Jitter below the reversal distance turns nothing.
  s.depth[20] -= 0.5;
  // Row 20's 0.5 m dip is under the default reversal distance of 1 m, so it splits no section.
  const auto flags = findQuickLookFlags(s, {}, QuickLookOptions{});
  ASSERT_EQ(flags.size(), 3u);
  // Neighbouring sections share their turning row: row 40 ends the first section and starts the
  // second.
  const std::size_t rows[3][2] = {{0, 40}, {40, 60}, {60, 99}};
  const char* reasons[] = {"down", "up", "down"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(flags[i].kind, QuickLookFlagKind::depth);
    EXPECT_EQ(flags[i].firstRow, rows[i][0]);
    EXPECT_EQ(flags[i].lastRow, rows[i][1]);
    EXPECT_EQ(flags[i].reason, reasons[i]);
    EXPECT_FALSE(flags[i].isProblem());
  }
  EXPECT_NEAR(flags[1].values[2].second, -0.1, 1e-9);  // mean speed of the way up
}
