#pragma once

// Text exports on two cores: the rows of a project are formatted in blocks on
// two threads and the blocks are handed to the file in row order, so the
// output is the same as that of a single loop over the rows.
//
// Rows [0, count) are cut into blocks of `rowsPerBlock`; block b is formatted
// by worker b % workers (worker 0 is the calling thread, the others are
// threads of their own). `format` appends the text of the rows [begin, end) to
// the worker's buffer; it runs on several threads at once and must touch
// nothing shared but what it only reads (each worker has an index for its own
// scratch space). Once the buffer holds kFlushBytes or more it calls
// flush(next row), which writes what the buffer holds (rows up to that one)
// and empties it when it is the block's turn; before that the buffer is kept
// and flush returns at once, until it holds kHoldBytes, when flush waits for
// the turn. When flush answers false the run is ending and format returns.
// So a worker holds at most about kHoldBytes however long the rows are, and
// blocks of several megabytes are formatted side by side. `write` receives the text in row order, one call
// at a time, from whichever worker formatted it: it writes the text (and may
// report progress for the rows [begin, end) it covers) and answers false to
// stop the run. `stop` is asked before each block.
//
// run() answers false when a write answered false. An exception from
// `format` or `write` on any worker ends the run and is thrown again to the
// caller once every worker has stopped.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace klio {

class RowBlocks {
 public:
  using Flush = std::function<bool(std::size_t nextRow)>;
  using Format =
      std::function<void(std::string& out, std::size_t begin, std::size_t end, std::size_t worker, const Flush& flush)>;
  using Write = std::function<bool(const std::string& text, std::size_t begin, std::size_t end)>;
  using Stop = std::function<bool()>;

  // Rows per block of the text exports: blocks of about a megabyte of text
  // for synchronized 1024-channel campaigns, small enough for short
  // terminations and smooth progress.
  static constexpr std::size_t kRowsPerBlock = 4096;
  // Text a worker gathers before it passes it on, whatever the rows' length.
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
  // Text a worker keeps while it waits for its block's turn to be written.
  static constexpr std::size_t kHoldBytes = std::size_t{16} << 20;

  // Workers for `rows` rows: one when the rows fit in one block or the
  // machine has one core, otherwise `requested` (0: two).
  static std::size_t workersFor(std::size_t rows, std::size_t rowsPerBlock, std::size_t requested);

  static bool run(std::size_t count, std::size_t rowsPerBlock, std::size_t workers, const Format& format,
                  const Write& write, const Stop& stop);

 private:
  // The cut of [0, count) into blocks.
  struct Blocks {
    std::size_t count;
    std::size_t rowsPerBlock;
    std::size_t blocks;
    std::pair<std::size_t, std::size_t> rowsOf(std::size_t block) const;
  };
  // The run on the calling thread alone.
  static bool runSerial(const Blocks& blocks, const Format& format, const Write& write, const Stop& stop);
  // The run on several threads, which take turns at writing (RowBlocks.cpp).
  class ParallelRun;
};

}  // namespace klio
