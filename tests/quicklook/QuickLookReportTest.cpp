// The report file BASE.qc.json and the command line's lines, against text
// written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quicklook/QuickLook.h"
#include "quicklook/QuickLookReport.h"

using namespace klio;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2020-01-01 08:00:00 UTC.
constexpr double kT0 = 1577865600.0;
}  // namespace

// A NaN time or one too large to format (1e300) gives empty text. Negative times fall before the
// epoch, and 59.9996 rounds up and carries over into the next minute.
TEST(QuickLookReport, IsoTimes) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "1970-01-01T00:00:00.000Z"},
      {kT0 + 0.25, "2020-01-01T08:00:00.250Z"},
      {kT0 + 59.9996, "2020-01-01T08:01:00.000Z"},  // rounded to the millisecond
      {-86400.0, "1969-12-31T00:00:00.000Z"},
      {kNaN, ""},
      {1e300, ""},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(isoUtcText(seconds), text) << seconds;
}

TEST(QuickLookReport, TextOfASmallCampaign) {
  // Five rows a second apart but a gap of 4 s after row 2 and dead time in row 4;
  // positions in rows 0 and 1 only.
  QuickLookSeries s;
  // The 4 s step from +2 to +6 is over max(2 s, 3 × 1 s median), so a gap is flagged over rows 2
  // and 3.
  s.time = {kT0, kT0 + 1, kT0 + 2, kT0 + 6, kT0 + 7};
  s.countRate = {300, 310, 290, 305, 295};
  s.liveFraction = {0.99, 0.99, 0.98, 0.99, 0.5};
  // The latitudes differ only in the seventh decimal, so the report must print at least that many
  // digits to show them apart.
  s.lat = {52.1234567, 52.1234577, kNaN, kNaN, kNaN};
  s.lon = {5.5, 5.5, kNaN, kNaN, kNaN};
  // NaN speeds are left out of the stats, which leaves the single 0.125 as min, max and mean.
  s.groundSpeed = {kNaN, 0.125, kNaN, kNaN, kNaN};
  // The marker at +6.5 lies between rows 3 and 4, so it gives a pause flag over those rows with a
  // 1 s interval.
  const auto look = QuickLook::fromSeries(s, {kT0 + 6.5}, QuickLookOptions{});
  // The quotes in the campaign name are escaped. The live-fraction mean is (0.99 + 0.99 + 0.98 +
  // 0.99 + 0.5) / 5 = 0.89. "problems" counts gap, gps and dead-time but not the pause, and the
  // flags are listed by start time.
  const std::string expected = R"({
  "campaign": "survey \"7\"",
  "rows": 5,
  "span": {"start": "2020-01-01T08:00:00.000Z", "end": "2020-01-01T08:00:07.000Z"},
  "detector": "",
  "thresholds": {"gap_factor": 3, "gap_min_s": 2, "min_live_fraction": 0.8, "max_gain_step": 0.02, "count_rate_deviations": 6, "count_rate_min_rows": 3, "min_satellites": 4, "max_dop": 5, "max_ground_speed": 100, "depth_reversal_m": 1},
  "stats": {
    "count_rate": {"min": 290, "max": 310, "mean": 300},
    "live_fraction": {"min": 0.5, "max": 0.99, "mean": 0.89},
    "lat": {"min": 52.1234567, "max": 52.1234577, "mean": 52.1234572},
    "lon": {"min": 5.5, "max": 5.5, "mean": 5.5},
    "ground_speed": {"min": 0.125, "max": 0.125, "mean": 0.125}
  },
  "problems": 3,
  "flags": [
    {"kind": "gap", "start": "2020-01-01T08:00:02.000Z", "end": "2020-01-01T08:00:06.000Z", "first_row": 2, "last_row": 3, "interval_s": 4, "median_interval_s": 1},
    {"kind": "gps", "start": "2020-01-01T08:00:02.000Z", "end": "2020-01-01T08:00:07.000Z", "first_row": 2, "last_row": 4, "reason": "no position", "rows_without_position": 3},
    {"kind": "pause", "start": "2020-01-01T08:00:06.000Z", "end": "2020-01-01T08:00:07.000Z", "first_row": 3, "last_row": 4, "interval_s": 1, "median_interval_s": 1},
    {"kind": "dead-time", "start": "2020-01-01T08:00:07.000Z", "end": "2020-01-01T08:00:07.000Z", "first_row": 4, "last_row": 4, "min_live_fraction": 0.5}
  ]
}
)";
  EXPECT_EQ(quickLookReportText(*look, "survey \"7\""), expected);
  EXPECT_EQ(quickLookProblemCount(*look), 3u);
  // The summary has one line per kind in a fixed kind order, not by time: gps comes last though
  // its flag starts with the gap. A flag on a single row says "row 4" and not "rows".
  EXPECT_EQ(quickLookSummaryLines(*look),
            (std::vector<std::string>{
                "gap: 1 (problem; first 2020-01-01T08:00:02.000Z .. 2020-01-01T08:00:06.000Z, rows 2..3)",
                "pause: 1 (information; first 2020-01-01T08:00:06.000Z .. 2020-01-01T08:00:07.000Z, rows 3..4)",
                "dead-time: 1 (problem; first 2020-01-01T08:00:07.000Z .. 2020-01-01T08:00:07.000Z, row 4)",
                "gps: 1 (problem; first 2020-01-01T08:00:02.000Z .. 2020-01-01T08:00:07.000Z, rows 2..4)"}));
  // A look built from series alone has no spectra, so the summed raw spectrum is empty.
  EXPECT_TRUE(look->summedSpectrum(0, 4).raw.empty());
}

TEST(QuickLookReport, NoRows) {
  const auto look = QuickLook::fromSeries(QuickLookSeries{}, {}, QuickLookOptions{});
  const std::string text = quickLookReportText(*look, "empty");
  // With no rows, the span and stats become empty objects and the flags an empty array, instead of
  // fields being left out.
  EXPECT_NE(text.find("\"rows\": 0,\n  \"span\": {},\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"stats\": {},\n  \"problems\": 0,\n  \"flags\": []\n}\n"), std::string::npos) << text;
}
