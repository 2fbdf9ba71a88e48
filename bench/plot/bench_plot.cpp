// The drawing time of time strips as a PNG for growing numbers of rows: the
// series are reduced to min/max per pixel column, so a million rows should
// cost little more than a thousand. Six strips of 1600 x 1200 pixels, one to
// three noisy series each, flags shaded. Run by hand:
//   build/bench/plot/bench_plot

#include <benchmark/benchmark.h>

#include <QPainter>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plot/GuiSession.h"
#include "plot/PlotImage.h"
#include "plot/TimeStrips.h"

namespace {

using namespace klio::plot;

TimeStrips makeStrips(std::size_t rows) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 1);
  auto time = std::make_shared<std::vector<double>>(rows);
  for (std::size_t i = 0; i < rows; ++i) (*time)[i] = 1683504000 + static_cast<double>(i);
  TimeStrips strips;
  for (int s = 0; s < 6; ++s) {
    Strip strip;
    strip.title = "strip " + std::to_string(s);
    if (s == 0) strip.y.scale = Scale::logarithmic;
    for (int k = 0; k < (s == 1 ? 3 : 1); ++k) {
      std::vector<double> y(rows);
      for (std::size_t i = 0; i < rows; ++i) y[i] = 300 + 50 * std::sin(i / 500.0) + 10 * noise(random) + 40 * k;
      strip.series.push_back(Series::of("series " + std::to_string(k), s == 3 ? SeriesStyle::steps : SeriesStyle::line,
                                        QColor(40 * k, 100, 200), time, std::move(y)));
    }
    strips.strips.push_back(std::move(strip));
  }
  for (std::size_t i = rows / 10; i < rows; i += rows / 10) {
    strips.spans.push_back({(*time)[i], (*time)[i] + rows / 200.0, QColor(255, 0, 0, 60), "flag"});
  }
  strips.showAll();
  return strips;
}

void pngOfStrips(benchmark::State& state) {
  GuiSession::ensure();
  const TimeStrips strips = makeStrips(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const QByteArray png = PlotImage::render([&](QPainter& p, const QRectF& area) { strips.draw(p, area); },
                                             QSize(1600, 1200), ImageFormat::png);
    benchmark::DoNotOptimize(png.size());
  }
  state.SetLabel(std::to_string(state.range(0)) + " rows");
}
BENCHMARK(pngOfStrips)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void drawOnlyStrips(benchmark::State& state) {
  GuiSession::ensure();
  const TimeStrips strips = makeStrips(static_cast<std::size_t>(state.range(0)));
  QImage image(1600, 1200, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    strips.draw(painter, QRectF(0, 0, 1600, 1200));
  }
  state.SetLabel(std::to_string(state.range(0)) + " rows, painting without PNG encoding");
}
BENCHMARK(drawOnlyStrips)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
