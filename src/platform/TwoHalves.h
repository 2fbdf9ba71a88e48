#pragma once

// A pass over many items on both cores: work(half, begin, end) covers
// [begin, end) of [0, count), the first half on the calling thread and the
// second on a thread of its own, when there are at least `minimum` items and
// the machine has two cores; otherwise work(0, 0, count) on the calling
// thread. The halves must touch nothing shared but what they only read, and
// their own results (by `half`, 0 or 1). An exception of either half is thrown
// again once both have ended (the first half's first).

#include <cstddef>
#include <exception>
#include <thread>

namespace klio {

template <class Work>
void inTwoHalves(std::size_t count, std::size_t minimum, Work&& work) {
  if (count < minimum || count < 2 || std::thread::hardware_concurrency() < 2) {
    work(std::size_t{0}, std::size_t{0}, count);
    return;
  }
  const std::size_t half = count / 2;
  std::exception_ptr secondError;
  std::thread second([&] {
    try {
      work(std::size_t{1}, half, count);
    } catch (...) {
      secondError = std::current_exception();
    }
  });
  std::exception_ptr firstError;
  try {
    work(std::size_t{0}, std::size_t{0}, half);
  } catch (...) {
    firstError = std::current_exception();
  }
  second.join();
  if (firstError) std::rethrow_exception(firstError);
  if (secondError) std::rethrow_exception(secondError);
}

}  // namespace klio
