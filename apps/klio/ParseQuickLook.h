#pragma once

// The quick look of `klio parse --qc`, worked out on a thread of its own
// while the parse's later exports run. It needs the gains of the LVB export
// (when one is written) and the rows the exports found; from the moment
// both are known it only reads the project, as the exports do, so it can run
// beside them and fill the time they spend waiting for the disk.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuickLookOutput.h"
#include "quicklook/QuickLookOptions.h"
#include "spectra/StabilizationResult.h"

namespace klio {
class QuickLook;
class TLumvarProject;
}  // namespace klio

namespace klio::cli {

class TerminalOutput;

class ParseQuickLook {
 public:
  explicit ParseQuickLook(QuickLookOptions options);
  // Stops a quick look still running and waits for its thread.
  ~ParseQuickLook();
  ParseQuickLook(const ParseQuickLook&) = delete;
  ParseQuickLook& operator=(const ParseQuickLook&) = delete;

  // Starts the quick look of the project, which must stay unchanged until
  // finish, with copies of the gains and of the row flags (null: found by the
  // quick look). besideExports: exports still run meanwhile (its clock then
  // shows its wall time only). Once only; later calls do nothing.
  void start(const TLumvarProject& project, const StabilizationResult& gains, const std::vector<std::uint8_t>* rowFlags,
             bool besideExports);
  bool started() const { return thread_.joinable(); }

  // Waits for the quick look, showing its progress on `out`; answers it, or
  // null when it was stopped (Ctrl-C). Throws klio::Error when it failed.
  std::unique_ptr<QuickLook> finish(TerminalOutput& out);

  // Its wall time, from start to its end (not the waiting in finish).
  const QuickLookClock& clock() const { return clock_; }

 private:
  void run(const TLumvarProject& project);

  QuickLookOptions options_;
  StabilizationResult gains_;
  std::vector<std::uint8_t> rowFlags_;
  bool haveRowFlags_ = false;
  bool besideExports_ = false;
  QuickLookClock clock_;

  std::atomic<int> percent_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;                // guarded by mutex_
  std::unique_ptr<QuickLook> look_;  // set by the thread before done_
  std::string error_;                // the message of a failure
  std::thread thread_;
};

}  // namespace klio::cli
