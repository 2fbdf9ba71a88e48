#include "platform/ProgressThrottle.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace klio {
namespace {

using namespace std::chrono_literals;

class ProgressThrottleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{};
  ProgressThrottle throttle_{[this] { return now_; }};
  std::vector<float> reported_;
  TProgressEvent event_ = [this](void* sender, float p) {
    EXPECT_EQ(sender, this);
    reported_.push_back(p);
  };
  void report(float p) { throttle_.report(event_, this, p); }
};

TEST_F(ProgressThrottleTest, PassesAfterMoreThanTheInterval) {
  report(0.0f);  // right after creation: dropped
  now_ += 100ms;
  report(0.1f);  // exactly 100 ms: not more, dropped
  now_ += 1ms;
  report(0.2f);  // passes, the interval starts again
  now_ += 50ms;
  report(0.3f);
  now_ += 51ms;
  report(0.4f);
  EXPECT_EQ(reported_, (std::vector<float>{0.2f, 0.4f}));
}

TEST_F(ProgressThrottleTest, CompletionAlwaysPassesAndRestartsTheInterval) {
  report(1.0f);
  report(1.0f);
  now_ += 60ms;
  report(0.5f);
  now_ += 60ms;
  report(0.99999994f);  // just below 1: throttled like any other
  EXPECT_EQ(reported_, (std::vector<float>{1.0f, 1.0f, 0.99999994f}));
}

TEST_F(ProgressThrottleTest, NoHandlerMeansNothingHappens) {
  now_ += 200ms;
  throttle_.report(TProgressEvent{}, this, 0.5f);  // not raised, interval not restarted
  report(0.6f);
  EXPECT_EQ(reported_, std::vector<float>{0.6f});
}

TEST_F(ProgressThrottleTest, Restart) {
  now_ += 200ms;
  throttle_.restart();
  report(0.5f);
  EXPECT_TRUE(reported_.empty());
  EXPECT_TRUE(throttle_.pass(1.0f));
}

TEST(ProgressThrottle, DefaultClockIsTheSteadyClock) {
  // Only the certain direction is asserted: after sleeping longer than the
  // interval a report passes, however slow the machine.
  ProgressThrottle throttle;
  std::this_thread::sleep_for(ProgressThrottle::kInterval + 20ms);
  EXPECT_TRUE(throttle.pass(0.5f));
  throttle.restart();
  std::this_thread::sleep_for(ProgressThrottle::kInterval + 20ms);
  EXPECT_TRUE(throttle.pass(0.6f));
}

}  // namespace
}  // namespace klio
