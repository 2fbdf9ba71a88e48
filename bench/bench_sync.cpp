// Synchronizing a campaign held in memory: a spectrometer (spectrum plus
// seven scalars) every second, a GPS fix (seven values) every second 130 ms
// later, and a depth reading (two values) every 500 ms, 60 ms later; all
// interpolated onto the spectra with the 30-second window. Reported as
// measurements per second.
//
//   cmake --build build --target bench_sync && build/bench/bench_sync

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/TSynchronizer.h"

namespace {

using namespace klio;

struct Campaign {
  TLumvarProject project;
  TRecordQuantity* spectrum = nullptr;

  explicit Campaign(int seconds) {
    TRecordSet* set = project.addSet(std::make_unique<TRecordSet>());
    auto sensor = [&](const char* cls, const char* eId) {
      auto s = std::make_unique<TRecordSensor>();
      s->setClassID(cls);
      s->setEId(eId);
      return project.addSensor(std::move(s));
    };
    auto quantities = [&](TRecordSensor* s, std::initializer_list<const char*> labels) {
      std::vector<TRecordQuantity*> out;
      for (const char* l : labels) {
        auto q = std::make_unique<TRecordQuantity>();
        q->setSensor(s);
        q->setQLabel(l);
        out.push_back(project.addQuantity(std::move(q)));
      }
      return out;
    };
    auto spectro = quantities(sensor("Spectrometer", "SPECTRO_2878"),
                              {"Spectrum", "Livetime", "Realtime", "Total", "K40", "U238", "Th232", "Cs137"});
    auto gps =
        quantities(sensor("GPS", "GPS_external"), {"Date", "Lat", "Lon", "Height", "HeightMSL", "noSat", "hDOP"});
    auto depth = quantities(sensor("DepthCounter", "DEPTH_0417"), {"Depth", "Speed"});
    spectrum = spectro[0];

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0, 0.004);
    const double day0 = 43831.0;  // 2020-01-01
    auto add = [&](double seconds, const std::vector<TRecordQuantity*>& qs) {
      auto m = std::make_unique<TRecordMeasurement>();
      m->setTimeStamp(day0 + seconds / 86400.0);
      for (TRecordQuantity* q : qs) {
        if (q == spectrum)
          m->addData(project.newDataArray(q, set, 512));
        else
          m->addData(project.newData(q, set, seconds));
      }
      project.addMeasurement(std::move(m));
    };
    for (int s = 0; s < seconds; ++s) {
      add(s + jitter(rng), spectro);
      add(s + 0.06, depth);
      add(s + 0.13, gps);
      add(s + 0.56, depth);
    }
  }
};

void BM_Synchronize(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  std::size_t measurements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto campaign = std::make_unique<Campaign>(seconds);
    measurements = campaign->project.measurements().size();
    TSynchronizer sync(&campaign->project);
    sync.setSyncQuantity(campaign->spectrum);
    state.ResumeTiming();
    sync.synchronize();
    state.PauseTiming();
    campaign.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * measurements));
  state.counters["measurements"] = static_cast<double>(measurements);
}
// 4 measurements per second of campaign: 100 000 and 400 000 measurements.
BENCHMARK(BM_Synchronize)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
