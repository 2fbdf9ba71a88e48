#pragma once

// The parse run on a terminal (klio parse and klio check): the run's notices
// rendered as the Progress page's lines, on standard output, except errors
// and the lines of an aborted run, which go to standard error (TerminalOutput
// flushes each, so `2>&1` keeps their order); the stage's label and percent
// as the progress bar; every notice also goes to the closing summary
// (RunReport). Overwrite questions are asked on the terminal.

#include <functional>
#include <string>
#include <vector>

#include "YesNoQuestion.h"
#include "pipeline/ParseRunView.h"

namespace klio::cli {

class RunReport;
class TerminalOutput;

class TerminalView : public ParseRunView {
 public:
  // command: the prefix of messages ("klio parse"); base: the answer to the
  // save dialog. out, report and question are not owned.
  TerminalView(std::string command, std::string base, const YesNoQuestion& question, TerminalOutput& out,
               RunReport& report);

  // The "... done." lines of the stages (klio check shows none).
  void setStageEndsShown(bool shown) { stageEndsShown_ = shown; }

  // The questions declined because there is no terminal to answer them.
  const std::vector<std::string>& declinedQuestions() const { return declinedQuestions_; }
  // True once an error message was shown (a template that could not be read).
  bool messageShown() const { return messageShown_; }

  // Called with every notice once it is shown.
  void setNoticeObserver(std::function<void(const RunNotice&)> observer) { observer_ = std::move(observer); }

  void notify(const RunNotice& notice) override;
  void clearMemo() override {}
  void addMemoLine(const std::string& line) override;
  void setProgressLabel(const std::string& text) override;
  void setProgressPercent(int percent) override;
  bool askExportFileName(const std::string& title, const std::string& filter, std::string& filename) override;
  bool confirm(const std::string& question) override;
  void showError(const std::string& message) override;

 private:
  std::string command_;
  std::string base_;
  const YesNoQuestion& question_;
  TerminalOutput& out_;
  RunReport& report_;
  bool stageEndsShown_ = true;
  std::vector<std::string> declinedQuestions_;
  bool messageShown_ = false;
  std::function<void(const RunNotice&)> observer_;
};

}  // namespace klio::cli
