/*
 * Registers the quick look's threshold and picture options on a CLI11 subcommand, checks before a
 * run that its files can be written, times the run, and afterwards writes the JSON report and, in
 * builds with the page layer, PNG and SVG pages. quickLookOutputProblem is meant to run before the
 * work and writeQuickLook after it; both derive their file names from the same base through
 * quickLookPath. QuickLookClock takes a steady-clock start and the process's CPU time at restart,
 * and stop freezes both figures so the printed time is that of the look itself, not the time until
 * printing.
 */
#include "QuickLookOutput.h"

#include <CLI/CLI.hpp>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "TerminalOutput.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SafeOutputFile.h"
#include "quicklook/QuickLook.h"
#include "quicklook/QuickLookReport.h"

#if KLIO_HAVE_QUICKLOOK_PAGE
#include "plot/QuickLookPage.h"
#endif

namespace klio::cli {

namespace {
// The process's CPU time.
double processCpuSeconds() {
  timespec t{};
  // A failed read yields 0.0 instead of an error; the clock's figures are differences of these
  // readings.
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
  // Seconds and nanoseconds become one double: tv_sec 2 and tv_nsec 500000000 give 2.5.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

QuickLookClock::QuickLookClock() { restart(); }

void QuickLookClock::restart() {
  wall_ = std::chrono::steady_clock::now();
  cpu_ = processCpuSeconds();
  stopped_ = false;
  // Clearing besideExports_ makes a reused clock report CPU time again until the next stop says
  // otherwise.
  besideExports_ = false;
}

void QuickLookClock::stop(bool besideExports) {
  // Both figures are read before stopped_ is set, because once it is true seconds() and
  // cpuSeconds() return the frozen fields themselves.
  stoppedSeconds_ = seconds();
  stoppedCpuSeconds_ = cpuSeconds();
  stopped_ = true;
  besideExports_ = besideExports;
}

double QuickLookClock::seconds() const {
  // After stop every call returns the same figure, so the lines printed later agree with each
  // other.
  if (stopped_) return stoppedSeconds_;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
}

// The process's CPU time counts every thread, which is why a clock stopped beside the exports
// prints wall time only.
double QuickLookClock::cpuSeconds() const { return stopped_ ? stoppedCpuSeconds_ : processCpuSeconds() - cpu_; }

// Each option writes straight into a field of c, so c must outlive the parsing of sub.
// capture_default_str shows the values the fields hold at this call as the help's defaults, so
// they must be set before it.
void addQuickLookOptions(CLI::App& sub, QuickLookChoices& c, bool pictures) {
  QuickLookOptions& o = c.thresholds;
  // Without pictures only the threshold options exist, and the png and svg fields stay as they
  // are.
  if (pictures) {
    sub.add_flag("--png", c.png, "Also draw the quick look's page as BASE.qc.png");
    sub.add_flag("--svg", c.svg, "Also draw the quick look's page as BASE.qc.svg");
  }
  const std::string group = "Quick-look thresholds";
  sub.add_option("--gap-factor", o.gapFactor, "A gap: more than this many median spectrum intervals")
      ->group(group)
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  sub.add_option("--gap-min", o.gapMinSeconds, "... and at least this many seconds")
      ->group(group)
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // A fraction of real time, so it is bounded on both sides.
  sub.add_option("--min-live-fraction", o.minLiveFraction, "Dead time: live time / real time below this")
      ->group(group)
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  sub.add_option("--max-gain-step", o.maxGainStep, "Gain: a step between groups above this fraction")
      ->group(group)
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  sub.add_option("--count-rate-deviations", o.countRateDeviations,
                 "Count rate: outside the median +- this many robust deviations")
      ->group(group)
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  sub.add_option("--count-rate-rows", o.countRateMinRows, "... for at least this many consecutive spectra")
      ->group(group)
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  sub.add_option("--min-satellites", o.minSatellites, "GPS: fewer satellites than this")
      ->group(group)
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  sub.add_option("--max-dop", o.maxDop, "GPS: a dilution of precision above this")
      ->group(group)
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  sub.add_option("--max-speed", o.maxGroundSpeed, "GPS: a jump implying more than this many m/s")
      ->group(group)
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  sub.add_option("--depth-reversal", o.depthReversalMetres,
                 "Depth: metres back from a turning point that count as a reversal")
      ->group(group)
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

std::string quickLookPath(const std::string& base, const std::string& extension) {
  // The extension gets ".qc" in front of it: ".png" becomes ".qc.png".
  return replaceExtension(base, ".qc" + extension);
}

// Checks run in order and the first failure is returned as text; only the JSON report's path and
// folder are examined, since pictures go beside it.
std::string quickLookOutputProblem(const std::string& base, const QuickLookChoices& choices) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string json = quickLookPath(base, ".json");
  // A folder under the report's name would make opening the report fail.
  if (fs::is_directory(json, ec)) return json + " is a folder";
  fs::path folder = fs::path(json).parent_path();
  // A bare file name has no parent part; "." then checks the working folder.
  if (folder.empty()) folder = ".";
  // ec absorbs filesystem errors, so any error reads as a missing folder.
  if (!fs::is_directory(folder, ec)) return "the folder " + folder.string() + " of " + json + " does not exist";
  // Writing needs W to create the file and X to reach entries inside the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "the folder " + folder.string() + " of " + json + " is not writable";
#if !KLIO_HAVE_QUICKLOOK_PAGE
  // Only picture requests fail in a build without the page layer; the JSON report alone is still
  // allowed.
  if (choices.png || choices.svg) return "this build has no plotting layer for --png and --svg";
#else
  (void)choices;
#endif
  return {};
}

int writeQuickLook(const QuickLook& look, const std::string& campaign, const std::string& base,
                   const QuickLookChoices& choices, const std::string& command, const QuickLookClock& clock,
                   TerminalOutput& out) {
  for (const std::string& line : quickLookSummaryLines(look)) out.message(command + ": " + line);
  const std::size_t problems = quickLookProblemCount(look);
  char took[64];
  // The CPU figure is left out beside the exports; snprintf truncates to the 64-byte buffer rather
  // than overrunning it.
  if (clock.besideExports())
    std::snprintf(took, sizeof took, " (%.2f s beside the exports)", clock.seconds());
  else
    std::snprintf(took, sizeof took, " (%.2f s, %.2f s CPU)", clock.seconds(), clock.cpuSeconds());
  out.message(command + ": " + std::to_string(look.rows()) + " rows, " +
              (problems == 0 ? std::string("no problem flagged") : std::to_string(problems) + " problems flagged") +
              (look.calibrated() ? "" : ", no calibration: no gains") + took);
  // Status 1 when anything is flagged; a failed file below raises it to 2, and nothing lowers it
  // again.
  int status = problems == 0 ? 0 : 1;

  const std::string json = quickLookPath(base, ".json");
  SafeOutputFile file;
  const std::string text = quickLookReportText(look, campaign);
  // The && chain skips the write when open fails and commits only after a full write; on any of
  // the three failures abandon is called and the status becomes 2.
  if (file.open(json) && file.write(text) && file.commit()) {
    out.message(command + ": report written to " + json);
  } else {
    file.abandon();
    out.message(command + ": Writing to file " + json + " failed.");
    status = 2;
  }
#if KLIO_HAVE_QUICKLOOK_PAGE
  // PNG is drawn before SVG; a failed drawing reports its exception's message and the loop still
  // tries the other picture.
  for (const auto& [wanted, extension] : {std::pair{choices.png, ".png"}, std::pair{choices.svg, ".svg"}}) {
    if (!wanted) continue;
    const std::string path = quickLookPath(base, extension);
    try {
      renderQuickLookPage(look, campaign, path);
      out.message(command + ": page drawn to " + path);
    } catch (const std::exception& e) {
      out.message(command + ": " + e.what());
      status = 2;
    }
  }
#else
  (void)choices;
#endif
  return status;
}

}  // namespace klio::cli
