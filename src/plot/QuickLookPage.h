#pragma once

// The quick look drawn: the time strips (count rate, K/U/Th, live-time
// fraction, gain with its tagged rows, then speed and height or depth and
// logging speed) over one time axis with the flags shaded, the summed
// spectrum (log counts) and the track (longitude/latitude coloured by count
// rate) or the depth log. The window and the picture files draw through this
// one class; the window changes its visible range and cursor.

#include <QColor>
#include <QRectF>
#include <cstddef>
#include <string>
#include <utility>

#include "plot/PlotImage.h"
#include "plot/TimeStrips.h"
#include "plot/XYPlot.h"
#include "quicklook/QuickLookFlag.h"
#include "quicklook/QuickLookSpectrum.h"

class QPainter;

namespace klio {
class QuickLook;
}

namespace klio::plot {

class QuickLookPage {
 public:
  // look: not owned, outlives the page.
  QuickLookPage(const QuickLook& look, std::string title);

  const QuickLook& look() const { return look_; }
  TimeStrips& strips() { return strips_; }
  const TimeStrips& strips() const { return strips_; }

  // The time range shown; the track or depth log highlights its rows.
  void setVisibleRange(double start, double end);
  void showAll();
  // The rows of the visible range, [first, last] (first > last: none).
  std::pair<std::size_t, std::size_t> visibleRows() const;
  // The summed spectrum shown (the page's own: of all rows).
  void setSpectrum(const QuickLookSpectrum& spectrum, const std::string& caption);
  // Zooms to a flag's rows with a margin of a quarter of its span each side.
  void zoomToFlag(const QuickLookFlag& flag);

  // The whole page: title, strips on the left, spectrum and map on the right.
  void draw(QPainter& painter, const QRectF& area) const;
  void drawStrips(QPainter& painter, const QRectF& area) const { strips_.draw(painter, area); }
  void drawSpectrum(QPainter& painter, const QRectF& area) const { spectrum_.draw(painter, area); }
  void drawMap(QPainter& painter, const QRectF& area) const { map_.draw(painter, area); }
  // The track or depth log with the visible range highlighted, as drawMap()
  // draws it (the window copies it to draw it in the background).
  const XYPlot& map() const { return map_; }
  // True when the map is a depth log rather than a track.
  bool depthLog() const { return depthLog_; }

  // The shading of a flag kind in the strips.
  static QColor flagColor(QuickLookFlagKind kind);
  // "gap 08:12:00 - 08:12:40, rows 120-121" for the lists.
  static std::string flagText(const QuickLookFlag& flag);

  // The page of a quick look as a picture (1600 x 1200), with the summed
  // spectrum of all rows. False when the file could not be written.
  static bool render(const QuickLook& look, const std::string& path, ImageFormat format, const std::string& title = {});
  static constexpr int kWidth = 1600;
  static constexpr int kHeight = 1200;

 private:
  void buildStrips();
  void buildMap();

  const QuickLook& look_;
  std::string title_;
  TimeStrips strips_;
  XYPlot spectrum_;
  XYPlot map_;
  bool depthLog_ = false;
};

}  // namespace klio::plot

namespace klio {

// Draws the page of a quick look (1600 x 1200) into path, as PNG or SVG by its
// extension (".svg": SVG, otherwise PNG). Throws klio::Error "Writing to file
// " + path + " failed." when the file cannot be written; an older file of
// that name is then left as it was.
void renderQuickLookPage(const QuickLook& look, const std::string& title, const std::string& path);

}  // namespace klio
