#pragma once

// One finding of the quick look: what kind, when (the times of its first and
// last row) and which rows, with the values that raised it.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klio {

enum class QuickLookFlagKind { gap, pause, deadTime, gain, countRate, gps, depth };

struct QuickLookFlag {
  QuickLookFlagKind kind = QuickLookFlagKind::gap;
  // Seconds since 1970-01-01 00:00 UTC of the first and the last row.
  double start = 0.0;
  double end = 0.0;
  // 0-based rows, as in the CSV.
  std::size_t firstRow = 0;
  std::size_t lastRow = 0;
  // The values that raised the flag, by name ("interval_s", "min_live_fraction", ...).
  std::vector<std::pair<std::string, double>> values;
  // Why, where a kind has several reasons ("no position, satellites"), else empty.
  std::string reason;

  // "pause" and "depth" are information; the other kinds are problems.
  bool isProblem() const { return kind != QuickLookFlagKind::pause && kind != QuickLookFlagKind::depth; }
};

// "gap", "pause", "dead-time", "gain", "count-rate", "gps", "depth".
inline std::string_view quickLookFlagKindName(QuickLookFlagKind kind) {
  switch (kind) {
    case QuickLookFlagKind::gap:
      return "gap";
    case QuickLookFlagKind::pause:
      return "pause";
    case QuickLookFlagKind::deadTime:
      return "dead-time";
    case QuickLookFlagKind::gain:
      return "gain";
    case QuickLookFlagKind::countRate:
      return "count-rate";
    case QuickLookFlagKind::gps:
      return "gps";
    case QuickLookFlagKind::depth:
      return "depth";
  }
  return "gap";
}

// Every kind, in report order.
inline constexpr QuickLookFlagKind kQuickLookFlagKinds[] = {
    QuickLookFlagKind::gap,       QuickLookFlagKind::pause, QuickLookFlagKind::deadTime, QuickLookFlagKind::gain,
    QuickLookFlagKind::countRate, QuickLookFlagKind::gps,   QuickLookFlagKind::depth};

}  // namespace klio
