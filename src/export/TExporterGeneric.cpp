/*
 * Shared exporter code: start stores the file name before starting the worker, exportFlags finds
 * or reuses the per-measurement row flags, and failures reach onError.
 */
#include "export/TExporterGeneric.h"

#include <thread>
#include <utility>

#include "export/ExportRows.h"
#include "model/TLumvarProject.h"
#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"

namespace klio {

TExporterGeneric::TExporterGeneric() = default;

TExporterGeneric::TExporterGeneric(TLumvarProject* lumvarProject) : Stage(lumvarProject) {}

TExporterGeneric::~TExporterGeneric() = default;

void TExporterGeneric::start(const std::string& name) {
  filename = name;
  Worker::start();
}

bool TExporterGeneric::secondThread(std::size_t formatWorkers) {
  // hardware_concurrency may return 0 when the core count is unknown, which gives false.
  return formatWorkers == 0 ? std::thread::hardware_concurrency() >= 2 : formatWorkers >= 2;
}

const std::vector<std::uint8_t>& TExporterGeneric::exportFlags() {
  const TLumvarProject* project = lumvarProject();
  // Without a project the count is 0 and the flags are empty.
  const std::size_t count = project != nullptr ? project->measurements().size() : 0;
  if (sharedRows_ != nullptr) {
    // Flags are looked up by required quantities and measurement count, so an export of the same
    // project reuses them. Otherwise the result is stored in the shared rows or in ownFlags_, and
    // the reference points there.
    if (const std::vector<std::uint8_t>* flags = sharedRows_->find(FRequiredQuantities, count)) return *flags;
  }
  std::vector<std::uint8_t> flags =
      project != nullptr ? ExportRows::flagsOf(*project, FRequiredQuantities) : std::vector<std::uint8_t>();
  if (sharedRows_ != nullptr) return sharedRows_->store(FRequiredQuantities, std::move(flags));
  ownFlags_ = std::move(flags);
  return ownFlags_;
}

void TExporterGeneric::reportError(const std::string& message) {
  if (onError) onError(this, message);
}

void TExporterGeneric::reportException(const std::exception& error) { reportError(error.what()); }

}  // namespace klio
