// The gain search of the LVB export on one group of spectra: a full search
// (steps of 0.01 over the calibration's interval 0.3 to 3.0, then 21 fine
// steps and the final fit: about 293 fits) and a local search around the
// previous gain (21 + 21 + 1 fits), with the synthetic three-nuclide
// calibration of the tests and a 512-channel group spectrum of about 18 000
// counts at gain 0.6. The searches run as the LVB export runs them, the
// trials' fits four at a time (TFitEngine::chi2Batch); the "FitByFit" one
// with a listener on every fit, one fit at a time, and the "NarrowLanes" one
// with the 16-byte vectors of a processor without AVX.
//
//   cmake --build build --target bench_stabilization && build/bench/bench_stabilization
//
// Goal: a full-search group in at most 2 ms.

#include <benchmark/benchmark.h>

#include "spectra/TFitEngine.h"
#include "spectra/TGammaTools.h"
#include "support/SyntheticCalibration.h"

namespace {

using namespace klio;

TGammaSpectrum groupSpectrum() {
  const TEnergySpectrum density = testing::mixture({30, 18, 9});
  TGammaSpectrum s(512);
  s.setSpectrum(testing::mcaAtGain(density, 0.6, 512));
  s.setLivetime(60.0f);
  return s;
}

// One search of the group from gain `start`, timed as the LVB export runs
// it (without a listener, so the trials' fits run side by side) or, with
// `eachFit`, with a listener on every fit (one fit at a time). The counter
// is the fits of one search, counted by a listener before the timing.
void searchGroup(benchmark::State& state, bool fullUpdate, float start, bool eachFit) {
  auto tools = testing::syntheticCalibration(512, 0.6f, {0.3f, 3.0f});
  TGammaSpectrum s = groupSpectrum();
  int fits = 0;
  tools->setNotifyStabupdate([&](const TEnergySpectrum&, float, const TFitresults&) { ++fits; });
  s.setA1(start);
  tools->UpdateStabilization(s, fullUpdate, 0.01f);
  state.counters["fits"] = fits;
  if (!eachFit) tools->setNotifyStabupdate(nullptr);
  for (auto _ : state) {
    s.setA1(start);
    benchmark::DoNotOptimize(tools->UpdateStabilization(s, fullUpdate, 0.01f));
  }
}

void BM_FullSearchGroup(benchmark::State& state) { searchGroup(state, true, 0.6f, false); }
BENCHMARK(BM_FullSearchGroup)->Unit(benchmark::kMillisecond);

void BM_LocalSearchGroup(benchmark::State& state) { searchGroup(state, false, 0.61f, false); }
BENCHMARK(BM_LocalSearchGroup)->Unit(benchmark::kMillisecond);

void BM_LocalSearchGroupFitByFit(benchmark::State& state) { searchGroup(state, false, 0.61f, true); }
BENCHMARK(BM_LocalSearchGroupFitByFit)->Unit(benchmark::kMillisecond);

// The batched search with the baseline's 16-byte vectors only (as on a
// processor without AVX).
void BM_LocalSearchGroupNarrowLanes(benchmark::State& state) {
  const bool wide = TFitEngine::wideLanes();
  TFitEngine::setWideLanes(false);
  searchGroup(state, false, 0.61f, false);
  TFitEngine::setWideLanes(wide);
}
BENCHMARK(BM_LocalSearchGroupNarrowLanes)->Unit(benchmark::kMillisecond);

// One trial: the energy walk of a 512-channel spectrum alone.
void BM_EnergyWalk(benchmark::State& state) {
  auto tools = testing::syntheticCalibration();
  TGammaSpectrum s = groupSpectrum();
  s.setA1(0.6f);
  for (auto _ : state) benchmark::DoNotOptimize(tools->Stabilize(s, 1.0f));
}
BENCHMARK(BM_EnergyWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
