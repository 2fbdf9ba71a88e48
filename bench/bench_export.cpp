// The LVB export of a generated campaign beside its CSV export: the campaign
// is imported and synchronized once (automatic template, as `klio parse`
// does), then each export runs on its own and is timed (wall and CPU), the
// file size and the stage's peak memory growth are reported.
//
//   python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10
//   cmake --build build --target bench_export && build/bench/bench_export [FOLDER] [OUT_DIR]
//
// The CSV and LVJ exports run twice, with their rows formatted on one thread
// and on two (the default on a machine with two cores).
//
// Goal: the whole LVB export takes at most as long as the CSV export.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchCampaign.h"
#include "model/TLumvarProject.h"
#include "pipeline/TKLIOParser.h"

using namespace klio;
using bench::timed;
using bench::Timing;

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "bench/data/big";
  const std::string out = argc > 2 ? argv[2] : "bench/data/out";
  std::filesystem::create_directories(out);
  const std::vector<std::string> files = bench::campaignFiles(folder);
  if (files.empty()) return 2;

  TKLIOParser driver;
  std::vector<std::string> errors;
  bench::loadCampaign(driver, files, errors);
  const Timing importing = timed([&] { driver.importFiles(); });
  const Timing sync = timed([&] { driver.synchronize(); });
  errors.clear();

  const std::string csv = out + "/export.csv";
  const std::string lvj = out + "/export.lvj";
  const std::string lvb = out + "/export.lvb";
  // Each export writes a fresh file (a file replaced by a rename is also
  // freed inside the export), and starts with the writes of the one before on
  // disk: otherwise it pays for their write-back.
  auto fresh = [](const std::string& path) {
    std::filesystem::remove(path);
    ::sync();
  };
  // Three rounds, alternating, each export's best kept (the LVB export's too):
  // the first export of a process also pays for bringing the project into the
  // caches, and the time of the kernel's file writes varies from run to run.
  Timing csvTimes[2] = {{1e9, 1e9}, {1e9, 1e9}};
  Timing lvjTimes[2] = {{1e9, 1e9}, {1e9, 1e9}};
  auto keepBest = [](Timing& best, const Timing& t) {
    if (t.wall < best.wall) best = t;
  };
  Timing lvbTime{1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    for (std::size_t workers : {1, 2}) {
      driver.setFormatWorkers(workers);
      fresh(csv);
      keepBest(csvTimes[workers - 1], timed([&] { driver.exportToCSV(csv, ",", ";", -1, true); }));
      fresh(lvj);
      keepBest(lvjTimes[workers - 1], timed([&] { driver.exportToLVJ(lvj); }));
    }
    driver.setFormatWorkers(0);
    fresh(lvb);
    keepBest(lvbTime, timed([&] { driver.exportToLVB(lvb); }));
  }
  const Timing& csvTime = csvTimes[1];
  for (const std::string& e : errors) std::fprintf(stderr, "export error: %s\n", e.c_str());

  std::printf("campaign %s: %zu files, %zu measurements\n", folder.c_str(), files.size(),
              driver.lumvarProject().measurements().size());
  std::printf("import        %8.2f s wall %8.2f s cpu\n", importing.wall, importing.cpu);
  std::printf("synchronize   %8.2f s wall %8.2f s cpu\n", sync.wall, sync.cpu);
  auto row = [](const char* what, const Timing& t, const std::string& path) {
    std::printf("%-15s %8.2f s wall %8.2f s cpu %9.1f MB\n", what, t.wall, t.cpu,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  };
  std::printf("best of three rounds each:\n");
  row("CSV, 1 thread", csvTimes[0], csv);
  row("CSV, 2 threads", csvTimes[1], csv);
  row("LVJ, 1 thread", lvjTimes[0], lvj);
  row("LVJ, 2 threads", lvjTimes[1], lvj);
  row("LVB export", lvbTime, lvb);
  std::printf("LVB / CSV: %.2f (wall), %.2f (cpu)\n", lvbTime.wall / csvTime.wall, lvbTime.cpu / csvTime.cpu);
  return errors.empty() ? 0 : 1;
}
