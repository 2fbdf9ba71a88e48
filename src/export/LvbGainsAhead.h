#pragma once

// The gain search of an LVB export, started before the export's stage: while
// the project is synchronized and the outputs before the LVB file are
// written, the rows' spectra are summed into their groups and the groups'
// gains searched on a thread of its own, so that the export mostly finds its
// gains ready instead of waiting for them with a core idle.
//
// start() takes, on the calling thread, what the search reads of each row
// (the rows being the measurements that hold every spectrum quantity; the
// measurement, its spectrum array and its live time, export/LvbSpectrumInput.h)
// and the calibration of the project's first OCF string. The thread then
// reads only the spectrum arrays, which nothing changes once imported: the
// synchronization may add values to the measurements meanwhile.
//
// The export takes the gains only when its own rows are the same
// measurements with the same inputs (sameRow); otherwise it searches them
// itself, as without a search ahead. Either way the gains, the failed rows and
// the calibration's search interval are those of its own search.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "export/LvbSpectrumInput.h"
#include "platform/DateTime.h"
#include "spectra/StabilizationResult.h"
#include "spectra/TGammaTools.h"

namespace klio {

class TLumvarProject;
class TRecordMeasurement;

class LvbGainsAhead {
 public:
  // The search of the project's rows, started; nullptr when the LVB export
  // would not search (no spectrum quantity, no usable calibration: the export
  // reports that itself).
  static std::unique_ptr<LvbGainsAhead> start(const TLumvarProject& project);
  // Stops the search and waits for its thread.
  ~LvbGainsAhead();
  LvbGainsAhead(const LvbGainsAhead&) = delete;
  LvbGainsAhead& operator=(const LvbGainsAhead&) = delete;

  // Asks the search to stop soon (from any thread).
  void stop();

  // The nice value of the search's thread.
  static constexpr int kNice = 10;
  // Rows from which their inputs are read, and checked, on two threads.
  static constexpr std::size_t kTwoHalvesFrom = 8192;

  std::size_t rowCount() const { return rows_.size(); }
  // Whether the export's row `row` is the measurement the search took there,
  // with the same spectrum and live time.
  bool sameRow(std::size_t row, const TRecordMeasurement& measurement, const LvbSpectrumInput& input) const;

  // Waits for the search, reporting the rows searched as a percentage now
  // and then; a report answered false stops the wait (false). Throws the
  // search's error.
  bool wait(const std::function<bool(int percentage)>& progress);
  // After a wait that answered true: the gains and failed rows, and the
  // calibration's search interval as the search left it.
  StabilizationResult takeResult() { return std::move(result_); }
  TSTabInterval stabInterval() const { return tools_.Stabinterval(); }

 private:
  struct Row {
    const TRecordMeasurement* measurement;  // compared, never read by the thread
    LvbSpectrumInput input;
    TDateTime time;
  };
  LvbGainsAhead() = default;
  void run();

  std::vector<Row> rows_;
  TGammaTools tools_;
  StabilizationResult result_;

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> rowsDone_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;      // the thread has ended
  bool complete_ = false;  // every row searched
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace klio
