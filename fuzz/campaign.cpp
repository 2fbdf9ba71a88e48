// A campaign file through the input reader, once on the streaming fast path and
// once on the general path: both must import the same records and report the
// same line errors. Legacy conversion and deciphering are on, as in a run.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "input/TImporterJSON.h"
#include "model/TLumvarProject.h"
#include "platform/QueueDispatcher.h"

namespace {

struct Outcome {
  std::string project;
  std::vector<std::pair<std::uint32_t, std::string>> errors;
};

Outcome readCampaign(const std::string& path, bool fastPath) {
  Outcome out;
  klio::TLumvarProject project;
  project.addSet(std::make_unique<klio::TRecordSet>());
  klio::QueueDispatcher queue;
  klio::TImporterJSON reader(&project);
  reader.setDispatcher(&queue);
  reader.setFastPath(fastPath);
  reader.onError = [&out](void*, std::uint32_t lineNr, const std::string& m) { out.errors.emplace_back(lineNr, m); };
  reader.start(path);
  reader.waitForAndDeliver();
  out.project = klio::fuzz::projectText(project);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path =
      klio::fuzz::writeScratch("campaign.json", std::string_view(reinterpret_cast<const char*>(data), size));
  const Outcome fast = readCampaign(path, true);
  const Outcome general = readCampaign(path, false);
  klio::fuzz::require(fast.errors == general.errors, "fast and general path report the same errors");
  klio::fuzz::require(fast.project == general.project, "fast and general path import the same records");
  return 0;
}
