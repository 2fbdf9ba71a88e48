#pragma once

// The quick look's values per spectrum row (the rows of the CSV and LVB
// outputs, 0-based). Every vector has one value per row; a quantity the
// campaign does not hold has an empty vector, and a row without a value of a
// quantity the campaign holds has NaN there.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace klio {

struct QuickLookSeries {
  // Seconds since 1970-01-01 00:00 UTC, to the millisecond.
  std::vector<double> time;
  // Counts of all channels per second of live time.
  std::vector<double> countRate;
  // Counts per live second in the energy windows (QuickLook::kWindows) at the
  // row's gain; empty without a calibration.
  std::vector<double> k40;
  std::vector<double> u238;
  std::vector<double> th232;
  std::vector<double> cs137;
  // Live time / real time.
  std::vector<double> liveFraction;
  // The row's gain ("Stab", per channel of the 512-channel spectrum) and 1
  // where its stabilization failed (the rows tagged with reason 4); empty
  // without a calibration.
  std::vector<double> gain;
  std::vector<std::uint8_t> gainTagged;
  // Position: degrees, metres; ground speed in m/s from the previous row's
  // position (NaN on the first row and next to a row without a position).
  std::vector<double> lat;
  std::vector<double> lon;
  std::vector<double> height;
  std::vector<double> groundSpeed;
  std::vector<double> satellites;
  std::vector<double> dop;
  // Depth in metres and the logging speed in m/s from the previous row's
  // depth (positive going deeper).
  std::vector<double> depth;
  std::vector<double> loggingSpeed;

  std::size_t rows() const { return time.size(); }

  // The value series by the names of the report ("count_rate", "k40", ...),
  // in report order, the empty ones included.
  std::vector<std::pair<std::string_view, const std::vector<double>*>> named() const {
    return {{"count_rate", &countRate},
            {"k40", &k40},
            {"u238", &u238},
            {"th232", &th232},
            {"cs137", &cs137},
            {"live_fraction", &liveFraction},
            {"gain", &gain},
            {"lat", &lat},
            {"lon", &lon},
            {"height", &height},
            {"ground_speed", &groundSpeed},
            {"satellites", &satellites},
            {"dop", &dop},
            {"depth", &depth},
            {"logging_speed", &loggingSpeed}};
  }
};

}  // namespace klio
