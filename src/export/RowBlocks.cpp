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
    bool failed = false;
    for (std::size_t b = 0; b < blocks; ++b) {
      if (stop()) return true;
      const auto [begin, end] = rowsOf(b);
      std::size_t from = begin;  // the rows before it are written
      text.clear();
      const Flush flush = [&](std::size_t nextRow) {
        failed = !write(text, from, nextRow);
        text.clear();
        from = nextRow;
        return !failed;
      };
      format(text, begin, end, 0, flush);
      if (failed || !write(text, from, end)) return false;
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
        bool myTurn = false;
        std::size_t from = begin;  // the rows before it are written
        // Waits for this block's turn (once), then writes what the buffer
        // holds. Only the worker whose turn it is writes: the writes are one
        // at a time and in row order.
        auto writeOut = [&](std::size_t nextRow) {
          if (!myTurn) {
            std::unique_lock<std::mutex> lock(mutex);
            turnChanged.wait(lock, [&] { return ended || turn == b; });
            if (ended) return false;
            myTurn = true;
          }
          if (!write(text, from, nextRow)) {
            {
              const std::lock_guard<std::mutex> lock(mutex);
              failed = true;
            }
            end();
            return false;
          }
          text.clear();
          from = nextRow;
          return true;
        };
        const Flush flush = writeOut;
        format(text, begin, last, worker, flush);
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (ended) return;  // a flush ended the run
        }
        if (!writeOut(last)) return;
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
