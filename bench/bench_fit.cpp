// One chi-square fit of a 300-bin energy spectrum with three standard spectra,
// as the stabilization runs it for every trial gain.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "spectra/TFitEngine.h"
#include "spectra/TGammaTools.h"

namespace {

constexpr int kLen = 300;

std::vector<float> shape(double decay, double peak, double width, double height) {
  std::vector<float> s(kLen);
  for (int i = 0; i < kLen; ++i) {
    const double g = (i - peak) / width;
    s[i] = static_cast<float>(50.0 * std::exp(-i / decay) + height * std::exp(-0.5 * g * g) + 0.5);
  }
  return s;
}

struct Fixture {
  std::vector<std::vector<float>> ss{shape(25, 146, 7, 400), shape(60, 176, 9, 120), shape(120, 261, 11, 60)};
  std::vector<float> y = std::vector<float>(kLen);
  Fixture() {
    std::mt19937 rng(7);
    for (int i = 0; i < kLen; ++i) {
      const double v = 3.2 * ss[0][i] + 1.7 * ss[1][i] + 0.9 * ss[2][i];
      std::normal_distribution<double> noise(0.0, std::sqrt(v));
      y[i] = static_cast<float>(std::max(0.0, std::round(v + noise(rng))));
    }
  }
};

void BM_ChiSquareFit(benchmark::State& state) {
  Fixture fx;
  klio::TFitEngine engine(3, kLen);
  for (std::uint16_t k = 0; k < 3; ++k) engine.setStandardSpectrum(k, fx.ss[k]);
  engine.setAnalysisWindow(12, 287);
  for (auto _ : state) {
    const bool ok = engine.solve(fx.y, klio::TFitMode::fmChiSquared);
    float chi2 = engine.chi2();
    float rmsq = engine.rmsq();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(chi2);
    benchmark::DoNotOptimize(rmsq);
    fx.y[100] += 1.0f;  // a slightly different spectrum each time
  }
}
BENCHMARK(BM_ChiSquareFit);

// The same with the invertibility check redone every time (new window).
void BM_ChiSquareFitWithCheck(benchmark::State& state) {
  Fixture fx;
  klio::TFitEngine engine(3, kLen);
  for (std::uint16_t k = 0; k < 3; ++k) engine.setStandardSpectrum(k, fx.ss[k]);
  for (auto _ : state) {
    engine.setAnalysisWindow(12, 287);
    const bool ok = engine.solve(fx.y, klio::TFitMode::fmChiSquared);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_ChiSquareFitWithCheck);

// A fit through the calibration object, results included, as one trial gain of
// the stabilization costs.
void BM_CalibrationFit(benchmark::State& state) {
  Fixture fx;
  klio::TGammaTools tools;
  std::vector<klio::TEnergySpectrum> ss(3);
  for (std::size_t k = 0; k < 3; ++k) std::copy(fx.ss[k].begin(), fx.ss[k].end(), ss[k].begin());
  tools.setStandardSpectra({19040, 92238, 90232}, {0, 0, 0}, ss, {100, 10, 10});
  tools.setAnalysisWindow({12, 287});
  tools.initializeRuntime();
  klio::TEnergySpectrum es{};
  std::copy(fx.y.begin(), fx.y.end(), es.begin());
  es[0] = 60.0f;
  es[1] = 300.0f / 512.0f;
  klio::TFitresults results(3);
  for (auto _ : state) {
    tools.ChiSqFit(es, 60.0f, results);
    benchmark::DoNotOptimize(results.Chi2);
    es[100] += 1.0f;
  }
}
BENCHMARK(BM_CalibrationFit);

}  // namespace

BENCHMARK_MAIN();
