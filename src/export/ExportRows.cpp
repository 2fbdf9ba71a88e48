#include "export/ExportRows.h"

#include <utility>

namespace klio {

const std::vector<std::uint8_t>* ExportRows::find(const std::vector<TRecordQuantity*>& required,
                                                  std::size_t measurements) const {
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
