// Import throughput and peak memory on a generated campaign, side by side with
// a plain simdjson on-demand parse of the same lines that visits every value
// (the parsing limit), also with a small-integer fast path for array elements
// (spectrum counts) like the importer's. Each measurement runs in a process of its own so that
// its peak resident memory is its own.
//
// The record mix is a parameter: gps1 (GPS at 1 Hz, the generator's default)
// or gps5 (GPS at 5 Hz, many small records); the folder defaults to
// bench/data/<mix>:
//
//   python3 tools/gen_campaign.py bench/data/gps1 --channels 1024 --target-mb 300 --files 10
//   python3 tools/gen_campaign.py bench/data/gps5 --channels 1024 --target-mb 300 --files 10 --gps-interval-ms 200
//   build/bench/bench_import --mix gps5 [FOLDER]
//
// Goals: the import reaches at least 0.7 times the plain parse's throughput,
// and its peak memory stays within 1.4 times the input's size on disk.

#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "platform/TextLineReader.h"

namespace {

namespace ond = simdjson::ondemand;

bool gSmallIntFastPath = false;

// Up to seven plain digits, as a float holds them exactly.
bool smallInt(std::string_view t, double& out) {
  std::uint32_t k = 0;
  std::size_t i = 0;
  while (i < t.size() && i < 8 && t[i] >= '0' && t[i] <= '9') k = k * 10 + static_cast<std::uint32_t>(t[i++] - '0');
  if (i == 0 || i > 7 || (i > 1 && t[0] == '0')) return false;
  for (; i < t.size(); ++i)
    if (t[i] != ' ' && t[i] != '\n' && t[i] != '\r' && t[i] != '\t') return false;
  out = k;
  return true;
}

double visit(ond::value v) {
  double sum = 0;
  switch (v.type().value()) {
    case ond::json_type::array:
      // Arrays are spectra as a rule: numbers first, anything else visited.
      for (auto e : v.get_array()) {
        ond::value x = e.value();
        double d;
        if ((gSmallIntFastPath && smallInt(x.raw_json_token(), d)) || x.get_double().get(d) == simdjson::SUCCESS)
          sum += d;
        else
          sum += visit(x);
      }
      break;
    case ond::json_type::object:
      for (auto f : v.get_object()) {
        std::string_view k = f.unescaped_key().value();
        sum += static_cast<double>(k.size()) + visit(f.value().value());
      }
      break;
    case ond::json_type::number:
      sum += v.get_double().value();
      break;
    case ond::json_type::string:
      sum += static_cast<double>(v.get_string().value().size());
      break;
    case ond::json_type::boolean:
      sum += v.get_bool().value() ? 1 : 0;
      break;
    case ond::json_type::null:
      break;
  }
  return sum;
}

// Parses every line of every file; the lines are read as the importer reads them.
double plainParse(const std::vector<std::string>& files) {
  ond::parser parser;
  std::string padded;
  double sum = 0;
  for (const std::string& f : files) {
    klio::TextLineReader reader(f, std::size_t{256} * 1024);
    std::string_view line;
    while (reader.readLine(line)) {
      if (line.empty()) continue;
      padded.reserve(line.size() + simdjson::SIMDJSON_PADDING);
      padded.assign(line);
      simdjson::padded_string_view in(padded.data(), line.size(), padded.capacity());
      ond::document doc;
      if (parser.iterate(in).get(doc)) continue;
      ond::value root;
      if (doc.get_value().get(root)) continue;
      try {
        sum += visit(root);
      } catch (const simdjson::simdjson_error&) {
        // bad lines are skipped
      }
    }
  }
  return sum;
}

// The driver is handed back so that freeing the project is not timed.
std::unique_ptr<klio::TKLIOParser> importFolder(const std::vector<std::string>& files) {
  auto parser = std::make_unique<klio::TKLIOParser>();
  parser->setWaitForThreads(true);
  for (const std::string& f : files) parser->addFile(f);
  parser->importFiles();
  return parser;
}

int child(const std::string& mode, const std::string& folder) {
  const std::vector<std::string> files = klio::listInputFiles(folder);
  std::uintmax_t bytes = 0;
  for (const std::string& f : files) bytes += std::filesystem::file_size(f);
  const auto t0 = std::chrono::steady_clock::now();
  gSmallIntFastPath = mode == "plain-int";
  std::unique_ptr<klio::TKLIOParser> parser;
  double result = 0;
  if (mode == "import") {
    parser = importFolder(files);
    result = static_cast<double>(parser->lumvarProject().measurements().size());
  } else {
    result = plainParse(files);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s %ju %.6f %ld %.0f\n", mode.c_str(), bytes, seconds, static_cast<long>(ru.ru_maxrss), result);
  return 0;
}

struct Figures {
  double mb = 0, seconds = 0, maxrssMB = 0, result = 0;
};

Figures runChild(const char* self, const char* mode, const char* folder) {
  std::string cmd = std::string("'") + self + "' --child " + mode + " '" + folder + "'";
  FILE* p = popen(cmd.c_str(), "r");
  Figures f;
  if (p == nullptr) return f;
  char name[32];
  unsigned long long bytes = 0;
  long rss = 0;
  if (std::fscanf(p, "%31s %llu %lf %ld %lf", name, &bytes, &f.seconds, &rss, &f.result) == 5) {
    f.mb = static_cast<double>(bytes) / 1e6;
    f.maxrssMB = static_cast<double>(rss) / 1024.0;
  }
  pclose(p);
  return f;
}

// The generator's options of each record mix.
const char* mixOptions(const std::string& mix) {
  if (mix == "gps1") return "--channels 1024 --target-mb 300 --files 10";
  if (mix == "gps5") return "--channels 1024 --target-mb 300 --files 10 --gps-interval-ms 200";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);
  std::string mix = "gps1";
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mix" && i + 1 < argc)
      mix = argv[++i];
    else if (a.rfind("--mix=", 0) == 0)
      mix = a.substr(6);
    else
      rest.push_back(a);
  }
  const char* options = mixOptions(mix);
  if (options == nullptr || rest.size() > 1) {
    std::fprintf(stderr, "Usage: bench_import [--mix gps1|gps5] [FOLDER]   (FOLDER defaults to bench/data/<mix>)\n");
    return 2;
  }
  const std::string folder = rest.empty() ? "bench/data/" + mix : rest[0];
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "No campaign in %s; make one with\n  python3 tools/gen_campaign.py %s %s\n", folder.c_str(),
                 folder.c_str(), options);
    return 2;
  }
  std::printf("record mix %s (%s), folder %s\n", mix.c_str(), options, folder.c_str());
  const Figures plain = runChild(argv[0], "plain", folder.c_str());
  const Figures plainInt = runChild(argv[0], "plain-int", folder.c_str());
  const Figures import = runChild(argv[0], "import", folder.c_str());
  auto row = [](const char* what, const Figures& f) {
    std::printf("%-22s %8.1f MB %8.3f s %8.1f MB/s   peak RSS %8.1f MB (%.2f x input)\n", what, f.mb, f.seconds,
                f.mb / f.seconds, f.maxrssMB, f.maxrssMB / f.mb);
  };
  row("plain simdjson parse", plain);
  row("plain, integer path", plainInt);
  row("import (driver)", import);
  std::printf("import / plain throughput: %.1f %%, import / plain with integer path: %.1f %%   (%.0f measurements)\n",
              100.0 * (import.mb / import.seconds) / (plain.mb / plain.seconds),
              100.0 * (import.mb / import.seconds) / (plainInt.mb / plainInt.seconds), import.result);
  return 0;
}
