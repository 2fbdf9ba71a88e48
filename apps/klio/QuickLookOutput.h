#pragma once

// What `klio qc` and `klio parse --qc` share: the threshold options, the
// names of the quick look's files and their writing, the lines on standard
// error and the exit status.

#include <chrono>
#include <string>

#include "quicklook/QuickLookOptions.h"

namespace CLI {
class App;
}

namespace klio {
class QuickLook;
}

namespace klio::cli {

class TerminalOutput;

struct QuickLookChoices {
  QuickLookOptions thresholds;
  bool png = false;
  bool svg = false;
};

// --gap-factor ... --depth-reversal and, with pictures, --png and --svg.
void addQuickLookOptions(CLI::App& sub, QuickLookChoices& choices, bool pictures);

// BASE.qc.json and, when chosen, BASE.qc.png and BASE.qc.svg, where BASE is
// the base name without its extension.
std::string quickLookPath(const std::string& base, const std::string& extension);

// Why the quick look's files cannot be written beside `base`; empty when they can.
std::string quickLookOutputProblem(const std::string& base, const QuickLookChoices& choices);

// The time the quick look took: wall clock and the processor time of the
// process (the quick look runs alone, on the calling thread and a helper).
class QuickLookClock {
 public:
  QuickLookClock();
  void restart();
  // Holds the figures of this moment. A quick look that ran beside the
  // parse's exports shows its wall time only: the process's CPU time then
  // also counts the exports'.
  void stop(bool besideExports);
  bool besideExports() const { return besideExports_; }
  double seconds() const;
  double cpuSeconds() const;

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
  bool stopped_ = false;
  bool besideExports_ = false;
  double stoppedSeconds_ = 0.0;
  double stoppedCpuSeconds_ = 0.0;
};

// Writes the files, prints one line per flag kind, the rows with the time
// the quick look took, and where the files went (as `command: ...`), and
// answers the exit status: 0 no problem flagged, 1 a problem flagged, 2 a
// file could not be written.
int writeQuickLook(const QuickLook& look, const std::string& campaign, const std::string& base,
                   const QuickLookChoices& choices, const std::string& command, const QuickLookClock& clock,
                   TerminalOutput& out);

}  // namespace klio::cli
