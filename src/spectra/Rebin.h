#pragma once

// Rebinning of a spectrum onto another channel count.

#include <span>
#include <vector>

namespace klio {

// Fills every channel of the already sized target from the source: each source
// channel is shared among the target channels in proportion to its overlap,
// so the total count is kept (within 4-byte float rounding). With equal
// lengths the values are copied; from 2·M to M channels pairs are added; from
// M to 2·M each source channel is halved. An empty source gives all zeros.
void rebinSpectrum(std::span<const float> source, std::span<float> target);

// The source rebinned to targetLength channels.
std::vector<float> rebinSpectrum(std::span<const float> source, std::size_t targetLength);

}  // namespace klio
