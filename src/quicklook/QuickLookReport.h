#pragma once

// The quick look as text: the report file BASE.qc.json (docs/quicklook.md
// describes it) and the lines the command line prints per flag kind.

#include <string>
#include <vector>

namespace klio {

class QuickLook;

// "2023-05-08T08:12:00.000Z" for seconds since 1970 UTC, to the millisecond;
// "" for a time that is not finite or outside the years 1 to 9999.
std::string isoUtcText(double unixSeconds);

// The report: campaign name, rows, time span, thresholds, per series its
// minimum, maximum and mean (of the finite values), the flags. Ends with "\n".
std::string quickLookReportText(const QuickLook& look, const std::string& campaign);

// One line per flag kind that occurs, in kind order: "gap: 2 (first
// 2020-01-01T08:01:35.002Z .. 2020-01-01T08:02:06.001Z, rows 95..96)"; a
// problem kind is marked "problem", pause and depth "information".
std::vector<std::string> quickLookSummaryLines(const QuickLook& look);

// The number of flags that are problems (all kinds but pause and depth).
std::size_t quickLookProblemCount(const QuickLook& look);

}  // namespace klio
