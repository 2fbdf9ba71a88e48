#pragma once

// A widget that paints a plot through a drawing function of the plotting
// layer (the summed spectrum, the track or depth log of the Quick look).

#include <QWidget>
#include <functional>

class QPainter;

namespace klio {

class PlotWidget : public QWidget {
  Q_OBJECT
 public:
  using Drawing = std::function<void(QPainter&, const QRectF&)>;
  explicit PlotWidget(QWidget* parent = nullptr);
  // Empty: the widget shows its background.
  void setDrawing(Drawing drawing);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Drawing drawing_;
};

}  // namespace klio
