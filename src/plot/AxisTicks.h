#pragma once

// Tick marks and their labels for the axes of the plots: plain numbers on a
// linear scale (steps of 1, 2 or 5 times a power of ten), decades on a
// logarithmic scale, and UTC clock times on a time axis (seconds since
// 1970-01-01 UTC), with a step chosen from the steps people read on a clock
// (1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, days).

#include <string>
#include <vector>

namespace klio::plot {

struct Tick {
  double value = 0;
  std::string label;
};

class AxisTicks {
 public:
  // Ticks inside [low, high] at a step that gives at most maxTicks of them
  // (and at least two where the range allows).
  static std::vector<Tick> linear(double low, double high, int maxTicks = 8);
  // Decades (1, 10, 100, ...) inside [low, high] for low > 0; every n-th
  // decade when there are more than maxTicks; 2 and 5 between the decades
  // when the range spans less than one decade.
  static std::vector<Tick> logarithmic(double low, double high, int maxTicks = 8);
  // Clock times inside [start, end] (seconds since 1970-01-01 UTC):
  // "hh:mm:ss" below a minute's step, "hh:mm" below a day's, "MM-DD" from a
  // day on; a tick at midnight within a day's ticks shows its date ("MM-DD").
  static std::vector<Tick> time(double start, double end, int maxTicks = 8);
  // The step time() chooses for a range, in seconds.
  static double timeStep(double span, int maxTicks);
  // "YYYY-MM-DD hh:mm:ss" (UTC) of a time in seconds since 1970-01-01.
  static std::string utcText(double seconds);
  // A number as a linear axis labels it for a given step.
  static std::string numberLabel(double value, double step);
};

}  // namespace klio::plot
