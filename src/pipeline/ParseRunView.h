#pragma once

// What the parse run shows and asks, without any toolkit: what happened (typed
// notices), the Progress page (memo lines, the progress label, the progress
// bar), the save dialog (as a question for a base file name), yes/no
// questions and error messages. The command line and the desktop window each
// implement it.
//
// Every call is made on the main thread.

#include <string>

namespace klio {

struct RunNotice;

class ParseRunView {
 public:
  virtual ~ParseRunView() = default;

  // What happened, in order. By default the Progress page shows it: its
  // rendering (ProgressPageText) goes to the label and the memo below.
  virtual void notify(const RunNotice& notice);

  // The progress memo.
  virtual void clearMemo() = 0;
  virtual void addMemoLine(const std::string& line) = 0;
  // The one-line progress label (repainted at once).
  virtual void setProgressLabel(const std::string& text) = 0;
  // The progress bar, 0 to 100.
  virtual void setProgressPercent(int percent) = 0;

  // The save dialog: title and filter ("CSV files|*.csv", empty with several
  // outputs). Answers false when cancelled, otherwise true with the chosen
  // file name (full path) in `filename`.
  virtual bool askExportFileName(const std::string& title, const std::string& filter, std::string& filename) = 0;
  // A confirmation with the answers Yes (true) and No (false).
  virtual bool confirm(const std::string& question) = 0;
  // An error message box.
  virtual void showError(const std::string& message) = 0;

  // The Progress page is to be shown (before the run starts).
  virtual void showProgressPage() {}
  // Lets the user interface process its pending events (draw the page).
  virtual void processEvents() {}
  // Buttons and pages follow the run's state (see TParseRun::backEnabled,
  // closeEnabled).
  virtual void updateControls() {}
};

}  // namespace klio
