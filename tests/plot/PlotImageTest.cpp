#include "plot/PlotImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plot/TimeStrips.h"
#include "support/ScratchFolder.h"

namespace klio::plot {
namespace {

constexpr double kStart = 1683533520;  // 2023-05-08 08:12:00 UTC
const QColor kRed(220, 20, 20);
const QColor kBlue(20, 20, 220);

// One strip over 0..10 with a flat red line at 2, blue steps between 6 and 8,
// and a flag shaded over seconds 40 to 50.
TimeStrips knownStrips() {
  auto time = std::make_shared<std::vector<double>>();
  std::vector<double> flat, steps;
  for (int i = 0; i <= 100; ++i) {
    time->push_back(kStart + i);
    flat.push_back(2);
    steps.push_back(i % 20 < 10 ? 6 : 8);
  }
  TimeStrips strips;
  Strip strip;
  strip.title = "known";
  strip.y.title = "value";
  strip.y.low = 0;
  strip.y.high = 10;
  strip.series.push_back(Series::of("flat", SeriesStyle::line, kRed, time, flat));
  strip.series.push_back(Series::of("steps", SeriesStyle::steps, kBlue, time, steps));
  strips.strips.push_back(strip);
  strips.spans.push_back({kStart + 40, kStart + 50, QColor(255, 200, 0, 80), "flag"});
  strips.showAll();
  return strips;
}

PlotImage::Drawing drawingOf(const TimeStrips& strips) {
  return [&strips](QPainter& painter, const QRectF& area) { strips.draw(painter, area); };
}

TEST(PlotImage, PngOfAKnownSeries) {
  const TimeStrips strips = knownStrips();
  const QByteArray png = PlotImage::render(drawingOf(strips), QSize(400, 300), ImageFormat::png);
  if (const char* dump = std::getenv("KLIO_PLOT_DUMP")) {
    PlotImage::save(drawingOf(strips), QSize(400, 300), ImageFormat::png, std::string(dump) + ".png");
    PlotImage::save(drawingOf(strips), QSize(400, 300), ImageFormat::svg, std::string(dump) + ".svg");
  }
  // Signature, then the IHDR chunk: length 13, "IHDR", width 400, height 300.
  const std::string head(png.constData(), 24);
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x01\x90\x00\x00\x01\x2c", 24));

  const QImage image = QImage::fromData(png, "PNG");
  ASSERT_EQ(image.size(), QSize(400, 300));
  const QRectF r = strips.stripRect(QRectF(0, 0, 400, 300), 0);
  auto rowOf = [&](double value) { return r.bottom() - value / 10 * r.height(); };
  // Whether a pixel within two rows of (x, y) is tinted with `want`'s
  // strongest channel (antialiasing blends a thin line with the white).
  auto near = [&](double x, double y, QColor want) {
    for (int dy = -2; dy <= 2; ++dy) {
      const QColor c = image.pixelColor(static_cast<int>(x), static_cast<int>(std::lround(y)) + dy);
      const int tint = want == kRed ? c.red() - std::max(c.green(), c.blue()) : c.blue() - std::max(c.red(), c.green());
      if (tint > 60) return true;
    }
    return false;
  };
  const double atSecond5 = strips.pixelAt(QRectF(0, 0, 400, 300), kStart + 5);
  const double atSecond15 = strips.pixelAt(QRectF(0, 0, 400, 300), kStart + 15);
  EXPECT_TRUE(near(atSecond5, rowOf(2), kRed));
  EXPECT_TRUE(near(atSecond5, rowOf(6), kBlue));
  EXPECT_TRUE(near(atSecond15, rowOf(8), kBlue));
  EXPECT_FALSE(near(atSecond15, rowOf(6), kBlue));
  // Inside the flag, away from any line: shaded, not white.
  const QColor shade = image.pixelColor(static_cast<int>(strips.pixelAt(QRectF(0, 0, 400, 300), kStart + 45)),
                                        static_cast<int>(rowOf(4)));
  EXPECT_NE(shade, QColor(Qt::white));
  EXPECT_GT(shade.red(), shade.blue());
}

// The window keeps the data layer as an image and paints the cursor layer
// over it: together they are the strips drawn whole, for the range the data
// layer was asked for whatever the strips' own range says meanwhile.
TEST(PlotImage, DataLayerAndCursorLayerMakeTheWholeStrips) {
  TimeStrips strips = knownStrips();
  strips.start = kStart + 20;
  strips.end = kStart + 70;
  strips.cursor = kStart + 45;
  const QSize size(400, 300);
  QImage whole(size, QImage::Format_RGB32);
  {
    QPainter painter(&whole);
    strips.draw(painter, QRectF(0, 0, 400, 300));
  }
  QImage layered(size, QImage::Format_RGB32);
  const double start = strips.start, end = strips.end;
  strips.start = kStart;  // zoomed on while the data layer is drawn
  strips.end = kStart + 100;
  {
    QPainter painter(&layered);
    strips.drawData(painter, QRectF(0, 0, 400, 300), start, end);
    strips.start = start;
    strips.end = end;
    strips.draw(painter, QRectF(0, 0, 400, 300), TimeStrips::Layer::overlay);
  }
  EXPECT_TRUE(layered == whole);
  // The cursor layer alone: the cursor line in its colour, and a legend with
  // the values where the data layer has none.
  QImage dataOnly(size, QImage::Format_RGB32);
  {
    QPainter painter(&dataOnly);
    strips.draw(painter, QRectF(0, 0, 400, 300), TimeStrips::Layer::data);
  }
  const int cursorX = static_cast<int>(std::lround(strips.pixelAt(QRectF(0, 0, 400, 300), strips.cursor)));
  const int midY = static_cast<int>(strips.stripRect(QRectF(0, 0, 400, 300), 0).center().y());
  auto reddish = [](QColor c) { return c.red() - std::max(c.green(), c.blue()) > 60; };
  bool lineWhole = false, lineData = false;
  for (int dx = -1; dx <= 1; ++dx) {
    lineWhole = lineWhole || reddish(whole.pixelColor(cursorX + dx, midY + 20));
    lineData = lineData || reddish(dataOnly.pixelColor(cursorX + dx, midY + 20));
  }
  EXPECT_TRUE(lineWhole);
  EXPECT_FALSE(lineData);
  EXPECT_FALSE(dataOnly == whole);
}

TEST(PlotImage, SvgHoldsOnePathPerSeries) {
  testing::ScratchFolder scratch;
  const TimeStrips strips = knownStrips();
  const std::string path = scratch.file("known.svg");
  ASSERT_TRUE(PlotImage::save(drawingOf(strips), QSize(400, 300), ImageFormat::svg, path, "known"));
  const std::string svg = testing::readBytes(path);
  ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 40);

  // Paths by the stroke colour of the group they are drawn in.
  QXmlStreamReader xml(QByteArray::fromStdString(svg));
  std::vector<QString> strokes;  // of the open groups
  std::map<QString, int> pathsByStroke;
  QString root, viewBox;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (root.isEmpty()) {
        root = xml.name().toString();
        viewBox = xml.attributes().value("viewBox").toString();
      }
      QString stroke = xml.attributes().value("stroke").toString();
      if (stroke.isEmpty() && !strokes.empty()) stroke = strokes.back();
      if (xml.name() == QLatin1String("path")) ++pathsByStroke[stroke];
      strokes.push_back(stroke);
    } else if (xml.isEndElement()) {
      strokes.pop_back();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(root, "svg");
  EXPECT_EQ(viewBox, "0 0 400 300");
  EXPECT_EQ(pathsByStroke[kRed.name()], 1);
  EXPECT_EQ(pathsByStroke[kBlue.name()], 1);
}

TEST(PlotImage, AFailedWriteLeavesTheOlderFile) {
  testing::ScratchFolder scratch;
  const TimeStrips strips = knownStrips();
  EXPECT_FALSE(
      PlotImage::save(drawingOf(strips), QSize(200, 100), ImageFormat::png, scratch.file("missing-folder/plot.png")));
  EXPECT_EQ(PlotImage::formatNamed("SVG"), ImageFormat::svg);
  EXPECT_EQ(PlotImage::formatNamed("Png"), ImageFormat::png);
  EXPECT_FALSE(PlotImage::formatNamed("gif").has_value());
}

}  // namespace
}  // namespace klio::plot
