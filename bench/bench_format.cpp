// Number formatting and text line reading throughput.
//
//   cmake --build build --target bench_format && build/bench/bench_format

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "platform/TextLineReader.h"

namespace {

// The fixed seed gives the same 1024 whole-number counts, Poisson with mean 40, on every run.
std::vector<double> spectrumCounts() {
  std::mt19937 rng(1);
  std::poisson_distribution<int> counts(40);
  std::vector<double> v(1024);
  for (auto& x : v) x = counts(rng);
  return v;
}

// Uniform over -5 to 500, with seed 2, so negative values and two-decimal fractions are included.
std::vector<double> concentrations() {
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> conc(-5.0, 500.0);
  std::vector<double> v(1024);
  for (auto& x : v) x = conc(rng);
  return v;
}

// Clearing the string keeps its capacity, so after the first pass the time is formatting and comma
// appends rather than allocation; each value counts as one item.
void runFixed(benchmark::State& state, const std::vector<double>& values, int decimals) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const double v : values) {
      klio::appendFixed(out, v, decimals);
      out += ',';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_FixedSpectrumCounts(benchmark::State& state) { runFixed(state, spectrumCounts(), 0); }
void BM_FixedConcentrations(benchmark::State& state) { runFixed(state, concentrations(), 2); }

// Values beyond the fast path (products above 2^43): exact digit generation.
void BM_FixedLargeValues(benchmark::State& state) {
  auto v = concentrations();
  // A value such as 250 becomes 2.5e14, which is already above 2^43 ≈ 8.8e12; most values in the
  // range end up far beyond it.
  for (auto& x : v) x *= 1e12;
  runFixed(state, v, 2);
}

// For comparison: printf with the same format (rounds ties to even).
void BM_SnprintfConcentrations(benchmark::State& state) {
  const auto values = concentrations();
  std::string out;
  char buf[64];
  for (auto _ : state) {
    out.clear();
    for (const double v : values) {
      // snprintf returns the length it wrote, and 64 bytes hold %.2f of any value in this range.
      out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.2f", v)));
      out += ',';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// The spectrum list writer (LVJ arrays and CSV spectra): low counts as in a
// one-second spectrum, and Poisson(40) counts.
void runFixedList(benchmark::State& state, double mean) {
  // With mean 1.5 most counts are 0, 1 or 2, so the list is mostly single digits.
  std::mt19937 rng(3);
  std::poisson_distribution<int> counts(mean);
  std::vector<float> v(1024);
  for (auto& x : v) x = static_cast<float>(counts(rng));
  std::string out;
  for (auto _ : state) {
    out.clear();
    // The whole 1024-value vector goes in one call, with 0 decimals and a comma separator.
    klio::appendFixedList(out, v, 0, ",");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}
void BM_FixedListLowCounts(benchmark::State& state) { runFixedList(state, 1.5); }
void BM_FixedListCounts(benchmark::State& state) { runFixedList(state, 40); }
BENCHMARK(BM_FixedListLowCounts);
BENCHMARK(BM_FixedListCounts);

void BM_GeneralRecord(benchmark::State& state) {
  const auto values = concentrations();
  for (auto _ : state) {
    for (const double v : values) benchmark::DoNotOptimize(klio::formatGeneralRecord(v));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

BENCHMARK(BM_FixedSpectrumCounts);
BENCHMARK(BM_FixedConcentrations);
BENCHMARK(BM_FixedLargeValues);
BENCHMARK(BM_SnprintfConcentrations);
BENCHMARK(BM_GeneralRecord);

// A 64 MB file of measurement-like lines, CR LF, removed at exit.
struct TempFile {
  std::string path;
  // The error_code overload keeps a failed removal at exit from throwing.
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const std::string& sampleFile() {
  // As a function-local static, the file is written once on first use, shared by both arguments of
  // BM_TextLineReader, and removed when static objects are destroyed at exit.
  static const TempFile file{[] {
    const auto p = std::filesystem::temp_directory_path() / "klio_bench_lines.json";
    std::ofstream out(p, std::ios::binary);
    std::string line = "[{\"eID\":\"SPECTRO_1234\",\"vT\":1577836800123,\"v\":{\"Spectrum\":[";
    for (int i = 0; i < 256; ++i) line += std::to_string(i % 97) + ",";
    line += "0],\"LiveTime\":0.998}}]\r\n";
    std::size_t written = 0;
    // Whole lines are written until at least 64 << 20 = 67,108,864 bytes, so the file overshoots
    // by less than one line.
    while (written < (std::size_t{64} << 20)) {
      out << line;
      written += line.size();
    }
    return p.string();
  }()};
  return file.path;
}

void BM_TextLineReader(benchmark::State& state) {
  const std::string& path = sampleFile();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // range(0) is the reader's buffer size, 4096 or 1 MiB; a new reader each iteration reads the
    // file from its start.
    klio::TextLineReader reader(path, static_cast<std::size_t>(state.range(0)));
    std::string_view line;
    std::size_t lines = 0;
    while (reader.readLine(line)) ++lines;
    benchmark::DoNotOptimize(lines);
    // The file's size is added once per pass, so the bytes processed count the data actually read.
    bytes += reader.fileSize();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Milliseconds, since a single pass reads about 64 MB.
BENCHMARK(BM_TextLineReader)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
