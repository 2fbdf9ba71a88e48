/*
 * Tests inTwoHalves. It gives a range of item indices to a callback, either whole on the calling
 * thread or split at count / 2: half 0 on the caller and half 1 on another thread. An exception
 * from either half reaches the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/TwoHalves.h"

using namespace klio;

TEST(TwoHalves, EveryItemOnceInItsHalf) {
  // Below the minimum (or with one item) the calling thread covers all;
  // from it, each half its own part, the second on another thread.
  const bool twoCores = std::thread::hardware_concurrency() >= 2;
  const struct {
    std::size_t count;
    std::size_t minimum;
    bool split;
  } cases[] = {{0, 0, false}, {1, 0, false}, {99, 100, false}, {100, 100, twoCores}, {10001, 100, twoCores}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<std::atomic<int>> visits(c.count);
    // Every entry starts at 9, no valid half, so an unvisited item fails the check below.
    std::vector<std::size_t> halfOf(c.count, 9);
    const std::thread::id caller = std::this_thread::get_id();
    // Stays true when half 1 never runs.
    bool secondOnItsOwnThread = true;
    // Atomic because both halves may call at the same time.
    std::atomic<int> callCount{0};
    inTwoHalves(c.count, c.minimum, [&](std::size_t half, std::size_t begin, std::size_t end) {
      ++callCount;
      if (half == 1) secondOnItsOwnThread = std::this_thread::get_id() != caller;
      for (std::size_t i = begin; i < end; ++i) {
        ++visits[i];
        halfOf[i] = half;
      }
    });
    EXPECT_EQ(callCount.load(), c.split ? 2 : 1);
    EXPECT_TRUE(secondOnItsOwnThread);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(visits[i].load(), 1) << i;
      EXPECT_EQ(halfOf[i], c.split && i >= c.count / 2 ? 1u : 0u) << i;
    }
  }
}

TEST(TwoHalves, AnErrorOfEitherHalfReachesTheCaller) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no second half";
  for (std::size_t failing : {0u, 1u}) {
    std::atomic<int> ended{0};
    try {
      inTwoHalves(1000, 10, [&](std::size_t half, std::size_t, std::size_t) {
        if (half == failing) throw std::runtime_error("half " + std::to_string(half));
        ++ended;
      });
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "half " + std::to_string(failing));
    }
    // The other half ended before the exception reached the caller, whichever half threw.
    EXPECT_EQ(ended.load(), 1);  // the other half ran to its end
  }
}
