/*
 * Adapts ParseRunView to a terminal: each notice first updates the RunReport, then its
 * ProgressPageText sets the bar's label and writes its lines through TerminalOutput, and finally
 * reaches the optional observer.
 */
#include "TerminalView.h"

#include "RunReport.h"
#include "TerminalOutput.h"
#include "pipeline/ProgressPageText.h"
#include "pipeline/RunNotice.h"

namespace klio::cli {

TerminalView::TerminalView(std::string command, std::string base, const YesNoQuestion& question, TerminalOutput& out,
                           RunReport& report)
    : command_(std::move(command)), base_(std::move(base)), question_(question), out_(out), report_(report) {}

void TerminalView::notify(const RunNotice& notice) {
  report_.note(notice);
  const ProgressPageText text = ProgressPageText::of(notice);
  if (text.label) out_.setLabel(*text.label);
  // Stage-end lines are dropped when stageEndsShown_ is false; lines of error and aborted notices
  // go to standard error, all others to standard output.
  if (notice.kind != RunNotice::Kind::stageEnded || stageEndsShown_) {
    const bool toStandardError = notice.kind == RunNotice::Kind::error || notice.kind == RunNotice::Kind::aborted;
    for (const std::string& line : text.memoLines) {
      if (toStandardError)
        out_.message(line);
      else
        out_.memoLine(line);
    }
  }
  if (observer_) observer_(notice);
}

void TerminalView::addMemoLine(const std::string& line) { out_.memoLine(line); }

void TerminalView::setProgressLabel(const std::string& text) { out_.setLabel(text); }

void TerminalView::setProgressPercent(int percent) { out_.setPercent(percent); }

// No dialog is shown: the answer is always base_.
bool TerminalView::askExportFileName(const std::string&, const std::string&, std::string& filename) {
  filename = base_;
  return true;
}

bool TerminalView::confirm(const std::string& question) {
  // The bar is cleared first so the question is not written over it.
  out_.finish();
  const YesNoQuestion::Answer answer = question_.ask(question);
  // Only questions unanswerable without a terminal are recorded; a user's "no" is not.
  if (answer == YesNoQuestion::Answer::noTerminal) declinedQuestions_.push_back(question);
  return answer == YesNoQuestion::Answer::yes;
}

void TerminalView::showError(const std::string& message) {
  out_.message(command_ + ": " + message);
  messageShown_ = true;
}

}  // namespace klio::cli
