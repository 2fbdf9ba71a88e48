#include "export/RowBlocks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace klio {

std::size_t RowBlocks::workersFor(std::size_t rows, std::size_t rowsPerBlock, std::size_t requested) {
  if (rowsPerBlock == 0 || rows <= rowsPerBlock) return 1;
  if (requested != 0) return requested;
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

bool RowBlocks::run(std::size_t count, std::size_t rowsPerBlock, std::size_t workers, const Format& format,
                    const Write& write, const Stop& stop) {
  rowsPerBlock = std::max<std::size_t>(rowsPerBlock, 1);
  const std::size_t blocks = count / rowsPerBlock + (count % rowsPerBlock != 0 ? 1 : 0);
  workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(blocks, 1));
  auto rowsOf = [&](std::size_t block) {
    const std::size_t begin = block * rowsPerBlock;
    return std::pair{begin, std::min(count, begin + rowsPerBlock)};
  };

  if (workers == 1) {
    std::string text;
    for (std::size_t b = 0; b < blocks; ++b) {
      if (stop()) return true;
      const auto [begin, end] = rowsOf(b);
      text.clear();
      format(text, begin, end, 0);
      if (!write(text, begin, end)) return false;
    }
    return true;
  }

  std::mutex mutex;
  std::condition_variable turnChanged;
  std::size_t turn = 0;  // the block written next
  bool ended = false;    // stopped, failed or thrown: every worker leaves
  bool failed = false;
  std::exception_ptr error;
  auto end = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    turnChanged.notify_all();
  };

  auto work = [&](std::size_t worker) {
    std::string text;
    try {
      for (std::size_t b = worker; b < blocks; b += workers) {
        if (stop()) return end();
        const auto [begin, last] = rowsOf(b);
        text.clear();
        format(text, begin, last, worker);
        {
          std::unique_lock<std::mutex> lock(mutex);
          turnChanged.wait(lock, [&] { return ended || turn == b; });
          if (ended) return;
        }
        // Only the worker whose turn it is gets here: the writes are one at
        // a time and in block order.
        if (!write(text, begin, last)) {
          {
            const std::lock_guard<std::mutex> lock(mutex);
            failed = true;
          }
          return end();
        }
        {
          const std::lock_guard<std::mutex> lock(mutex);
          ++turn;
        }
        turnChanged.notify_all();
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::current_exception();
      }
      end();
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(workers - 1);
  for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work, w);
  work(0);
  for (std::thread& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
  return !failed;
}

}  // namespace klio
