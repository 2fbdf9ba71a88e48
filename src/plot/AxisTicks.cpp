/*
 * Computes axis ticks: linear and time ticks are the whole multiples of a step from niceStep or
 * timeStep that lie in the range, labelled by numberLabel or strftime in UTC, while logarithmic
 * ticks are decades or their 1, 2 and 5 multiples. The small 1e-9 tolerances let a range end that
 * lies on a multiple despite rounding still get its tick.
 */
#include "plot/AxisTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace klio::plot {

namespace {

// 1, 2 or 5 times a power of ten: the smallest such step giving at most
// maxTicks ticks over span.
double niceStep(double span, int maxTicks) {
  // maxTicks ticks make maxTicks - 1 intervals; e.g. span 10 with 8 ticks gives rough 1.43, power
  // 1, step 2, hence ticks 0, 2, ..., 10 (six).
  const double rough = span / std::max(1, maxTicks - 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= rough * (1 - 1e-9)) return m * power;
  }
  return 10 * power;
}

std::tm utcParts(double seconds) {
  const auto whole = static_cast<std::time_t>(std::floor(seconds));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  return parts;
}

std::string format(const char* pattern, const std::tm& parts) {
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, n);
}

}  // namespace

std::string AxisTicks::numberLabel(double value, double step) {
  if (!std::isfinite(value)) return "-";
  // Without a usable step the value gets four significant digits.
  if (!(step > 0) || !std::isfinite(step)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
  }
  if (std::abs(value) < step * 1e-6) value = 0;  // no "-0" or "1e-17"
  const double magnitude = std::max(std::abs(value), step);
  if (magnitude >= 1e6 || magnitude < 1e-4) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
  }
  // Decimals follow the step: 0.05 gives two, 10 gives none.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::vector<Tick> AxisTicks::linear(double low, double high, int maxTicks) {
  std::vector<Tick> ticks;
  if (!std::isfinite(low) || !std::isfinite(high) || high < low) return ticks;
  if (high == low) {
    // A single value is labelled as if its magnitude, at least 1, were the step, so 3 gives "3".
    ticks.push_back({low, numberLabel(low, std::max(std::abs(low), 1.0))});
    return ticks;
  }
  const double step = niceStep(high - low, maxTicks);
  const double first = std::ceil(low / step - 1e-9);
  const double last = std::floor(high / step + 1e-9);
  for (double k = first; k <= last; ++k) {
    const double v = k * step;
    ticks.push_back({v, numberLabel(v, step)});
  }
  return ticks;
}

std::vector<Tick> AxisTicks::logarithmic(double low, double high, int maxTicks) {
  std::vector<Tick> ticks;
  if (!(low > 0) || !std::isfinite(high) || high < low) return ticks;
  const int firstDecade = static_cast<int>(std::ceil(std::log10(low) - 1e-9));
  const int lastDecade = static_cast<int>(std::floor(std::log10(high) + 1e-9));
  auto label = [](int decade, double mantissa) {
    const double v = mantissa * std::pow(10.0, decade);
    char text[32];
    // Decades -3 to 5 are written as plain decimals (2 in decade -3 as "0.002"), others in
    // exponent form such as "5e7".
    if (decade >= -3 && decade <= 5) {
      std::snprintf(text, sizeof text, "%.*f", std::max(0, -decade), v);
    } else {
      std::snprintf(text, sizeof text, "%ge%d", mantissa, decade);
    }
    return std::string(text);
  };
  const int decades = lastDecade - firstDecade + 1;
  if (decades >= 2) {
    // The stride is decades / maxTicks rounded up: 20 decades with 8 ticks keep every third.
    const int every = std::max(1, (decades + maxTicks - 1) / std::max(1, maxTicks));
    // Keep the decades that are multiples of the stride, so zooming does
    // not make the ticks jump between odd and even powers.
    int start = firstDecade;
    while (((start % every) + every) % every != 0) ++start;
    for (int d = start; d <= lastDecade; d += every) ticks.push_back({std::pow(10.0, d), label(d, 1)});
    return ticks;
  }
  // Less than two decades: 1, 2 and 5 of each decade around the range.
  for (int d = firstDecade - 1; d <= lastDecade; ++d) {
    // Starting one decade below the first whole power catches 2 and 5 under it: [3, 40] gives 5,
    // 10 and 20.
    for (double m : {1.0, 2.0, 5.0}) {
      const double v = m * std::pow(10.0, d);
      if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) ticks.push_back({v, label(d, m)});
    }
  }
  return ticks;
}

double AxisTicks::timeStep(double span, int maxTicks) {
  static constexpr double kSteps[] = {1,    2,    5,    10,    15,    30,    60,    120,    300,    600,   900,
                                      1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 432000, 604800};
  const double rough = span / std::max(1, maxTicks - 1);
  // Below one second per interval the step is a plain 1, 2 or 5 multiple of a power of ten.
  if (rough < 1) return niceStep(span, maxTicks);
  for (double s : kSteps) {
    if (s >= rough * (1 - 1e-9)) return s;
  }
  // Beyond a week: whole multiples of a week.
  return 604800 * std::ceil(rough / 604800);
}

std::vector<Tick> AxisTicks::time(double start, double end, int maxTicks) {
  std::vector<Tick> ticks;
  if (!std::isfinite(start) || !std::isfinite(end) || end < start) return ticks;
  if (end == start) {
    ticks.push_back({start, format("%H:%M:%S", utcParts(start))});
    return ticks;
  }
  const double step = timeStep(end - start, maxTicks);
  // Steps of whole seconds align to UTC midnight (all divide a day or are
  // whole days), so "08:15" ticks fall on quarter hours.
  const double first = std::ceil(start / step - 1e-9);
  const double last = std::floor(end / step + 1e-9);
  for (double k = first; k <= last; ++k) {
    const double v = k * step;
    const std::tm parts = utcParts(v);
    std::string label;
    if (step < 1) {
      char text[48];
      const double fraction = v - std::floor(v);
      const int decimals = std::max(1, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
      // Sub-second ticks show seconds with a fraction, zero-padded to decimals + 3 characters:
      // step 0.1 gives "08:15:07.3".
      std::snprintf(text, sizeof text, "%s%0*.*f", format("%H:%M:", parts).c_str(), decimals + 3, decimals,
                    parts.tm_sec + fraction);
      label = text;
    } else if (step >= 86400) {
      label = format("%m-%d", parts);
    } else if (parts.tm_hour == 0 && parts.tm_min == 0 && parts.tm_sec == 0) {
      label = format("%m-%d", parts);
    } else if (step < 60) {
      label = format("%H:%M:%S", parts);
    } else {
      label = format("%H:%M", parts);
    }
    ticks.push_back({v, label});
  }
  return ticks;
}

std::string AxisTicks::utcText(double seconds) {
  // A non-finite time gives an empty text.
  if (!std::isfinite(seconds)) return "";
  return format("%Y-%m-%d %H:%M:%S", utcParts(seconds));
}

}  // namespace klio::plot
