// Writing and reading an LVB file of 10 000 rows x 512 channels (about 21 MB),
// in memory and through a file.
//
//   build/bench/bench_lvb --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "spectra/BinaryStream.h"
#include "spectra/TLVB.h"

namespace {

// Builds one LVB table of kRows rows with six columns and one kChannels-channel spectrum per row,
// then times serializing it to an in-memory stream, reading it back from that stream, and saving
// then loading it through a temporary file. Each benchmark builds its own table before its timed
// loop, so the build cost stays out of the timings.
constexpr int kRows = 10000;
constexpr int kChannels = 512;

std::unique_ptr<klio::TLVB> makeLvb() {
  auto lvb = std::make_unique<klio::TLVB>();
  lvb->Initialize({"Spectrum No", "Timestamp", "Depth", "Livetime", "TC", "Stab"}, kRows);
  for (int c = 0; c < lvb->cols(); ++c) {
    // Each cell gets r * 0.25 + c; for example, column 2, row 4 holds 3.0.
    for (int r = 0; r < kRows; ++r) lvb->setValue(c, r, r * 0.25 + c);
  }
  klio::TSpectra spectra;
  spectra.reserve(kRows);
  for (int r = 0; r < kRows; ++r) {
    auto s = std::make_unique<klio::TGammaSpectrum>(kChannels);
    // r / 86400.0 is r seconds as a fraction of a day, so consecutive spectra lie one second
    // apart.
    s->setTimeStamp(45000.0 + r / 86400.0);
    s->setLivetime(0.98f);
    s->setA1(0.6f);
    // Counts cycle through 0 to 250; for example, channel 1 of row 0 holds 31.
    for (int ch = 0; ch < kChannels; ++ch) s->setChannel(ch, static_cast<float>((ch * 31 + r) % 251));
    spectra.push_back(std::move(s));
  }
  lvb->setSpectra(std::move(spectra));
  lvb->InitializeOutputGrid();
  lvb->log(0, "Benchmark");
  return lvb;
}

void BM_LvbWrite(benchmark::State& state) {
  const auto lvb = makeLvb();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh stream each iteration, so every write starts from empty.
    klio::BinaryStream s;
    lvb->serializeToStream(s);
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  // Throughput assumes every iteration wrote as many bytes as the last one.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_LvbWrite)->Unit(benchmark::kMillisecond);

void BM_LvbRead(benchmark::State& state) {
  const auto lvb = makeLvb();
  klio::BinaryStream written;
  lvb->serializeToStream(written);
  for (auto _ : state) {
    // Each iteration reads from a new view over the bytes written once above, so every read starts
    // at the beginning.
    klio::BinaryStream s = klio::BinaryStream::view(written.bytes());
    klio::TLVB back;
    back.serializeFromStream(s);
    benchmark::DoNotOptimize(back.rows());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written.size()));
}
BENCHMARK(BM_LvbRead)->Unit(benchmark::kMillisecond);

void BM_LvbSaveAndLoadFile(benchmark::State& state) {
  const auto lvb = makeLvb();
  const std::string path = (std::filesystem::temp_directory_path() / "klio_bench_lvb.lvb").string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    lvb->SaveAs(path);
    klio::TLVB back;
    back.LoadFromFile(path);
    // The file size is taken inside the timed loop, so its cost is part of the measurement.
    bytes = std::filesystem::file_size(path);
    benchmark::DoNotOptimize(back.rows());
  }
  // Removes the temporary file once, after all iterations have overwritten the same path.
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LvbSaveAndLoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
