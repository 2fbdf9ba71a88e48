/*
 * Finds which measurements are export rows and keeps one set of those flags for reuse. flagsOf
 * marks each measurement that holds every required quantity. rowsOf turns flags into pointers,
 * finding them itself when none or flags of the wrong length are given. find answers the held
 * flags only for the same list and count; store replaces them.
 */
#include "export/ExportRows.h"

#include <utility>

#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "platform/TwoHalves.h"

namespace klio {

std::vector<std::uint8_t> ExportRows::flagsOf(const TLumvarProject& project,
                                              const std::vector<TRecordQuantity*>& required) {
  const auto& measurements = project.measurements();
  // Every flag starts at 0; each half writes only its own [begin, end) slice.
  std::vector<std::uint8_t> flags(measurements.size(), 0);
  // Each measurement's values are walked: a large project on both cores.
  inTwoHalves(measurements.size(), kTwoHalvesFrom, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      bool all = true;
      // Stops asking after the first missing quantity; an empty list leaves all true.
      for (const TRecordQuantity* q : required) all = all && measurements[k]->hasQuantity(q);
      flags[k] = all ? 1 : 0;
    }
  });
  return flags;
}

std::vector<const TRecordMeasurement*> ExportRows::rowsOf(const TLumvarProject& project,
                                                          const std::vector<TRecordQuantity*>& required,
                                                          const std::vector<std::uint8_t>* flags) {
  const auto& measurements = project.measurements();
  std::vector<std::uint8_t> found;
  if (flags == nullptr || flags->size() != measurements.size()) {
    found = flagsOf(project, required);
    flags = &found;
  }
  std::vector<const TRecordMeasurement*> rows;
  for (std::size_t k = 0; k < measurements.size(); ++k)
    if ((*flags)[k] != 0) rows.push_back(measurements[k].get());
  return rows;
}

const std::vector<std::uint8_t>* ExportRows::find(const std::vector<TRecordQuantity*>& required,
                                                  std::size_t measurements) const {
  // The list is compared pointer by pointer in order, so the same quantities in another order
  // miss.
  if (!held_ || required != required_ || flags_.size() != measurements) return nullptr;
  return &flags_;
}

const std::vector<std::uint8_t>& ExportRows::store(const std::vector<TRecordQuantity*>& required,
                                                   std::vector<std::uint8_t> flags) {
  required_ = required;
  flags_ = std::move(flags);
  held_ = true;
  return flags_;
}

void ExportRows::clear() {
  required_.clear();
  flags_.clear();
  held_ = false;
}

}  // namespace klio
