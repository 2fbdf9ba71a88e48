#pragma once

#include <cstdint>

namespace klio {

// How the synchronizer maps a quantity's values onto the target timeline.
// Stored as one byte; a value read outside 0..3 is kept as read (low byte).
enum class TSynchronisationMethod : std::uint8_t {
  smInterpolate = 0,
  smClosest = 1,
  smFirst = 2,
  smLast = 3,
};

}  // namespace klio
