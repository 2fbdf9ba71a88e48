#pragma once

// The first value of each of a list of quantities in one row, found in one
// pass over the row's data instead of one search per quantity. Rows of one
// project hold their data mostly in the same order, so which quantity of the
// list stood at each data position in the row before is remembered and
// checked first; a quantity met elsewhere is looked up in the list.

#include <cstddef>
#include <span>
#include <vector>

namespace klio {

class TRecordData;
class TRecordMeasurement;
class TRecordQuantity;

class RowValueIndex {
 public:
  explicit RowValueIndex(std::span<const TRecordQuantity* const> quantities);

  // Reads the row: afterwards value(k) is its first value of quantity k of
  // the list (as valueOf in RowValues.h finds it), null when it has none.
  void read(const TRecordMeasurement& measurement);
  const TRecordData* value(std::size_t k) const { return values_[k]; }

 private:
  static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);
  // The list position of q (kNotListed when it is not in the list).
  std::size_t indexOf(const TRecordQuantity* q) const;

  struct Seen {
    const TRecordQuantity* quantity = nullptr;
    std::size_t index = kNotListed;
  };
  std::vector<const TRecordQuantity*> quantities_;
  std::vector<const TRecordData*> values_;
  std::vector<Seen> seenAt_;  // by data position, from the rows before
};

}  // namespace klio
