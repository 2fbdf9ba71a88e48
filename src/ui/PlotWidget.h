#pragma once

// A widget that paints a plot through a drawing function of the plotting
// layer (the summed spectrum, the track or depth log of the Quick look).
// A drawing of many points can be drawn in the background instead: on a
// worker thread into an image of the widget's size, shown once it is ready,
// so that the window's thread never waits for it.

#include <QImage>
#include <QWidget>
#include <functional>
#include <thread>

class QPainter;

namespace klio {

class PlotWidget : public QWidget {
  Q_OBJECT
 public:
  using Drawing = std::function<void(QPainter&, const QRectF&)>;
  explicit PlotWidget(QWidget* parent = nullptr);
  // Waits for a drawing in the background to end.
  ~PlotWidget() override;
  // Drawn on the window's thread at every paint. Empty: the widget shows
  // its background.
  void setDrawing(Drawing drawing);
  // Drawn on a worker thread (again when the widget's size changes); the
  // drawing must own or share whatever it reads, since the window goes on
  // meanwhile. The newest drawing wins: one is drawn at a time, and one
  // given meanwhile waits for it, replacing any other that waited. The image
  // shown until then is the last one, stretched to the widget's size.
  void setDrawingInBackground(Drawing drawing);
  // Drawn on the window's thread over the image at every paint (a cursor);
  // empty: none.
  void setOverlay(Drawing overlay);
  // True while a drawing in the background is being made or waits.
  bool busy() const { return running_ || waiting_; }

 signals:
  // A drawing made in the background is shown.
  void imageShown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void startBackground();
  void showImage(const QImage& image);

  Drawing drawing_;
  Drawing overlay_;
  Drawing background_;  // the newest drawing in the background
  QImage image_;        // its latest image
  std::thread worker_;
  bool running_ = false;
  bool waiting_ = false;
};

}  // namespace klio
