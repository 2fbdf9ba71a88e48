/*
 * Renders the notice and passes the label, when there is one, and then each memo line in order to
 * the view.
 */
#include "pipeline/ParseRunView.h"

#include "pipeline/ProgressPageText.h"

namespace klio {

void ParseRunView::notify(const RunNotice& notice) {
  const ProgressPageText text = ProgressPageText::of(notice);
  if (text.label) setProgressLabel(*text.label);
  for (const std::string& line : text.memoLines) addMemoLine(line);
}

}  // namespace klio
