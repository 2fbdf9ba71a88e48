/*
 * Finds each listed quantity's value in one pass over the row. For each data position, seenAt_
 * remembers the quantity last found there and its slot in the list, so the list is searched only
 * where that quantity has changed since the row before.
 */
#include "export/RowValueIndex.h"

#include <algorithm>

#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"

namespace klio {

RowValueIndex::RowValueIndex(std::span<const TRecordQuantity* const> quantities)
    : quantities_(quantities.begin(), quantities.end()), values_(quantities.size(), nullptr) {}

std::size_t RowValueIndex::indexOf(const TRecordQuantity* q) const {
  const auto it = std::find(quantities_.begin(), quantities_.end(), q);
  return it == quantities_.end() ? kNotListed : static_cast<std::size_t>(it - quantities_.begin());
}

void RowValueIndex::read(const TRecordMeasurement& measurement) {
  std::fill(values_.begin(), values_.end(), nullptr);
  const auto data = measurement.data();
  if (seenAt_.size() < data.size()) seenAt_.resize(data.size());
  for (std::size_t j = 0; j < data.size(); ++j) {
    const TRecordData* d = data[j];
    Seen& seen = seenAt_[j];
    if (seen.quantity != d->quantity()) seen = {d->quantity(), indexOf(d->quantity())};
    // Only a slot that is still empty is filled, so a quantity the row holds twice keeps its first
    // value, as valueOf finds it.
    if (seen.index != kNotListed && values_[seen.index] == nullptr) values_[seen.index] = d;
  }
}

}  // namespace klio
