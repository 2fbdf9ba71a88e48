#include "export/TExporterGeneric.h"

#include <utility>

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

bool TExporterGeneric::hasRequiredQuantities(const TRecordMeasurement& measurement) const {
  for (const TRecordQuantity* q : FRequiredQuantities)
    if (!measurement.hasQuantity(q)) return false;
  return true;
}

void TExporterGeneric::reportError(const std::string& message) {
  if (onError) onError(this, message);
}

void TExporterGeneric::reportException(const std::exception& error) { reportError(error.what()); }

}  // namespace klio
