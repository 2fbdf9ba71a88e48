#pragma once

// The time strips of the Quick look window: the wheel zooms around the time
// under the mouse, dragging pans, and the cursor line follows the mouse.
// The strips' data (series reduced per pixel column, axes, flags) are drawn
// in the background for each visible range; the cursor line and the legends
// with its values are painted over them on the window's thread.

#include <memory>

#include "ui/PlotWidget.h"

namespace klio {

namespace plot {
class QuickLookPage;
}

class QuickLookStripsView : public PlotWidget {
  Q_OBJECT
 public:
  explicit QuickLookStripsView(QWidget* parent = nullptr);

  // Null shows nothing. The page's strips and spans must not change while
  // it is shown (its visible range and cursor may).
  void setPage(std::shared_ptr<plot::QuickLookPage> page);
  // Draws the data again after the page's visible range was changed.
  void redrawData();
  // Zooms by `factor` (below 1: in) around the time at pixel x; never
  // below a second or beyond ten times the whole campaign.
  void zoomAt(double factor, double pixelX);
  // Moves the visible range by dx pixels (positive: to earlier times).
  void panPixels(double dx);
  // Puts the cursor at a time (NaN: none).
  void setCursorTime(double time);
  double pixelOfTime(double time) const;
  double timeOfPixel(double pixelX) const;

 signals:
  void rangeChanged();
  void cursorMoved(double time);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<plot::QuickLookPage> page_;
  bool dragging_ = false;
  double dragLastX_ = 0;
};

}  // namespace klio
