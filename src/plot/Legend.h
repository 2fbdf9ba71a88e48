#pragma once

// The legend of a plot: a swatch and the name of each series (with its value
// at the cursor, when given), in a row along the top-left of the plot area.

#include <QRectF>
#include <string>
#include <vector>

#include "plot/PlotModel.h"

class QPainter;

namespace klio::plot {

class Legend {
 public:
  struct Entry {
    std::string text;
    QColor color;
  };
  static void draw(QPainter& painter, const QRectF& plotArea, const std::vector<Entry>& entries);
};

}  // namespace klio::plot
