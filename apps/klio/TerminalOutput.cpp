/*
 * Writes lines to standard output and standard error while keeping a one-line progress bar on
 * standard error. Every line first erases the bar, flushes the other stream so interleaved output
 * stays in order, writes and flushes itself, then redraws the bar. drawn_ records whether a bar is
 * on screen, so clearing emits the erase sequence only when needed.
 */
#include "TerminalOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace klio::cli {

namespace {

constexpr int kBarWidth = 30;
// The estimate is shown once the stage has run this long and moved this far.
constexpr double kEstimateAfterSeconds = 1.0;
constexpr int kEstimateAfterPercent = 2;

}  // namespace

// Without a terminal, draw returns early and drawn_ stays false, so no escape sequences are ever
// written.
TerminalOutput::TerminalOutput() : barShown_(::isatty(STDERR_FILENO) != 0) {}

void TerminalOutput::memoLine(const std::string& line) {
  clear();
  std::cerr.flush();
  std::cout << line << "\n" << std::flush;
  draw();
}

void TerminalOutput::message(const std::string& line) {
  clear();
  std::cout.flush();
  std::cerr << line << "\n" << std::flush;
  draw();
}

void TerminalOutput::setLabel(const std::string& label) {
  if (label != label_) {
    label_ = label;
    percent_ = 0;
    stageStart_ = std::chrono::steady_clock::now();
  }
  if (label_.empty()) {
    clear();
    return;
  }
  draw();
}

void TerminalOutput::setPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == percent_) return;
  percent_ = percent;
  draw();
}

void TerminalOutput::finish() { clear(); }

std::string TerminalOutput::clockText(double seconds) {
  // Rounded to whole seconds, negatives to 0: 3725 s gives "1:02:05", 65.4 s gives "1:05".
  const long total = std::max(0L, static_cast<long>(seconds + 0.5));
  char buf[32];
  if (total >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  return buf;
}

void TerminalOutput::draw() {
  if (!barShown_ || label_.empty()) return;
  // At 50% the 30 cells split into 15 '#' and 15 '-'.
  const int filled = percent_ * kBarWidth / 100;
  // "\r\033[K" returns to the line's start and erases it before the bar is redrawn.
  std::string bar = "\r\033[K[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  bar += "] ";
  bar += std::to_string(percent_);
  bar += "% ";
  bar += label_;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count();
  // percent_ of at least 2 also keeps the division below from dividing by zero.
  if (elapsed >= kEstimateAfterSeconds && percent_ >= kEstimateAfterPercent && percent_ < 100) {
    bar += ' ';
    // Linear estimate: 10 s at 20% gives 10 * 80 / 20 = 40 s, shown as "0:40 left".
    bar += clockText(elapsed * (100 - percent_) / percent_);
    bar += " left";
  }
  std::cerr << bar << std::flush;
  drawn_ = true;
}

void TerminalOutput::clear() {
  if (!drawn_) return;
  std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace klio::cli
