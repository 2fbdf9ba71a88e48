/*
 * Rows are added in row order and the stabilizer sums them into groups; each complete group is
 * searched at once on the calling thread or, with a thread of its own, queued under mutex_ for
 * searchLoop. searchGroup writes the group's gain and failure flag to each of its rows and
 * advances searched_, which finish() watches for its progress reports. An error of the search
 * thread is kept in error_ and rethrown by the next handOver() or by finish().
 */
#include "export/LvbGainSearch.h"

#include <utility>

#include "spectra/TGammaSpectrum.h"

namespace klio {

LvbGainSearch::LvbGainSearch(TGammaTools& tools, const GainStabilizerSettings& settings, int channels, std::size_t rows,
                             bool ownThread)
    : stabilizer_(tools, channels, settings) {
  // One gain and one failure flag per row, zero until that row's group is searched.
  result_.gains.assign(rows, 0.0f);
  result_.failed.assign(rows, 0);
  // The thread is started last, once the stabilizer and the per-row results it writes exist.
  if (ownThread) thread_ = std::thread([this] { searchLoop(); });
}

LvbGainSearch::~LvbGainSearch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a searchLoop waiting on changed_ cannot miss it; groups still
    // queued are dropped.
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LvbGainSearch::add(TDateTime timeStamp, float livetime, std::span<const float> channels) {
  GainStabilizer::Group group = stabilizer_.collect(timeStamp, livetime, channels);
  // Only a group with a nonzero sum is handed over; otherwise the row stays in the open group.
  if (group.sum) handOver(std::move(group));
}

void LvbGainSearch::handOver(GainStabilizer::Group group) {
  if (!thread_.joinable()) {
    searchGroup(std::move(group));
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // With a thread, an error of an earlier search surfaces here, in the next add().
    if (error_) std::rethrow_exception(error_);
    queue_.push_back(std::move(group));
  }
  changed_.notify_all();
}

void LvbGainSearch::searchGroup(GainStabilizer::Group group) {
  const int rows = group.rows;
  stabilizer_.search(std::move(group));
  // The rows from searched_ on are this group's; only this thread moves it.
  const std::size_t begin = searched_;
  const std::size_t end = begin + static_cast<std::size_t>(rows);
  for (std::size_t r = begin; r < end; ++r) {
    result_.gains[r] = stabilizer_.gain();
    result_.failed[r] = stabilizer_.succeeded() ? 0 : 1;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  // Advanced under the lock after the rows' results are written, so that finish() sees a report's
  // rows complete.
  searched_ = end;
}

void LvbGainSearch::searchLoop() {
  for (;;) {
    GainStabilizer::Group group;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !queue_.empty() || closed_; });
      // Returns on stop, or once closed with nothing queued; groups still queued after closing are
      // searched first.
      if (stop_ || queue_.empty()) return;
      group = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      searchGroup(std::move(group));
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
      // stop_ ends the loop; the stored error reaches the caller through handOver() or finish().
      stop_ = true;
    }
    changed_.notify_all();
  }
}

bool LvbGainSearch::finish(const std::function<bool(int percentage)>& progress) {
  GainStabilizer::Group rest = stabilizer_.collectRest();
  if (rest.sum) handOver(std::move(rest));
  const std::size_t rows = result_.gains.size();
  auto percentage = [&](std::size_t done) { return static_cast<int>(done * 100 / rows); };
  // Without a thread every group, the last included, was searched inside handOver(), so a single
  // report follows; rows == 0 skips both the report and the division.
  if (!thread_.joinable()) return rows == 0 || progress(percentage(searched_));
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  std::size_t reported = searched_;
  for (;;) {
    changed_.wait(lock, [&] { return error_ || searched_ != reported || searched_ == rows; });
    if (error_) std::rethrow_exception(error_);
    reported = searched_;
    // The report is made without the lock so the search can go on meanwhile; with 250 rows and 100
    // searched it reports 40.
    lock.unlock();
    const bool goOn = rows == 0 || progress(percentage(reported));
    lock.lock();
    // Returning false leaves the thread running until the destructor stops it.
    if (!goOn) return false;
    if (reported == rows) return true;
  }
}

}  // namespace klio
