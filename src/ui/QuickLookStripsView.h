#pragma once

// The time strips of the Quick look window: the wheel zooms around the time
// under the mouse, dragging pans, and the cursor line follows the mouse.

#include <QWidget>

namespace klio {

namespace plot {
class QuickLookPage;
}

class QuickLookStripsView : public QWidget {
  Q_OBJECT
 public:
  explicit QuickLookStripsView(QWidget* parent = nullptr);

  // page: not owned; null shows nothing.
  void setPage(plot::QuickLookPage* page);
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
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  plot::QuickLookPage* page_ = nullptr;  // not owned
  bool dragging_ = false;
  double dragLastX_ = 0;
};

}  // namespace klio
