// The exports for the tools of the field (GeoJSON, KML, ASEG-GDF2, Geosoft
// XYZ) of a generated campaign beside its CSV export: the campaign is
// imported and synchronized once (automatic template, as `klio parse` does),
// then each export runs on its own, three rounds alternating, each export's
// best wall time kept; file sizes and the ratio to the CSV export printed.
//
//   python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10
//   cmake --build build --target bench_field_exports && build/bench/bench_field_exports [FOLDER] [OUT_DIR] [ONLY]
//
// ONLY names the exports to run, comma-separated (csv,geojson,kml,gdf,xyz;
// all by default): one export alone for a profile (perf record).
//
// Goal: each export takes at most 1.5 times as long as the CSV export (the
// spectrum fields of GDF and XYZ included, rebinned to 512 channels).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/TExporterGDF.h"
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
  driver.importFiles();
  driver.synchronize();
  errors.clear();

  struct Export {
    const char* key;
    const char* name;
    std::string path;
    std::function<void(const std::string&)> run;
    std::vector<std::string> files;
    Timing best;
  };
  std::vector<Export> exports = {
      {"csv",
       "CSV",
       out + "/field.csv",
       [&](const std::string& p) { driver.exportToCSV(p, ",", ";", -1, true); },
       {},
       {}},
      {"geojson",
       "GeoJSON",
       out + "/field.geojson",
       [&](const std::string& p) { driver.exportToGeoJSON(p, ""); },
       {},
       {}},
      {"kml", "KML", out + "/field.kml", [&](const std::string& p) { driver.exportToKML(p, ""); }, {}, {}},
      {"gdf", "ASEG-GDF2", out + "/field.dat", [&](const std::string& p) { driver.exportToGDF(p, "", 512); }, {}, {}},
      {"xyz", "Geosoft XYZ", out + "/field.xyz", [&](const std::string& p) { driver.exportToXYZ(p, "", 512); }, {}, {}},
  };
  for (Export& e : exports) e.files = {e.path};
  exports[3].files.push_back(TExporterGDF::definitionFileOf(exports[3].path));
  exports[3].files.push_back(TExporterGDF::descriptionFileOf(exports[3].path));
  if (argc > 3) {
    const std::string only = std::string(",") + argv[3] + ",";
    std::erase_if(exports,
                  [&](const Export& e) { return only.find(std::string(",") + e.key + ",") == std::string::npos; });
    if (exports.empty()) {
      std::fprintf(stderr, "no export named in %s (csv,geojson,kml,gdf,xyz)\n", argv[3]);
      return 2;
    }
  }

  // Each export writes fresh files and starts with the writes of the one
  // before on disk (otherwise it pays for their write-back).
  for (int round = 0; round < 3; ++round) {
    for (Export& e : exports) {
      for (const std::string& f : e.files) std::filesystem::remove(f);
      ::sync();
      const Timing t = timed([&] { e.run(e.path); });
      if (t.wall < e.best.wall) e.best = t;
    }
  }
  for (const std::string& e : errors) std::fprintf(stderr, "export error: %s\n", e.c_str());
  std::printf("campaign %s: %zu files, %zu measurements\n", folder.c_str(), files.size(),
              driver.lumvarProject().measurements().size());
  std::printf("best of three rounds each:\n");
  const Timing csv = exports[0].best;  // the first one run when CSV is left out
  for (const Export& e : exports) {
    double bytes = 0;
    for (const std::string& f : e.files) bytes += static_cast<double>(std::filesystem::file_size(f));
    std::printf("%-12s %7.2f s wall %7.2f s cpu %9.1f MB  %.2f x CSV (wall)\n", e.name, e.best.wall, e.best.cpu,
                bytes / 1e6, e.best.wall / csv.wall);
  }
  if (std::string(exports[0].key) != "csv") std::printf("(ratios to %s: CSV was not run)\n", exports[0].name);
  return errors.empty() ? 0 : 1;
}
