#pragma once

// A drawing made into a picture file: PNG through QImage, SVG through Qt
// SVG. The same drawing function paints the window and the files. Files are
// written whole (a temporary renamed over the target when complete).

#include <QByteArray>
#include <QSize>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QPainter;
class QRectF;

namespace klio::plot {

enum class ImageFormat { png, svg };

class PlotImage {
 public:
  using Drawing = std::function<void(QPainter&, const QRectF&)>;

  // The bytes of the picture. Needs a QGuiApplication (GuiSession).
  static QByteArray render(const Drawing& drawing, QSize size, ImageFormat format, const std::string& title = {});
  // Renders and writes the file; false when it could not be written (the
  // target then keeps what it held).
  static bool save(const Drawing& drawing, QSize size, ImageFormat format, const std::string& path,
                   const std::string& title = {});
  // "png" or "svg" (any case) as a format.
  static std::optional<ImageFormat> formatNamed(std::string_view name);
};

}  // namespace klio::plot
