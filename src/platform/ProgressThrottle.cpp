/*
 * Remembers when the last report passed and measures each new report against it, using the
 * injected clock when one is set.
 */
#include "platform/ProgressThrottle.h"

#include <utility>

namespace klio {

ProgressThrottle::ProgressThrottle(Clock clock) : clock_(std::move(clock)), last_(now()) {}

std::chrono::steady_clock::time_point ProgressThrottle::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool ProgressThrottle::pass(float progress) {
  const auto t = now();
  // The exact 1.0 test lets the final report through even right after another one passed.
  if (progress == 1.0f || t - last_ > kInterval) {
    last_ = t;
    return true;
  }
  return false;
}

void ProgressThrottle::report(const TProgressEvent& event, void* sender, float progress) {
  if (event && pass(progress)) event(sender, progress);
}

void ProgressThrottle::restart() { last_ = now(); }

}  // namespace klio
