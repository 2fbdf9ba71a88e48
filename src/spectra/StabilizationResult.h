#pragma once

// The gains the stabilization found, one per spectrum row, and which rows
// it failed for (the rows tagged with reason 4 in an LVB project).

#include <cstdint>
#include <vector>

namespace klio {

struct StabilizationResult {
  std::vector<float> gains;
  std::vector<std::uint8_t> failed;
};

}  // namespace klio
