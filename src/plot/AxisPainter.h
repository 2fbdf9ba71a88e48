#pragma once

// The parts of a plot's frame that every plot draws alike: the box around the
// plot area, the y ticks with their labels right-aligned left of it, and the
// y axis title turned on its side.

#include <QPainter>
#include <QRectF>
#include <string>
#include <vector>

#include "plot/AxisMap.h"
#include "plot/AxisTicks.h"

namespace klio::plot {

struct AxisPainter {
  // The frame of `r` in the frame colour.
  static void frame(QPainter& painter, const QRectF& r);
  // Tick marks left of `r` and their labels in a box `labelWidth` wide that
  // ends 6 pixels left of it.
  static void yTicks(QPainter& painter, const QRectF& r, const AxisMap& yMap, const std::vector<Tick>& ticks,
                     double labelWidth);
  // `title` upright along the left edge at `left`, centred on `r`.
  static void yTitle(QPainter& painter, const QRectF& r, double left, double lineHeight, const std::string& title);
};

}  // namespace klio::plot
