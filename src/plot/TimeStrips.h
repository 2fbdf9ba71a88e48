#pragma once

// Strips stacked over one shared time axis (seconds since 1970-01-01 UTC,
// labelled as UTC clock times), each with its own y axis, the shaded spans
// (flags, pauses) across all of them, a legend per strip and an optional
// cursor line with the values at that moment.

#include <QRectF>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "plot/PlotModel.h"

class QPainter;

namespace klio::plot {

class TimeStrips {
 public:
  std::vector<Strip> strips;
  std::vector<Span> spans;
  // The visible time range.
  double start = 0;
  double end = 1;
  // The cursor's time; NaN: none.
  double cursor = std::numeric_limits<double>::quiet_NaN();

  // The first and the last time of all series (NaN, NaN when empty).
  std::pair<double, double> dataRange() const;
  // Shows the whole of dataRange().
  void showAll();

  // What draw() paints: everything, or the two layers of a window that keeps
  // the first as an image while the cursor moves: the data (frames, grid,
  // spans, series, axes) and the overlay over it (the cursor line and the
  // legends with the values at the cursor).
  enum class Layer { all, data, overlay };
  void draw(QPainter& painter, const QRectF& area, Layer layer = Layer::all) const;
  // The data layer of the time range [from, to] (whatever start and end
  // say), for a copy drawn on another thread while the window zooms on.
  void drawData(QPainter& painter, const QRectF& area, double from, double to) const;

  // Geometry within the area given to draw(): the x extent of the plots,
  // strip i's plot rectangle, and time <-> pixel.
  QRectF plotArea(const QRectF& area) const;
  QRectF stripRect(const QRectF& area, std::size_t strip) const;
  double timeAt(const QRectF& area, double pixelX) const;
  double pixelAt(const QRectF& area, double time) const;

  // The value of every series at time t: its last row at or before t (the
  // first row when t lies before all of them); NaN where the series has no
  // value there.
  struct CursorValue {
    std::size_t strip = 0;
    std::string series;
    std::size_t row = 0;
    double value = std::numeric_limits<double>::quiet_NaN();
  };
  std::vector<CursorValue> valuesAt(double t) const;

  // Zooms by `factor` (< 1 in) around time `anchor`, keeping it in place;
  // never narrower than minimumSpan seconds.
  void zoom(double factor, double anchor, double minimumSpan = 1);
  // Moves the visible range by `seconds`.
  void pan(double seconds);

 private:
  static constexpr double kLeftMargin = 78;
  static constexpr double kRightMargin = 26;
  static constexpr double kBottomMargin = 40;
  static constexpr double kTopMargin = 10;
  static constexpr double kGap = 8;
};

}  // namespace klio::plot
