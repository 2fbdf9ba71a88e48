// One measurement line of a spectrometer (1024-channel spectrum plus the
// scalar quantities) parsed into its records, against a bare simdjson
// on-demand walk converting every number of the same line.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <random>
#include <string>

#include "json/Document.h"
#include "json/Read.h"
#include "model/TLumvarProject.h"

namespace {

// Seed 42 makes every call build the same line; the mean count falls from 202 at channel 0 to
// about 2 + 200·e^(-1023/180) ≈ 2.7 at channel 1023.
std::string makeLine() {
  std::mt19937 rng(42);
  std::string line = R"([{"eID":"SPECTRO_1234","vT":1577836800123,"id":17,"v":{"Livetime":0.99871,"Realtime":1.00012,)"
                     R"("Total":10234,"K40":312.45,"U238":28.113,"Th232":41.907,"Cs137":2.0431,"Spectrum":[)";
  for (int i = 0; i < 1024; ++i) {
    // Counts fall off with the channel, like a real gamma spectrum.
    double mean = 200.0 * std::exp(-i / 180.0) + 2.0;
    std::poisson_distribution<int> counts(mean);
    if (i) line += ',';
    line += std::to_string(counts(rng));
  }
  line += "]}}]";
  return line;
}

// One set, a sensor whose eID matches the line's, and a quantity for each of the eight labels in
// "v", so every lookup in BM_LineIntoRecords finds its target.
struct Fixture {
  klio::TLumvarProject project;
  klio::TRecordSet* set;
  klio::TRecordSensor* sensor;
  Fixture() {
    // The project owns what is added; only the pointers it returns are kept.
    set = project.addSet(std::make_unique<klio::TRecordSet>());
    auto s = std::make_unique<klio::TRecordSensor>();
    s->setEId("SPECTRO_1234");
    s->setClassID("Spectrometer");
    sensor = project.addSensor(std::move(s));
    for (const char* label : {"Livetime", "Realtime", "Total", "K40", "U238", "Th232", "Cs137", "Spectrum"}) {
      auto q = std::make_unique<klio::TRecordQuantity>();
      q->setSensor(sensor);
      q->setQLabel(label);
      q->setAccuracy(0.01f);
      project.addQuantity(std::move(q));
    }
  }
};

void BM_LineIntoRecords(benchmark::State& state) {
  const std::string line = makeLine();
  // Held by unique_ptr so the whole project can be replaced during the run.
  auto fx = std::make_unique<Fixture>();
  klio::json::Document doc;
  std::int64_t n = 0;
  for (auto _ : state) {
    // The same Document is reused for each parse.
    doc.parse(line);
    // The line's root is an array of records; only its first record is read.
    klio::json::Value record = doc.root().at(0);
    auto m = klio::TRecordMeasurement::createFromJSON(record);
    std::string eId;
    klio::json::readRequired(record, "eID", eId);
    klio::TRecordSensor* sensor = fx->project.getSensorByEId(eId);
    for (klio::json::Value member : record.find("v").members()) {
      klio::TRecordQuantity* q = fx->project.getQuantity(sensor, member.name());
      // Members without a quantity for this sensor are skipped.
      if (!q) continue;
      // Arrays become data arrays and numbers become single values; members of any other kind add
      // nothing.
      if (member.isArray()) {
        klio::TRecordDataArray* a = fx->project.newDataArray(q, fx->set);
        a->assignFromJSONArray(member);
        m->addData(a);
      } else if (member.isNumber()) {
        double v = 0;
        klio::json::toDouble(member, v);
        m->addData(fx->project.newData(q, fx->set, v));
      }
    }
    // The project keeps every measurement, so it grows with each iteration.
    fx->project.addMeasurement(std::move(m));
    // Keep memory bounded: start a fresh project every so often.
    if (++n % 4096 == 0) {
      state.PauseTiming();
      fx = std::make_unique<Fixture>();
      state.ResumeTiming();
    }
  }
  // One item is one line, and the bytes are the line's length.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_LineIntoRecords);

void BM_DocumentParseOnly(benchmark::State& state) {
  const std::string line = makeLine();
  klio::json::Document doc;
  for (auto _ : state) {
    doc.parse(line);
    benchmark::DoNotOptimize(doc.nodeCount());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_DocumentParseOnly);

void BM_BareSimdjsonOndemand(benchmark::State& state) {
  const std::string line = makeLine();
  // The padded copy that simdjson needs is made once, outside the timed loop.
  simdjson::padded_string padded(line);
  simdjson::ondemand::parser parser;
  float channels[1024];
  for (auto _ : state) {
    double sum = 0;
    auto doc = parser.iterate(padded);
    simdjson::ondemand::array top = doc.get_array();
    for (auto elem : top) {
      simdjson::ondemand::object rec = elem.get_object();
      for (auto field : rec) {
        std::string_view key = field.unescaped_key();
        if (key == "v") {
          for (auto q : field.value().get_object()) {
            simdjson::ondemand::value v = q.value();
            if (v.type() == simdjson::ondemand::json_type::array) {
              int i = 0;
              // i++ & 1023 keeps the index within 0 to 1023, so a longer array cannot write past
              // channels.
              for (auto c : v.get_array()) channels[i++ & 1023] = static_cast<float>(double(c.get_double()));
            } else {
              sum += double(v.get_double());
            }
          }
        } else if (key == "vT" || key == "id") {
          sum += static_cast<double>(int64_t(field.value().get_int64()));
        }
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(channels);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_BareSimdjsonOndemand);

}  // namespace

BENCHMARK_MAIN();
