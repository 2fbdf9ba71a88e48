#pragma once

// Which measurements of a project the exports write: those that hold every
// required quantity, as one flag per measurement. The exports of one parse
// share one ExportRows, so that the rows are found once rather than by each
// export over every value of the project. What it holds is valid for one
// list of required quantities and one count of measurements; the driver
// clears it whenever the project changes (an import, a synchronization).
//
// Used by one stage at a time: the driver runs its stages one after another.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace klio {

class TLumvarProject;
class TRecordMeasurement;
class TRecordQuantity;

class ExportRows {
 public:
  // Measurements from which flagsOf walks them on two threads.
  static constexpr std::size_t kTwoHalvesFrom = 65536;
  // One flag per measurement of the project: 1 when it holds a value of
  // every required quantity (every measurement for an empty list).
  static std::vector<std::uint8_t> flagsOf(const TLumvarProject& project,
                                           const std::vector<TRecordQuantity*>& required);
  // The measurements that are rows: those of `flags` when they are one per
  // measurement (flags an export of this project found), otherwise those
  // flagsOf finds for `required`.
  static std::vector<const TRecordMeasurement*> rowsOf(const TLumvarProject& project,
                                                       const std::vector<TRecordQuantity*>& required,
                                                       const std::vector<std::uint8_t>* flags);

  // The flags found for this list of required quantities and this count of
  // measurements; nullptr when none are held for them.
  const std::vector<std::uint8_t>* find(const std::vector<TRecordQuantity*>& required, std::size_t measurements) const;
  // Keeps the flags found for the list (one per measurement); answers them.
  const std::vector<std::uint8_t>& store(const std::vector<TRecordQuantity*>& required,
                                         std::vector<std::uint8_t> flags);
  void clear();

 private:
  std::vector<TRecordQuantity*> required_;
  std::vector<std::uint8_t> flags_;
  bool held_ = false;
};

}  // namespace klio
