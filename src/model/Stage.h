#pragma once

// The base of every stage of a parse (the reader, the synchronizer and the
// exporters): a worker thread (platform/Worker.h) working on the project it is
// given, reporting its progress through onProgress, throttled.
//
// The error event stays with the kind of stage, because the reader's carries
// a line number.

#include <cstddef>
#include <utility>

#include "platform/Events.h"
#include "platform/ProgressThrottle.h"
#include "platform/Worker.h"

namespace klio {

class TLumvarProject;

class Stage : public Worker {
 public:
  Stage() = default;
  explicit Stage(TLumvarProject* lumvarProject) : FLumvarProject(lumvarProject) {}

  // The project the stage works on (not owned).
  TLumvarProject* lumvarProject() const { return FLumvarProject; }
  void setLumvarProject(TLumvarProject* project) { FLumvarProject = project; }

  // Raised on the worker thread.
  TProgressEvent onProgress;

  // Passes the progress on to onProgress when it is exactly 1.0 or when more
  // than 100 ms have passed since the last report that was passed on (or
  // since the stage was made).
  void reportProgress(float progress) { throttle_.report(onProgress, this, progress); }
  // Long loops report their progress every kProgressRowStep rows: true for
  // rows 0, 1000, 2000, ...
  static constexpr std::size_t kProgressRowStep = 1000;
  static constexpr bool isProgressRow(std::size_t row) { return row % kProgressRowStep == 0; }
  // Replaces the time source of the progress throttle (tests); restarts the
  // 100 ms interval.
  void setProgressClock(ProgressThrottle::Clock clock) { throttle_ = ProgressThrottle(std::move(clock)); }

 protected:
  TLumvarProject* FLumvarProject = nullptr;

 private:
  ProgressThrottle throttle_;
};

}  // namespace klio
