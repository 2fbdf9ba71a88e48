/*
 * Finds the quick look's flags in a series of rows and the logger's stop markers.
 * findQuickLookFlags runs one detector per kind, each appending flags that carry their first and
 * last rows, times and the values that raised them. The list is then sorted by kind and first row
 * so that mergeTouching can join touching flags of one kind, and sorted again by first row. An
 * empty optional column (gain, lat/lon, satellites, dop, groundSpeed) switches the checks that
 * need it off.
 */
#include "quicklook/QuickLookFlags.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace klio {

namespace {

// Takes a copy so nth_element can reorder it; NaN when empty. For an even count, mid is the upper
// middle and the largest value before it is the lower middle: {4,1,3,2} gives 3 and 2, so the
// median is 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  if (values.size() % 2 == 1) return *mid;
  const double upper = *mid;
  const double lower = *std::max_element(values.begin(), mid);
  return (lower + upper) / 2.0;
}

// first and last must be valid rows; start and end are their times.
QuickLookFlag makeFlag(QuickLookFlagKind kind, const QuickLookSeries& s, std::size_t first, std::size_t last) {
  QuickLookFlag f;
  f.kind = kind;
  f.firstRow = first;
  f.lastRow = last;
  f.start = s.time[first];
  f.end = s.time[last];
  return f;
}

// Calls flag(first, last) for every run of consecutive rows for which `in` holds.
template <class In, class Flag>
void runsOf(std::size_t rows, In in, Flag flag) {
  // Each run is reported with inclusive bounds, and a run still open at the end is closed there:
  // with `in` true at rows 2, 3 and 5 of 6, flag(2,3) and then flag(5,5) are called.
  std::size_t r = 0;
  while (r < rows) {
    if (!in(r)) {
      ++r;
      continue;
    }
    const std::size_t first = r;
    while (r < rows && in(r)) ++r;
    flag(first, r - 1);
  }
}

// Needs two rows. The gap limit is the larger of gapFactor times the median interval and
// gapMinSeconds: with a median of 1 s, a factor of 5 and a minimum of 3 s, the limit is 5 s. Each
// flag spans the pair r..r+1. The iterator only moves forward, so pauses must be in time order.
void gapsAndPauses(const QuickLookSeries& s, const std::vector<double>& pauses, const QuickLookOptions& o,
                   std::vector<QuickLookFlag>& out) {
  const std::size_t rows = s.rows();
  if (rows < 2) return;
  std::vector<double> intervals(rows - 1);
  for (std::size_t r = 0; r + 1 < rows; ++r) intervals[r] = s.time[r + 1] - s.time[r];
  const double typical = median(intervals);
  const double limit = std::max(o.gapFactor * typical, o.gapMinSeconds);
  auto pause = pauses.begin();
  for (std::size_t r = 0; r + 1 < rows; ++r) {
    // The stop markers at or after this row and before the next one.
    while (pause != pauses.end() && *pause < s.time[r]) ++pause;
    // A stop marker in [time[r], time[r+1]) makes the pair a pause whatever its length.
    const bool paused = pause != pauses.end() && *pause < s.time[r + 1];
    // Written as !(interval > limit) so that a NaN interval is never a gap.
    if (!paused && !(intervals[r] > limit)) continue;
    QuickLookFlag f = makeFlag(paused ? QuickLookFlagKind::pause : QuickLookFlagKind::gap, s, r, r + 1);
    f.values = {{"interval_s", intervals[r]}, {"median_interval_s", typical}};
    out.push_back(std::move(f));
  }
}

// A NaN live fraction fails the comparison and so never joins a run; each flag records the run's
// lowest fraction.
void deadTime(const QuickLookSeries& s, const QuickLookOptions& o, std::vector<QuickLookFlag>& out) {
  const auto& v = s.liveFraction;
  runsOf(
      v.size(), [&](std::size_t r) { return v[r] < o.minLiveFraction; },
      [&](std::size_t first, std::size_t last) {
        QuickLookFlag f = makeFlag(QuickLookFlagKind::deadTime, s, first, last);
        f.values = {{"min_live_fraction", *std::min_element(v.begin() + first, v.begin() + last + 1)}};
        out.push_back(std::move(f));
      });
}

void gain(const QuickLookSeries& s, const QuickLookOptions& o, std::vector<QuickLookFlag>& out) {
  const auto& g = s.gain;
  if (g.empty()) return;
  const std::size_t rows = g.size();
  std::vector<QuickLookFlag> found;
  runsOf(
      rows, [&](std::size_t r) { return s.gainTagged[r] != 0; },
      [&](std::size_t first, std::size_t last) {
        QuickLookFlag f = makeFlag(QuickLookFlagKind::gain, s, first, last);
        f.reason = "stabilization failed";
        f.values = {{"gain", g[first]}};
        found.push_back(std::move(f));
      });
  // The groups: runs of one gain. A group whose gain stepped from the one before.
  std::size_t start = 0;
  // r runs up to rows so that the last group is closed as well; the group at row 0 has nothing
  // before it and is never a step.
  for (std::size_t r = 1; r <= rows; ++r) {
    if (r < rows && g[r] == g[start]) continue;
    if (start > 0) {
      const double before = g[start - 1];
      const double step = std::fabs(g[start] - before) / std::fabs(before);
      if (step > o.maxGainStep) {
        QuickLookFlag f = makeFlag(QuickLookFlagKind::gain, s, start, r - 1);
        f.reason = "step";
        f.values = {{"gain_before", before}, {"gain", g[start]}, {"step", step}};
        found.push_back(std::move(f));
      }
    }
    start = r;
  }
  // Interleaves the tagged-run flags and the step flags by first row.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.firstRow < b.firstRow; });
  out.insert(out.end(), found.begin(), found.end());
}

// Uses a robust centre and spread: the median m of the finite rates and 1.4826 times their median
// absolute deviation. For rates near 100 with a deviation of 1 and countRateDeviations 5, the
// limit is about 7.4, so a row at 120 deviates. When most rates are equal, sd is 0 and any
// differing finite rate deviates.
void countRate(const QuickLookSeries& s, const QuickLookOptions& o, std::vector<QuickLookFlag>& out) {
  const auto& v = s.countRate;
  std::vector<double> finite;
  finite.reserve(v.size());
  for (double x : v)
    if (std::isfinite(x)) finite.push_back(x);
  if (finite.empty()) return;
  const double m = median(finite);
  for (double& x : finite) x = std::fabs(x - m);
  const double sd = 1.4826 * median(std::move(finite));
  const double limit = o.countRateDeviations * sd;
  runsOf(
      v.size(), [&](std::size_t r) { return std::fabs(v[r] - m) > limit; },
      [&](std::size_t first, std::size_t last) {
        // Runs shorter than countRateMinRows (at least 1) are dropped.
        if (last - first + 1 < static_cast<std::size_t>(std::max(o.countRateMinRows, 1))) return;
        QuickLookFlag f = makeFlag(QuickLookFlagKind::countRate, s, first, last);
        // Reports the rate of the run that lies farthest from the median.
        double extreme = v[first];
        for (std::size_t r = first; r <= last; ++r)
          if (std::fabs(v[r] - m) > std::fabs(extreme - m)) extreme = v[r];
        f.values = {{"count_rate", extreme}, {"median", m}, {"robust_sd", sd}};
        out.push_back(std::move(f));
      });
}

// Needs latitude and longitude. A row fails when it has no finite position, too few satellites,
// too high a dilution or too high a ground speed. Each run of failing rows becomes one flag, whose
// reasons appear in that fixed order, each listed only when some row of the run showed it.
void gps(const QuickLookSeries& s, const QuickLookOptions& o, std::vector<QuickLookFlag>& out) {
  if (s.lat.empty() || s.lon.empty()) return;
  auto noPosition = [&](std::size_t r) { return !std::isfinite(s.lat[r]) || !std::isfinite(s.lon[r]); };
  auto fewSatellites = [&](std::size_t r) { return !s.satellites.empty() && s.satellites[r] < o.minSatellites; };
  auto highDop = [&](std::size_t r) { return !s.dop.empty() && s.dop[r] > o.maxDop; };
  auto jump = [&](std::size_t r) { return !s.groundSpeed.empty() && s.groundSpeed[r] > o.maxGroundSpeed; };
  runsOf(
      s.rows(), [&](std::size_t r) { return noPosition(r) || fewSatellites(r) || highDop(r) || jump(r); },
      [&](std::size_t first, std::size_t last) {
        QuickLookFlag f = makeFlag(QuickLookFlagKind::gps, s, first, last);
        std::size_t missing = 0;
        double minSat = NAN, maxDop = NAN, maxSpeed = NAN;
        for (std::size_t r = first; r <= last; ++r) {
          if (noPosition(r)) ++missing;
          if (fewSatellites(r)) minSat = std::isnan(minSat) ? s.satellites[r] : std::min(minSat, s.satellites[r]);
          if (highDop(r)) maxDop = std::isnan(maxDop) ? s.dop[r] : std::max(maxDop, s.dop[r]);
          if (jump(r)) maxSpeed = std::isnan(maxSpeed) ? s.groundSpeed[r] : std::max(maxSpeed, s.groundSpeed[r]);
        }
        auto add = [&f](const char* reason, const char* name, double value) {
          f.reason += (f.reason.empty() ? "" : ", ") + std::string(reason);
          f.values.emplace_back(name, value);
        };
        if (missing > 0) add("no position", "rows_without_position", static_cast<double>(missing));
        if (!std::isnan(minSat)) add("satellites", "min_satellites", minSat);
        if (!std::isnan(maxDop)) add("dilution", "max_dop", maxDop);
        if (!std::isnan(maxSpeed)) add("jump", "max_ground_speed", maxSpeed);
        out.push_back(std::move(f));
      });
}

// Splits the depths into down and up sections at the probe's turns; non-finite depths are skipped.
// The direction is set once the depth is depthReversalMetres away from the first finite value. A
// turn is found when the depth comes back that far from the extreme. With a 1 m threshold, depths
// 0, 5, 10, 9.5, 8.8 close a down section at the row of 10, and the up section starts at that same
// row.
void depth(const QuickLookSeries& s, const QuickLookOptions& o, std::vector<QuickLookFlag>& out) {
  const auto& d = s.depth;
  struct Section {
    std::size_t first, last;
    int direction;
  };
  std::vector<Section> sections;
  std::size_t start = 0;
  bool started = false;
  int direction = 0;  // +1 deeper, -1 up, 0 not yet known
  double origin = 0.0;
  double extreme = 0.0;
  std::size_t extremeRow = 0;
  for (std::size_t r = 0; r < d.size(); ++r) {
    if (!std::isfinite(d[r])) continue;
    if (!started) {
      started = true;
      start = extremeRow = r;
      origin = extreme = d[r];
      continue;
    }
    if (direction == 0) {
      if (std::fabs(d[r] - origin) >= o.depthReversalMetres) direction = d[r] > origin ? 1 : -1;
      extreme = d[r];
      extremeRow = r;
      continue;
    }
    if ((d[r] - extreme) * direction >= 0.0) {
      extreme = d[r];
      extremeRow = r;
    } else if ((extreme - d[r]) * direction >= o.depthReversalMetres) {
      // The probe turned at the extreme.
      sections.push_back({start, extremeRow, direction});
      start = extremeRow;
      direction = -direction;
      extreme = d[r];
      extremeRow = r;
    }
  }
  // Without a single turn, no depth flags are made.
  if (sections.empty()) return;
  // The last section ends at the last finite depth.
  std::size_t last = d.size() - 1;
  while (last > start && !std::isfinite(d[last])) --last;
  sections.push_back({start, last, direction});
  for (const Section& sec : sections) {
    QuickLookFlag f = makeFlag(QuickLookFlagKind::depth, s, sec.first, sec.last);
    f.reason = sec.direction > 0 ? "down" : "up";
    const double seconds = s.time[sec.last] - s.time[sec.first];
    f.values = {{"from_m", d[sec.first]},
                {"to_m", d[sec.last]},
                {"mean_speed_m_s", seconds > 0.0 ? (d[sec.last] - d[sec.first]) / seconds : 0.0}};
    out.push_back(std::move(f));
  }
}

// Position in kQuickLookFlagKinds, or the number of kinds for a kind not listed there.
int kindOrder(QuickLookFlagKind kind) {
  int i = 0;
  for (QuickLookFlagKind k : kQuickLookFlagKinds) {
    if (k == kind) return i;
    ++i;
  }
  return i;
}

// Flags of one kind that touch or overlap become one (the first one's values
// and reason; each value name's largest value for the steps of the gain).
void mergeTouching(std::vector<QuickLookFlag>& flags) {
  std::vector<QuickLookFlag> merged;
  for (QuickLookFlag& f : flags) {
    if (!merged.empty() && merged.back().kind == f.kind && f.kind != QuickLookFlagKind::depth &&
        f.kind != QuickLookFlagKind::pause && f.kind != QuickLookFlagKind::gap &&
        f.firstRow <= merged.back().lastRow + 1) {
      QuickLookFlag& m = merged.back();
      if (f.lastRow > m.lastRow) {
        m.lastRow = f.lastRow;
        m.end = f.end;
      }
      if (f.reason != m.reason && m.reason.find(f.reason) == std::string::npos)
        m.reason += (m.reason.empty() ? "" : ", ") + f.reason;
      continue;
    }
    merged.push_back(std::move(f));
  }
  flags = std::move(merged);
}

}  // namespace

std::vector<QuickLookFlag> findQuickLookFlags(const QuickLookSeries& series, const std::vector<double>& pauses,
                                              const QuickLookOptions& options) {
  std::vector<QuickLookFlag> flags;
  // An empty series yields no flags.
  if (series.rows() == 0) return flags;
  gapsAndPauses(series, pauses, options, flags);
  deadTime(series, options, flags);
  gain(series, options, flags);
  countRate(series, options, flags);
  gps(series, options, flags);
  depth(series, options, flags);
  // The kind-then-row order puts the flags mergeTouching may join next to each other.
  std::stable_sort(flags.begin(), flags.end(), [](const QuickLookFlag& a, const QuickLookFlag& b) {
    if (kindOrder(a.kind) != kindOrder(b.kind)) return kindOrder(a.kind) < kindOrder(b.kind);
    return a.firstRow < b.firstRow;
  });
  mergeTouching(flags);
  // Final order: first row, then kind order for flags that start on the same row.
  std::stable_sort(flags.begin(), flags.end(), [](const QuickLookFlag& a, const QuickLookFlag& b) {
    if (a.firstRow != b.firstRow) return a.firstRow < b.firstRow;
    return kindOrder(a.kind) < kindOrder(b.kind);
  });
  return flags;
}

}  // namespace klio
