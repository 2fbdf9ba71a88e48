#pragma once

// The base of the exporters: a stage (model/Stage.h) that writes the driver's
// project to one file.
//
// The caller makes the exporter, fills requiredQuantities (a measurement is
// written only when it holds a value of every quantity in it) and
// exportedQuantities (the columns, for the exporters that use them), sets the
// events and starts it once. The lists do not own the quantities.
//
// Events are raised on the worker thread (the text exports' progress on one
// of their formatting threads, one report at a time and in order); the end notice (Worker::onTerminate)
// arrives on the main thread. A failure inside the run, a failed write
// included, is reported through onError; the end notice follows all the same.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Stage.h"
#include "platform/Events.h"

namespace klio {

class ExportRows;
class TLumvarProject;
class TRecordMeasurement;
class TRecordQuantity;

class TExporterGeneric : public Stage {
 public:
  TExporterGeneric();
  explicit TExporterGeneric(TLumvarProject* lumvarProject);
  ~TExporterGeneric() override;

  std::vector<TRecordQuantity*>& requiredQuantities() { return FRequiredQuantities; }
  const std::vector<TRecordQuantity*>& requiredQuantities() const { return FRequiredQuantities; }
  std::vector<TRecordQuantity*>& exportedQuantities() { return FExportedQuantities; }
  const std::vector<TRecordQuantity*>& exportedQuantities() const { return FExportedQuantities; }

  // Raised on the worker thread.
  TErrorEvent onError;

  // Stores the file name and starts the worker thread; returns at once.
  virtual void start(const std::string& filename);

  // Threads formatting the rows of the text exports (export/RowBlocks.h);
  // 0, the default, takes two on a machine with two cores or more. The file
  // is the same for any count.
  void setFormatWorkers(std::size_t workers) { formatWorkers_ = workers; }
  std::size_t formatWorkers() const { return formatWorkers_; }
  // Whether `formatWorkers` (0: the machine's choice) lets an export's work
  // use a second thread.
  static bool secondThread(std::size_t formatWorkers);

  // Shares the rows found (export/ExportRows.h) with the other exports of a
  // parse; without it each export finds them itself.
  void shareRows(std::shared_ptr<ExportRows> rows) { sharedRows_ = std::move(rows); }

 protected:
  // The file being written (set by start).
  std::string filename;

  // Raises onError with the message when it is set.
  void reportError(const std::string& message);
  // An exception that ended the run becomes an error event with its text.
  void reportException(const std::exception& error) override;
  // One flag per measurement of the project: 1 when it holds every required
  // quantity (ExportRows::flagsOf). Found on the first call of a run, or
  // taken from the rows shared by an earlier export of the same project.
  const std::vector<std::uint8_t>& exportFlags();

 private:
  std::vector<TRecordQuantity*> FRequiredQuantities;
  std::vector<TRecordQuantity*> FExportedQuantities;
  std::size_t formatWorkers_ = 0;
  std::shared_ptr<ExportRows> sharedRows_;
  std::vector<std::uint8_t> ownFlags_;  // without shared rows
};

}  // namespace klio
