#pragma once

// The flags of the quick look, found from its series alone:
// - "gap": two consecutive rows further apart than gapFactor × the median
//   interval and at least gapMinSeconds; "pause" instead when a "stop" marker
//   of the logger lies between them (every such pause is listed, also a short one);
// - "dead-time": runs of rows whose live-time fraction is below minLiveFraction;
// - "gain": runs of rows tagged as failed stabilization, and the rows of a
//   gain group whose gain differs from the group before by more than maxGainStep;
// - "count-rate": runs of at least countRateMinRows rows whose total count
//   rate lies outside median ± countRateDeviations robust deviations;
// - "gps": runs of rows without a position, with too few satellites, too high
//   a dilution, or reached from the row before at more than maxGroundSpeed;
// - "depth": the sections between reversals of the logging direction, when
//   there is at least one reversal.
// Flags of one kind that touch or overlap are merged.

#include <vector>

#include "quicklook/QuickLookFlag.h"
#include "quicklook/QuickLookOptions.h"
#include "quicklook/QuickLookSeries.h"

namespace klio {

// pauses: seconds since 1970 UTC of the logger's "stop" markers, ascending.
std::vector<QuickLookFlag> findQuickLookFlags(const QuickLookSeries& series, const std::vector<double>& pauses,
                                              const QuickLookOptions& options);

}  // namespace klio
