#pragma once

// What klio check and klio parse write while they run: lines on standard
// output (memo lines) and on standard error (errors, warnings, the closing
// summary; TerminalView says which is which). Every line is flushed at once,
// so that `2>&1` keeps their order. On a terminal, standard error also shows a progress bar with the
// stage's label and an estimate of the time the stage still needs; it is
// cleared before any line is written and drawn again afterwards.

#include <chrono>
#include <string>

namespace klio::cli {

class TerminalOutput {
 public:
  // The progress bar is drawn when standard error is a terminal.
  TerminalOutput();

  // A line on standard output.
  void memoLine(const std::string& line);
  // A line on standard error (an error, a warning, the summary).
  void message(const std::string& line);

  // A new label starts a new stage: its bar starts at 0 and its estimate
  // anew. An empty label hides the bar.
  void setLabel(const std::string& label);
  void setPercent(int percent);
  // Clears the bar.
  void finish();

  // "m:ss" (or "h:mm:ss") of a duration in seconds.
  static std::string clockText(double seconds);

 private:
  void draw();
  void clear();

  bool barShown_;
  bool drawn_ = false;
  std::string label_;
  int percent_ = 0;
  std::chrono::steady_clock::time_point stageStart_;
};

}  // namespace klio::cli
