#include "export/RowBlocks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace klio {

std::pair<std::size_t, std::size_t> RowBlocks::Blocks::rowsOf(std::size_t block) const {
  const std::size_t begin = block * rowsPerBlock;
  return {begin, std::min(count, begin + rowsPerBlock)};
}

// Worker w formats the blocks w, w + workers, ...; the writes go in block
// order: a worker writes only while `turn` is its block, and passes the turn
// on when the block is written. Any worker that stops, fails or throws ends
// the run: every waiting worker wakes and leaves.
class RowBlocks::ParallelRun {
 public:
  ParallelRun(const Blocks& blocks, std::size_t workers, const Format& format, const Write& write, const Stop& stop)
      : blocks_(blocks), workers_(workers), format_(format), write_(write), stop_(stop) {}

  bool run() {
    std::vector<std::thread> helpers;
    helpers.reserve(workers_ - 1);
    for (std::size_t w = 1; w < workers_; ++w) helpers.emplace_back([this, w] { work(w); });
    work(0);
    for (std::thread& t : helpers) t.join();
    if (error_) std::rethrow_exception(error_);
    return !failed_;
  }

 private:
  // One block of a worker: its text, and how far it has been written.
  struct Block {
    std::size_t index;
    std::size_t from;  // the rows before it are written
    std::string& text;
    bool myTurn = false;
    std::size_t holdUntil = 0;  // before its turn: the text's size at which to look at the turn again
  };

  void work(std::size_t worker) {
    std::string text;
    try {
      for (std::size_t b = worker; b < blocks_.blocks; b += workers_) {
        if (stop_()) return end(false);
        if (!formatAndWrite(b, worker, text)) return;
        passTurn();
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      end(false);
    }
  }

  // Formats block b, writing whenever the format step flushes and once at its
  // end; false when the run ended meanwhile.
  bool formatAndWrite(std::size_t b, std::size_t worker, std::string& text) {
    const auto [begin, last] = blocks_.rowsOf(b);
    text.clear();
    Block block{b, begin, text};
    const Flush flush = [&](std::size_t nextRow) { return writeOut(block, nextRow, false); };
    format_(text, begin, last, worker, flush);
    if (ended()) return false;  // a flush ended the run
    return writeOut(block, last, true);
  }

  // Writes the text the block holds, which covers the rows up to nextRow,
  // once it is the block's turn. Before its turn the text is kept (the
  // worker goes on formatting) until it holds kHoldBytes or the block is
  // formatted; only then does the worker wait. A worker that waited at its
  // first megabyte would leave the other formatting alone while a block of
  // several megabytes is formatted and written.
  bool writeOut(Block& block, std::size_t nextRow, bool blockEnd) {
    if (!block.myTurn) {
      if (!blockEnd && block.text.size() < block.holdUntil) return true;
      std::unique_lock<std::mutex> lock(mutex_);
      if (ended_) return false;
      if (turn_ != block.index && !blockEnd && block.text.size() < kHoldBytes) {
        block.holdUntil = block.text.size() + kFlushBytes;
        return true;
      }
      turnChanged_.wait(lock, [&] { return ended_ || turn_ == block.index; });
      if (ended_) return false;
      block.myTurn = true;
    }
    if (!write_(block.text, block.from, nextRow)) {
      end(true);
      return false;
    }
    block.text.clear();
    block.from = nextRow;
    return true;
  }

  void passTurn() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++turn_;
    }
    turnChanged_.notify_all();
  }

  bool ended() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }

  void end(bool failed) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      failed_ = failed_ || failed;
    }
    turnChanged_.notify_all();
  }

  const Blocks& blocks_;
  const std::size_t workers_;
  const Format& format_;
  const Write& write_;
  const Stop& stop_;

  std::mutex mutex_;
  std::condition_variable turnChanged_;
  std::size_t turn_ = 0;  // the block written next
  bool ended_ = false;    // stopped, failed or thrown: every worker leaves
  bool failed_ = false;   // a write answered false
  std::exception_ptr error_;
};

std::size_t RowBlocks::workersFor(std::size_t rows, std::size_t rowsPerBlock, std::size_t requested) {
  if (rowsPerBlock == 0 || rows <= rowsPerBlock) return 1;
  if (requested != 0) return requested;
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

bool RowBlocks::run(std::size_t count, std::size_t rowsPerBlock, std::size_t workers, const Format& format,
                    const Write& write, const Stop& stop) {
  rowsPerBlock = std::max<std::size_t>(rowsPerBlock, 1);
  const Blocks blocks{count, rowsPerBlock, count / rowsPerBlock + (count % rowsPerBlock != 0 ? 1 : 0)};
  workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(blocks.blocks, 1));
  if (workers == 1) return runSerial(blocks, format, write, stop);
  return ParallelRun(blocks, workers, format, write, stop).run();
}

bool RowBlocks::runSerial(const Blocks& blocks, const Format& format, const Write& write, const Stop& stop) {
  std::string text;
  bool failed = false;
  for (std::size_t b = 0; b < blocks.blocks; ++b) {
    if (stop()) return true;
    const auto [begin, end] = blocks.rowsOf(b);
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

}  // namespace klio
