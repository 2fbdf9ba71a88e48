#pragma once

// The gain search over a stream of spectra, one row at a time: consecutive
// spectra are summed into groups of at least `counts` counts from channel
// `lld` upward and `minLifetime` seconds of live time (the last group may be
// smaller), and each group's gain is searched with the calibration
// (TGammaTools::UpdateStabilization, step 0.01): in full for the first
// group, after a failed one and with fullUpdate, else around the previous
// good gain. A group succeeds when the search's quality is below chi2 (a NaN
// counts as success). Every row of a group gets the last good gain (the
// calibration's a1 before the first) and the group's success.
//
// Only the open group's sum is held, so a caller can feed the spectra of any
// number of rows without keeping them. TLVB::RedoStabilization runs over its
// own spectra with it and the quick look over a project's measurements, both
// on one thread (add, finish); the LVB export gathers the groups on its own
// thread and searches them on a second one (collect, search:
// export/LvbGainSearch.h).

#include <memory>
#include <span>

#include "platform/DateTime.h"

namespace klio {

class TGammaSpectrum;
class TGammaTools;

struct GainStabilizerSettings {
  int counts = 10000;
  int lld = 50;
  float chi2 = 3.0f;
  float minLifetime = 60.0f;
  bool fullUpdate = false;
};

class GainStabilizer {
 public:
  // Consecutive rows summed: their spectra's sum (none for no group) and
  // their count.
  struct Group {
    std::unique_ptr<TGammaSpectrum> sum;
    int rows = 0;
  };

  // tools (not owned) holds the calibration and its fit engine; channels is
  // the channel count of every group's sum (the spectra collection's).
  GainStabilizer(TGammaTools& tools, int channels, GainStabilizerSettings settings);
  ~GainStabilizer();
  GainStabilizer(const GainStabilizer&) = delete;
  GainStabilizer& operator=(const GainStabilizer&) = delete;

  // Adds the next row's spectrum to the open group (a new group starts with a
  // copy of it). True when the group is then complete and its gain was
  // searched: groupRows(), gain() and succeeded() describe it. Errors of the
  // search (klio::Error) leave the group's rows without a result.
  bool add(const TGammaSpectrum& spectrum);
  // Searches the gain of the open, smaller group left when the rows ran out;
  // false when no group is open.
  bool finish();

  // add() and finish() in two halves that share no state, so that one thread
  // can collect the groups while another searches them. collect() adds the
  // next row (its time stamp, live time and channels) to the open group and
  // answers the group once it is complete, else one without a sum;
  // collectRest() answers the open, smaller group left when the rows ran out
  // (one without a sum when none is open). search() searches a group so
  // collected, as add() does: groups are searched in the order collected.
  Group collect(TDateTime timeStamp, float livetime, std::span<const float> channels);
  Group collectRest();
  void search(Group group);

  // The rows of the group last completed.
  int groupRows() const { return groupRows_; }
  // The gain its rows get: its own when it succeeded, else the last good one.
  float gain() const { return gain_; }
  bool succeeded() const { return succeeded_; }

 private:
  // Collecting.
  int channels_;
  int lld_;
  float counts_;
  float minLifetime_;
  std::unique_ptr<TGammaSpectrum> sum_;
  int openRows_ = 0;

  // Searching.
  TGammaTools& tools_;
  float chi2_;
  bool fullUpdate_;
  int groupRows_ = 0;
  float gain_;
  bool succeeded_ = false;
};

}  // namespace klio
