#pragma once

// A plot of y against x with an axis of its own each (linear or
// logarithmic, either inverted): the summed spectrum, the track, the depth
// log. Series whose x ascends are reduced per pixel column.

#include <QRectF>
#include <string>
#include <vector>

#include "plot/PlotModel.h"

class QPainter;

namespace klio::plot {

class XYPlot {
 public:
  std::string title;
  Axis x;
  Axis y;
  std::vector<Series> series;
  // x ascends in every series (a spectrum): min/max per pixel column.
  bool xSorted = false;
  // Keep one unit of x as long as one of y on the page (a track in metres or
  // degrees scaled by yAspect); 0: fill the area.
  double aspect = 0;
  // Spans shaded across the y extent (x ranges), or across the x extent
  // when spansOnY (depth sections on a depth axis).
  std::vector<Span> spans;
  bool spansOnY = false;
  // A line under the title, such as the colour map's meaning.
  std::string note;

  void draw(QPainter& painter, const QRectF& area) const;
};

}  // namespace klio::plot
