// The quick look's page as plain data: the texts of the flag list, and what
// the depth log and the track mark of the flags.

#include "plot/QuickLookPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quicklook/QuickLook.h"

namespace klio::plot {
namespace {

constexpr double kStart = 1683533520;  // 2023-05-08 08:12:00 UTC

TEST(QuickLookPage, FlagTexts) {
  struct Case {
    QuickLookFlagKind kind;
    double start, end;
    std::size_t first, last;
    std::string reason;
    std::string text;
  };
  const std::vector<Case> cases = {
      {QuickLookFlagKind::gap, kStart, kStart + 40.5, 120, 121, "", "gap 08:12:00 - 08:12:40, rows 120-121"},
      {QuickLookFlagKind::gps, kStart + 61, kStart + 61, 7, 7, "no position", "gps 08:13:01, row 7 (no position)"},
      {QuickLookFlagKind::depth, kStart, kStart + 3600, 0, 3599, "down",
       "depth 08:12:00 - 09:12:00, rows 0-3599 (down)"},
  };
  for (const Case& c : cases) {
    QuickLookFlag flag;
    flag.kind = c.kind;
    flag.start = c.start;
    flag.end = c.end;
    flag.firstRow = c.first;
    flag.lastRow = c.last;
    flag.reason = c.reason;
    EXPECT_EQ(QuickLookPage::flagText(flag), c.text);
  }
}

// A probe logged down to 20 m, up to 5 m and down again, one row a second,
// with a dead-time burst at rows 30..34 (depths 6 to 8 m on the way down).
// The log shades the burst at its depths; the three sections between the
// reversals cover every depth and are not shaded.
TEST(QuickLookPage, DepthLogShadesTheDepthsOfProblemsOnly) {
  QuickLookSeries s;
  double depth = 0;
  for (int i = 0; i < 120; ++i) {
    s.time.push_back(kStart + i);
    s.countRate.push_back(500);
    s.liveFraction.push_back(i >= 30 && i <= 34 ? 0.5 : 0.99);
    depth += i < 50 ? 0.4 : i < 80 ? -0.5 : 0.4;
    s.depth.push_back(depth);
  }
  s.loggingSpeed.assign(s.time.size(), 0.4);
  const auto look = QuickLook::fromSeries(std::move(s), {}, QuickLookOptions{});
  std::size_t sections = 0;
  for (const QuickLookFlag& f : look->flags()) sections += f.kind == QuickLookFlagKind::depth ? 1 : 0;
  ASSERT_EQ(sections, 3U) << "the fixture reverses twice";
  const QuickLookPage page(*look, "log");
  ASSERT_TRUE(page.depthLog());
  ASSERT_EQ(page.map().spans.size(), 1U);
  EXPECT_EQ(page.map().spans[0].label, "dead-time");
  EXPECT_NEAR(page.map().spans[0].start, 0.4 * 31, 1e-9);
  EXPECT_NEAR(page.map().spans[0].end, 0.4 * 35, 1e-9);
}

// A survey track with a GPS drop-out: the track's points of the problem
// rows are drawn again as a red series; rows without a position have none.
TEST(QuickLookPage, TrackMarksTheRowsOfProblems) {
  QuickLookSeries s;
  for (int i = 0; i < 60; ++i) {
    s.time.push_back(kStart + i);
    s.countRate.push_back(i >= 40 && i <= 43 ? 5000 : 500 + i % 3);
    s.liveFraction.push_back(0.99);
    const bool lost = i >= 10 && i <= 12;
    s.lat.push_back(lost ? std::nan("") : 52 + i * 1e-4);
    s.lon.push_back(lost ? std::nan("") : 13 + i * 1e-4);
  }
  s.groundSpeed.assign(s.time.size(), std::nan(""));
  const auto look = QuickLook::fromSeries(std::move(s), {}, QuickLookOptions{});
  const QuickLookPage page(*look, "track");
  ASSERT_FALSE(page.depthLog());
  ASSERT_EQ(page.map().series.size(), 2U);
  const Series& flagged = page.map().series[1];
  EXPECT_EQ(flagged.name, "flagged rows");
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < flagged.y.size(); ++i) {
    if (std::isfinite(flagged.y[i])) rows.push_back(i);
  }
  EXPECT_EQ(rows, (std::vector<std::size_t>{40, 41, 42, 43}));
}

}  // namespace
}  // namespace klio::plot
