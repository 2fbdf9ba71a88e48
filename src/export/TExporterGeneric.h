#pragma once

// The base of the exporters: a worker thread that writes the driver's project
// to one file.
//
// The caller makes the exporter, fills requiredQuantities (a measurement is
// written only when it holds a value of every quantity in it) and
// exportedQuantities (the columns, for the exporters that use them), sets the
// events and starts it once. The lists do not own the quantities.
//
// Events are raised on the worker thread; the end notice (Worker::onTerminate)
// arrives on the main thread. A failure inside the run, a failed write
// included, is reported through onError; the end notice follows all the same.

#include <string>
#include <vector>

#include "platform/Events.h"
#include "platform/ProgressThrottle.h"
#include "platform/Worker.h"

namespace klio {

class TLumvarProject;
class TRecordMeasurement;
class TRecordQuantity;

class TExporterGeneric : public Worker {
 public:
  TExporterGeneric();
  explicit TExporterGeneric(TLumvarProject* lumvarProject);
  ~TExporterGeneric() override;

  TLumvarProject* lumvarProject() const { return FLumvarProject; }
  void setLumvarProject(TLumvarProject* project) { FLumvarProject = project; }
  std::vector<TRecordQuantity*>& requiredQuantities() { return FRequiredQuantities; }
  const std::vector<TRecordQuantity*>& requiredQuantities() const { return FRequiredQuantities; }
  std::vector<TRecordQuantity*>& exportedQuantities() { return FExportedQuantities; }
  const std::vector<TRecordQuantity*>& exportedQuantities() const { return FExportedQuantities; }

  TProgressEvent onProgress;
  TErrorEvent onError;

  // Stores the file name and starts the worker thread; returns at once.
  virtual void start(const std::string& filename);

  // Passes the progress on to onProgress when it is exactly 1.0 or when more
  // than 100 ms have passed since the last report that was passed on (or
  // since the exporter was made).
  void reportProgress(float progress);
  // True when the measurement holds a value of every required quantity; true
  // for an empty list.
  bool hasRequiredQuantities(const TRecordMeasurement& measurement) const;

  // Replaces the time source of the progress throttle (tests); restarts the
  // 100 ms interval.
  void setProgressClock(ProgressThrottle::Clock clock);

 protected:
  // The file being written (set by start).
  std::string filename;

  // Raises onError with the message when it is set.
  void reportError(const std::string& message);
  // An exception that ended the run becomes an error event with its text.
  void reportException(const std::exception& error) override;

 private:
  ProgressThrottle throttle_;
  TLumvarProject* FLumvarProject = nullptr;
  std::vector<TRecordQuantity*> FRequiredQuantities;
  std::vector<TRecordQuantity*> FExportedQuantities;
};

}  // namespace klio
