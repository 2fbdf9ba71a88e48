#pragma once

// Limits progress reports to about ten per second: a report passes when it is
// exactly 1.0 or when more than 100 ms have passed since the last report that
// passed (or since the throttle was made, for the first one).

#include <chrono>
#include <functional>

#include "platform/Events.h"

namespace klio {

class ProgressThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  // clock: the time source (tests inject one); steady_clock by default.
  explicit ProgressThrottle(Clock clock = {});

  // True when a report of this progress is to be passed on now; the moment is
  // then remembered.
  bool pass(float progress);
  // Raises event(sender, progress) when the event is set and the report passes;
  // nothing happens when it is not set.
  void report(const TProgressEvent& event, void* sender, float progress);
  // Counts the interval from now again.
  void restart();

 private:
  std::chrono::steady_clock::time_point now() const;

  Clock clock_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace klio
