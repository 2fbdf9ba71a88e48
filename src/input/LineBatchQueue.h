#pragma once

// The hand-over of line batches between the thread that reads a file ahead
// and the import that takes its lines in order. A fixed pool of batches goes
// round: the reading thread takes an empty one, fills it and hands it over;
// the import takes the filled ones in order and gives each back empty. The
// pool bounds the memory to a few batches, whatever the file's size.
//
// Either side may end it: the import stops the reading (it needs no more
// lines, or it failed), the reading finishes (end of file or an error of the
// reader, kept for the import to raise).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "input/MeasurementLineImporter.h"

namespace klio {

class LineBatchQueue {
 public:
  using Batch = MeasurementLineImporter::ReadAhead;

  explicit LineBatchQueue(std::size_t batches);

  // ---- the reading thread ----
  // An empty batch, once one is back; nullptr once the import has stopped.
  std::unique_ptr<Batch> takeEmpty();
  // Answers how many filled batches were waiting for the import before this
  // one: none means the import has caught up with the reading.
  std::size_t handOver(std::unique_ptr<Batch> batch);
  // Waits until the import has given back every batch but the one the
  // reading thread holds, i.e. it has used every line handed over; false
  // when the import has stopped instead.
  bool waitUntilCaughtUp();
  // No more batches come; `error` (or none) is the reader's.
  void finishReading(std::exception_ptr error);

  // ---- the import ----
  // The next filled batch in order; nullptr once the reading has finished
  // and every batch was taken.
  std::unique_ptr<Batch> takeFilled();
  void giveBack(std::unique_ptr<Batch> batch);
  // The import needs no more lines: the reading thread's waits end.
  void stop();
  // The reader's error, once the reading has finished.
  std::exception_ptr readError();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t batches_;
  std::vector<std::unique_ptr<Batch>> empty_;
  std::deque<std::unique_ptr<Batch>> filled_;
  bool readingFinished_ = false;
  bool stopped_ = false;
  std::exception_ptr readError_;
};

}  // namespace klio
