// Writing and reading a table of 10 000 rows in its stream form.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "spectra/BinaryStream.h"
#include "spectra/TMPA.h"

namespace {

// Builds a 10 000-row table whose column count comes from the benchmark argument (20 or 60),
// filling cell (c, r) with r * 0.5 + c, and times writing it to an in-memory stream and reading it
// back from a view over bytes written once, outside the timed loop. Throughput is counted in
// stream bytes.
klio::TMPA makeTable(int rows, int cols) {
  std::vector<std::string> headers;
  for (int c = 0; c < cols; ++c) headers.push_back("Column " + std::to_string(c));
  klio::TMPA t;
  t.Initialize(headers, rows);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) t.setValue(c, r, r * 0.5 + c);
  }
  t.SetAllValid(true);
  return t;
}

void BM_TableWrite(benchmark::State& state) {
  const klio::TMPA t = makeTable(10000, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    klio::BinaryStream s;
    t.serializeToStream(s);
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  // Uses the size of the last iteration's stream for all of them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TableWrite)->Arg(20)->Arg(60);

void BM_TableRead(benchmark::State& state) {
  const klio::TMPA t = makeTable(10000, static_cast<int>(state.range(0)));
  klio::BinaryStream s;
  t.serializeToStream(s);
  for (auto _ : state) {
    // A new view each iteration, so every read starts from the first byte.
    auto view = klio::BinaryStream::view(s.bytes());
    klio::TMPA back;
    back.serializeFromStream(view);
    benchmark::DoNotOptimize(back.rows());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_TableRead)->Arg(20)->Arg(60);

}  // namespace

BENCHMARK_MAIN();
