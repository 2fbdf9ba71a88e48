/*
 * Renders a drawing callback into the bytes of a PNG or SVG picture and writes them out whole
 * through SafeOutputFile. formatNamed maps a name to the format. The PNG is filled white before
 * the drawing runs, while the SVG gets only what the drawing paints.
 */
#include "plot/PlotImage.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "platform/AsciiCase.h"
#include "platform/SafeOutputFile.h"

namespace klio::plot {

QByteArray PlotImage::render(const Drawing& drawing, QSize size, ImageFormat format, const std::string& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QRectF area(0, 0, size.width(), size.height());
  if (format == ImageFormat::png) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      drawing(painter, area);
    }
    image.save(&buffer, "PNG");
  } else {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(area);
    generator.setTitle(QString::fromStdString(title));
    {
      QPainter painter(&generator);
      drawing(painter, area);
    }
  }
  return bytes;
}

bool PlotImage::save(const Drawing& drawing, QSize size, ImageFormat format, const std::string& path,
                     const std::string& title) {
  const QByteArray bytes = render(drawing, size, format, title);
  // An empty buffer means the rendering produced nothing, and nothing is written.
  if (bytes.isEmpty()) return false;
  return SafeOutputFile::writeWhole(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::optional<ImageFormat> PlotImage::formatNamed(std::string_view name) {
  if (equalsIgnoringAsciiCase(name, "png")) return ImageFormat::png;
  if (equalsIgnoringAsciiCase(name, "svg")) return ImageFormat::svg;
  return std::nullopt;
}

}  // namespace klio::plot
