/*
 * Tests AxisTicks on time, linear and logarithmic axes by comparing each case's full list of tick
 * labels with the expected strings. A separate check covers time axes over many spans: every tick
 * must lie inside the range and on a whole multiple of AxisTicks::timeStep. The cases are tables,
 * and each failure message names its case.
 */
#include "plot/AxisTicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace klio::plot {
namespace {

// 2023-05-08 00:00:00 UTC
constexpr double kDay = 1683504000;

// Keeps only the label text, so a whole tick list can be compared with a vector of expected
// strings.
std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> out;
  for (const Tick& t : ticks) out.push_back(t.label);
  return out;
}

struct TimeCase {
  const char* what;
  double start, end;
  int maxTicks;
  std::vector<std::string> expected;
};

// A tick on midnight is labelled with its date ("05-09") instead of a clock time. Ticks are not
// anchored at the range start: ten days from kDay at 6 ticks gives two-day steps starting 05-09.
TEST(AxisTicks, TimeAxisReadsAsUtcClockTimesFromSecondsToDays) {
  const std::vector<TimeCase> cases = {
      {"two seconds",
       kDay + 8 * 3600,
       kDay + 8 * 3600 + 2,
       5,
       {"08:00:00.0", "08:00:00.5", "08:00:01.0", "08:00:01.5", "08:00:02.0"}},
      {"38 seconds", kDay + 29523, kDay + 29561, 8, {"08:12:10", "08:12:20", "08:12:30", "08:12:40"}},
      {"one hour",
       kDay + 8 * 3600,
       kDay + 9 * 3600,
       8,
       {"08:00", "08:10", "08:20", "08:30", "08:40", "08:50", "09:00"}},
      {"over midnight", kDay + 23 * 3600, kDay + 25 * 3600, 8, {"23:00", "23:30", "05-09", "00:30", "01:00"}},
      {"three days", kDay, kDay + 3 * 86400, 8, {"05-08", "12:00", "05-09", "12:00", "05-10", "12:00", "05-11"}},
      {"ten days", kDay, kDay + 10 * 86400, 6, {"05-09", "05-11", "05-13", "05-15", "05-17"}},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(labels(AxisTicks::time(c.start, c.end, c.maxTicks)), c.expected) << c.what;
  }
}

TEST(AxisTicks, TimeTicksLieOnTheirStepAndInsideTheRange) {
  // The start carries a fractional offset (12345.678 s), so a tick lying on its step cannot simply
  // be the start itself.
  for (double span : {0.3, 7.0, 95.0, 1000.0, 5000.0, 40000.0, 200000.0, 3e6}) {
    const double start = kDay + 12345.678;
    const auto ticks = AxisTicks::time(start, start + span, 8);
    ASSERT_GE(ticks.size(), 2u) << span;
    EXPECT_LE(ticks.size(), 8u) << span;
    const double step = AxisTicks::timeStep(span, 8);
    for (const Tick& t : ticks) {
      EXPECT_GE(t.value, start - 1e-6) << span;
      EXPECT_LE(t.value, start + span + 1e-6) << span;
      const double k = t.value / step;
      // The tolerance is relative because epoch-sized values divided by sub-second steps give
      // large quotients, whose rounding error grows with them.
      EXPECT_NEAR(k, std::round(k), 1e-9 * std::abs(k)) << span;
    }
  }
}

struct NumberCase {
  const char* what;
  double low, high;
  int maxTicks;
  std::vector<std::string> expected;
};

// The decimals in a label follow the step: a step of 0.2 gives one place, 0.05 gives two, and
// whole steps give none.
TEST(AxisTicks, LinearAxisStepsOneTwoFive) {
  const std::vector<NumberCase> cases = {
      {"unit range", 0, 1, 6, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"through zero", -3.7, 12.1, 8, {"0", "5", "10"}},
      {"narrow and high", 1234, 1290, 5, {"1240", "1260", "1280"}},
      {"live-time fraction", 0.78, 1.01, 6, {"0.80", "0.85", "0.90", "0.95", "1.00"}},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(labels(AxisTicks::linear(c.low, c.high, c.maxTicks)), c.expected) << c.what;
  }
}

// When the decades outnumber maxTicks, the ticks skip decades: 1e-3 to 1e12 at 8 ticks puts one
// every second decade, starting at 0.01. Under two decades, ticks fall at 1, 2 and 5.
TEST(AxisTicks, LogAxisMarksDecades) {
  const std::vector<NumberCase> cases = {
      {"four decades", 1, 1e4, 8, {"1", "10", "100", "1000", "10000"}},
      {"counts of a spectrum", 0.5, 3e6, 8, {"1", "10", "100", "1000", "10000", "100000", "1e6"}},
      {"every other decade", 1e-3, 1e12, 8, {"0.01", "1", "100", "10000", "1e6", "1e8", "1e10", "1e12"}},
      {"less than two decades", 2, 15, 8, {"2", "5", "10"}},
      {"below one", 0.03, 0.4, 8, {"0.05", "0.1", "0.2"}},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(labels(AxisTicks::logarithmic(c.low, c.high, c.maxTicks)), c.expected) << c.what;
  }
  // A range starting at 0 gives no ticks rather than failing.
  EXPECT_TRUE(AxisTicks::logarithmic(0, 10).empty()) << "no decades below 0";
}

}  // namespace
}  // namespace klio::plot
