#pragma once

// The Progress page's rendering of a run notice: the memo lines it adds and
// the label it sets, as the window shows them (and the command line prints
// them).

#include <optional>
#include <string>
#include <vector>

#include "pipeline/RunNotice.h"

namespace klio {

struct ProgressPageText {
  // The new progress label; none leaves the label as it is.
  std::optional<std::string> label;
  std::vector<std::string> memoLines;

  static ProgressPageText of(const RunNotice& notice);
};

}  // namespace klio
