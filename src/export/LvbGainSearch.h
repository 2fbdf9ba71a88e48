#pragma once

// The stabilization of the LVB export while its rows are gathered. The rows'
// 512-channel spectra come in one at a time, in row order, and are summed into
// the groups of the gain search (spectra/GainStabilizer.h) on the calling
// thread; each complete group's gain is searched on a second thread while the
// next rows are gathered, or at once on the calling thread without one. Either
// way the gains are those of TLVB::RedoStabilization over the same spectra.
//
// Only the open group's sum and the groups waiting for their search are held,
// never the rows' spectra; per row, its gain and whether its group failed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "platform/DateTime.h"
#include "spectra/GainStabilizer.h"
#include "spectra/StabilizationResult.h"

namespace klio {

class TGammaTools;

// Stabilization settings of the LVB export: groups of 10 000 counts from
// channel 50 on and 60 s of live time, a fit good below 3.
inline constexpr GainStabilizerSettings kLvbStabilization{10000, 50, 3.0f, 60.0f, false};

class LvbGainSearch {
 public:
  // The tools (not owned) are used by the search thread until finish() or
  // the destructor. `ownThread` false searches on the calling thread.
  LvbGainSearch(TGammaTools& tools, const GainStabilizerSettings& settings, int channels, std::size_t rows,
                bool ownThread);
  // Stops the search thread (a search under way ends first).
  ~LvbGainSearch();
  LvbGainSearch(const LvbGainSearch&) = delete;
  LvbGainSearch& operator=(const LvbGainSearch&) = delete;

  // Adds the next row. An error of a search already made is thrown here.
  void add(TDateTime timeStamp, float livetime, std::span<const float> channels);
  // Closes the last group and waits for every search, reporting the rows
  // searched as a percentage (rows · 100 div all rows) after each group; a
  // report answered false stops the wait (and the search). Throws an error
  // of the search. False when stopped.
  bool finish(const std::function<bool(int percentage)>& progress);

  // Per row: the gain, and whether its group succeeded (complete after a
  // finish() that answered true).
  float gain(std::size_t row) const { return result_.gains[row]; }
  bool valid(std::size_t row) const { return result_.failed[row] == 0; }
  const StabilizationResult& result() const { return result_; }

 private:
  void handOver(GainStabilizer::Group group);
  void searchGroup(GainStabilizer::Group group);
  void searchLoop();

  GainStabilizer stabilizer_;  // collect() on the calling thread, search() on the search thread
  StabilizationResult result_;

  // The hand-over to the search thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<GainStabilizer::Group> queue_;
  std::size_t searched_ = 0;  // rows whose group has been searched
  bool closed_ = false;       // no more groups come
  bool stop_ = false;         // the search thread leaves
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace klio
