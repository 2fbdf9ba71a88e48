/*
 * start() takes, on the calling thread, each row's measurement, spectrum input and time stamp and
 * a copy of the OCF calibration; run() then sums and searches the rows on a low-priority thread of
 * its own, using an LvbGainSearch without a further thread. The thread publishes its progress in
 * rowsDone_ and its end in done_, complete_ and error_ under mutex_; wait() polls these and
 * reports to the caller. stop() and the destructor end the search early.
 */
#include "export/LvbGainsAhead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "export/ExportRows.h"
#include "export/LvbGainSearch.h"
#include "export/TExporterLVB.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/TwoHalves.h"

namespace klio {

std::unique_ptr<LvbGainsAhead> LvbGainsAhead::start(const TLumvarProject& project) {
  const std::vector<TRecordQuantity*> required = project.getSpectrumQuantities();
  // Without a spectrum quantity or an OCF string the export would not search, so nothing is
  // started.
  if (required.empty() || project.OCFStrings().empty()) return nullptr;
  std::unique_ptr<TGammaTools> calibration = TExporterLVB::calibrationFromOCF(project.OCFStrings().front());
  if (!calibration) return nullptr;
  std::unique_ptr<LvbGainsAhead> ahead(new LvbGainsAhead());
  ahead->tools_.copyFrom(*calibration);
  std::vector<Row>& rows = ahead->rows_;
  for (const TRecordMeasurement* m : ExportRows::rowsOf(project, required, nullptr)) rows.push_back({m, {}, 0});
  // Inputs and time stamps are read here, before the thread starts, so the thread never walks the
  // measurements' values.
  inTwoHalves(rows.size(), kTwoHalvesFrom, [&rows](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      rows[r].input = LvbSpectrumInput::of(*rows[r].measurement);
      rows[r].time = rows[r].measurement->timeStamp();
    }
  });
  // The object lives on the heap, so the raw pointer the thread captures stays valid after the
  // unique_ptr is returned.
  LvbGainsAhead* self = ahead.get();
  ahead->thread_ = std::thread([self] { self->run(); });
  return ahead;
}

LvbGainsAhead::~LvbGainsAhead() {
  stop();
  // The join comes before the rows, tools and result the thread uses are destroyed.
  if (thread_.joinable()) thread_.join();
}

void LvbGainsAhead::stop() { stop_.store(true, std::memory_order_relaxed); }

bool LvbGainsAhead::sameRow(std::size_t row, const TRecordMeasurement& measurement,
                            const LvbSpectrumInput& input) const {
  const Row& r = rows_[row];
  // The same measurement pointer, the input compared bit for bit and the same time stamp are all
  // needed.
  return r.measurement == &measurement && r.input.sameAs(input) && r.time == measurement.timeStamp();
}

void LvbGainsAhead::run() {
  // The search fills the time the stages before the export leave a core
  // idle, and gives way to their work meanwhile (on Linux a thread's own
  // nice value).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
  try {
    // The groups are searched on this thread as they fill.
    LvbGainSearch search(tools_, kLvbStabilization, LvbSpectrumInput::kChannels, rows_.size(), false);
    LvbSpectrumInput::Channels channels{};
    bool stopped = false;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      // Checked once per row, so a stop takes effect after the row under way.
      if (stop_.load(std::memory_order_relaxed)) {
        stopped = true;
        break;
      }
      rows_[r].input.rebinInto(channels);
      search.add(rows_[r].time, rows_[r].input.livetime, channels);
      // Relaxed, as this count only feeds the progress reports of wait().
      rowsDone_.store(r + 1, std::memory_order_relaxed);
    }
    // A stopped run, or an error, leaves complete_ false, which wait() answers with false.
    if (!stopped && search.finish([](int) { return true; })) {
      result_ = search.result();
      const std::lock_guard<std::mutex> lock(mutex_);
      complete_ = true;
    }
  } catch (...) {
    const std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set on every path, errors and stops included, so that wait() always ends.
    done_ = true;
  }
  finished_.notify_all();
}

bool LvbGainsAhead::wait(const std::function<bool(int percentage)>& progress) {
  const std::size_t rows = rows_.size();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Wakes at least every 50 ms to report rowsDone_; with 12000 rows and 3000 done it reports 25.
    finished_.wait_for(lock, std::chrono::milliseconds(50), [&] { return done_; });
    if (done_) break;
    lock.unlock();
    const std::size_t done = rowsDone_.load(std::memory_order_relaxed);
    const bool goOn = progress(rows == 0 ? 100 : static_cast<int>(done * 100 / rows));
    lock.lock();
    if (!goOn) return false;
  }
  if (error_) std::rethrow_exception(error_);
  // Stopped before every row was searched: no result to take.
  if (!complete_) return false;
  lock.unlock();
  // The final report of 100 may still answer false.
  return progress(100);
}

}  // namespace klio
