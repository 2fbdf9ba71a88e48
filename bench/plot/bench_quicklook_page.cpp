// The quick look's page at 100 000 rows: the whole page as a PNG (what
// `klio qc --png` draws) and, at the size the Quick look window gives them,
// the time strips, the track and the depth log each drawn alone (what the
// window repaints while zooming). The series are a noisy survey of one row a
// second with a GPS track, or a borehole log going up and down. Run by hand:
//   build/bench/plot/bench_quicklook_page

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plot/GuiSession.h"
#include "plot/PlotImage.h"
#include "plot/QuickLookPage.h"
#include "quicklook/QuickLook.h"

namespace {

using namespace klio;

std::unique_ptr<QuickLook> makeLook(std::size_t rows, bool borehole) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 1);
  QuickLookSeries s;
  for (std::size_t i = 0; i < rows; ++i) {
    const double t = 1683504000 + static_cast<double>(i);
    s.time.push_back(t);
    const double rate = 500 + 120 * std::sin(i / 700.0) + 25 * noise(random);
    s.countRate.push_back(rate);
    s.k40.push_back(rate * 0.08 + noise(random));
    s.u238.push_back(rate * 0.02 + noise(random));
    s.th232.push_back(rate * 0.03 + noise(random));
    s.cs137.push_back(rate * 0.01 + noise(random));
    s.liveFraction.push_back(i % 20000 < 20 ? 0.6 : 0.99);
    s.gain.push_back(0.6 + 0.01 * std::sin(i / 3000.0) + (i > rows / 2 ? 0.03 : 0));
    s.gainTagged.push_back(i % 25000 < 60 ? 1 : 0);
    if (borehole) {
      const double phase = std::fmod(i / 2400.0, 2.0);
      s.depth.push_back(120 * (phase < 1 ? phase : 2 - phase) + 0.05 * noise(random));
    } else {
      s.lat.push_back(52 + 0.02 * std::sin(i / 5000.0) + 1e-5 * noise(random));
      s.lon.push_back(13 + 0.00001 * static_cast<double>(i % 40000) + 1e-5 * noise(random));
      s.height.push_back(80 + 10 * std::sin(i / 900.0));
      s.satellites.push_back(i % 30000 < 10 ? 3 : 9);
      s.dop.push_back(1.2);
    }
  }
  // Ground and logging speed as the quick look works them out.
  if (borehole) {
    s.loggingSpeed.assign(rows, std::nan(""));
    for (std::size_t i = 1; i < rows; ++i) s.loggingSpeed[i] = s.depth[i] - s.depth[i - 1];
  } else {
    s.groundSpeed.assign(rows, 30.0);
  }
  return QuickLook::fromSeries(std::move(s), {}, QuickLookOptions{});
}

void pngOfPage(benchmark::State& state) {
  plot::GuiSession::ensure();
  const auto look = makeLook(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  plot::QuickLookPage page(*look, "bench");
  for (auto _ : state) {
    const QByteArray png = plot::PlotImage::render([&](QPainter& p, const QRectF& area) { page.draw(p, area); },
                                                   QSize(plot::QuickLookPage::kWidth, plot::QuickLookPage::kHeight),
                                                   plot::ImageFormat::png);
    benchmark::DoNotOptimize(png.size());
  }
  state.SetLabel(std::to_string(state.range(0)) + (state.range(1) ? " rows, borehole" : " rows, survey"));
}
BENCHMARK(pngOfPage)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// One part of the page at the window's size, zoomed to a tenth of the rows
// (the track or depth log then shows the rest faint).
template <int Part>
void windowPart(benchmark::State& state) {
  plot::GuiSession::ensure();
  const auto look = makeLook(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  plot::QuickLookPage page(*look, "bench");
  const std::vector<double>& time = look->series().time;
  page.setVisibleRange(time[time.size() / 2], time[time.size() / 2 + time.size() / 10]);
  const QSize size = Part == 0 ? QSize(900, 880) : QSize(560, 420);
  QImage image(size, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    if (Part == 0) page.drawStrips(painter, QRectF(image.rect()));
    if (Part == 1) page.drawMap(painter, QRectF(image.rect()));
  }
  state.SetLabel(std::to_string(state.range(0)) + (state.range(1) ? " rows, borehole" : " rows, survey"));
}
BENCHMARK_TEMPLATE(windowPart, 0)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(windowPart, 1)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
