#pragma once

// What the benchmarks of whole exports share: their clocks, and a parser
// driver loaded with a generated campaign folder and the automatic template
// of its first file, as `klio parse` makes it.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "templates/TImportTemplate.h"

namespace klio::bench {

inline double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
};

inline Timing timed(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpuSeconds();
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpuSeconds() - c0};
}

// The campaign's files; none, after a hint on standard error, when the
// folder holds no campaign.
inline std::vector<std::string> campaignFiles(const std::string& folder) {
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr,
                 "No campaign in %s; make one with\n"
                 "  python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10\n",
                 folder.c_str());
    return {};
  }
  return listInputFiles(folder);
}

// The driver with the campaign's files and the automatic template of the
// first one; the first few errors of its stages go into `errors`.
inline void loadCampaign(TKLIOParser& driver, const std::vector<std::string>& files, std::vector<std::string>& errors) {
  std::unique_ptr<TImportTemplate> importTemplate;
  {
    TKLIOParser probe;
    probe.setWaitForThreads(true);
    probe.addFile(files.front());
    probe.importFiles();
    importTemplate = probe.createDefaultTemplate();
  }
  driver.setWaitForThreads(true);
  driver.setTemplate(std::move(importTemplate));
  for (const std::string& f : files) driver.addFile(f);
  driver.setEvents({.onError = [&errors](void*, const std::string& message) {
    if (errors.size() < 5) errors.push_back(message);
  }});
}

}  // namespace klio::bench
