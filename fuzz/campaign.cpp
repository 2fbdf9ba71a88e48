// A campaign file through the input reader, once on the streaming fast path and
// once on the general path: both must import the same records and report the
// same line errors. Legacy conversion and deciphering are on, as in a run.
// The lines are read from memory on this thread (no file, no worker), the fast
// path through a small line buffer (long lines grow it; the fast path reads
// ahead into its padding), the general path through one that holds the input.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "input/TImporterJSON.h"
#include "model/TLumvarProject.h"
#include "platform/TextLineReader.h"

namespace {

struct Outcome {
  std::string project;
  std::vector<std::pair<std::uint32_t, std::string>> errors;
};

Outcome readCampaign(std::string_view bytes, bool fastPath, std::size_t bufferSize) {
  Outcome out;
  klio::TLumvarProject project;
  project.addSet(std::make_unique<klio::TRecordSet>());
  klio::TImporterJSON reader(&project);
  reader.setFastPath(fastPath);
  reader.onError = [&out](void*, std::uint32_t lineNr, const std::string& m) { out.errors.emplace_back(lineNr, m); };
  const std::unique_ptr<klio::TextLineReader> lines =
      klio::TextLineReader::fromBytes(bytes, "campaign.json", bufferSize);
  reader.importLines(*lines, "campaign.json");
  out.project = klio::fuzz::projectText(project);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Outcome fast = readCampaign(bytes, true, 64);
  const Outcome general = readCampaign(bytes, false, size + 1);
  klio::fuzz::require(fast.errors == general.errors, "fast and general path report the same errors");
  klio::fuzz::require(fast.project == general.project, "fast and general path import the same records");
  return 0;
}
