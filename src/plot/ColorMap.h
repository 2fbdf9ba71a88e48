#pragma once

// A perceptually ordered colour ramp (dark blue through green to yellow) for
// points coloured by a value.

#include <QColor>

namespace klio::plot {

class ColorMap {
 public:
  // The colour of fraction f in [0, 1] (clamped; NaN gives grey).
  static QColor at(double f);
  // The index of f among `buckets` equal steps of the ramp.
  static int bucket(double f, int buckets);
};

}  // namespace klio::plot
