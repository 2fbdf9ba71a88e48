#pragma once

// Reading the values of one export row.

#include <span>

#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"

namespace klio {

// The first value of that very quantity in the measurement (in any set), as
// the CSV export writes it; null when there is none.
inline const TRecordData* valueOf(const TRecordMeasurement& measurement, const TRecordQuantity* quantity) {
  for (const TRecordData* d : measurement.data())
    if (d->quantity() == quantity) return d;
  return nullptr;
}

}  // namespace klio
