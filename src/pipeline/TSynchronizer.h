#pragma once

// The synchronizer: brings the values of every quantity onto the time line of
// one quantity (as a rule the spectrum of the template's spectrometer).
//
// Every measurement that holds a value of the synchronization quantity is a
// synchronization point. For each other quantity, a point receives a value
// computed from the two consecutive values of that quantity that enclose it
// in time (by the quantity's synchronisation method), provided the point lies
// no more than maxTimeDifference after the earlier and before the later one
// and holds no value of that quantity yet. Nothing is extrapolated. The
// computed values are appended to the points in a set of their own.
//
// A stage (model/Stage.h): made suspended, configured, started once; the end
// notice (onTerminate) follows every run. Its progress is not throttled. Failures are reported through
// onError, also those that end the run by an exception.

#include <string>

#include "model/Stage.h"
#include "platform/Events.h"

namespace klio {

class TLumvarProject;
class TRecordQuantity;
class TRecordSet;

class TSynchronizer : public Stage {
 public:
  // The synchronization window: 30 seconds, in days (the driver's default too).
  static constexpr float kDefaultMaxTimeDifference = 30.0f / 86400.0f;

  TSynchronizer() = default;
  explicit TSynchronizer(TLumvarProject* project) : Stage(project) {}
  ~TSynchronizer() override;

  // The synchronization quantity (not owned); must be set before the start.
  TRecordQuantity* syncQuantity() const { return FSyncQuantity; }
  void setSyncQuantity(TRecordQuantity* q) { FSyncQuantity = q; }
  // The longest span, in days, over which values are carried to a point.
  float maxTimeDifference() const { return FMaxTimeDifference; }
  void setMaxTimeDifference(float days) { FMaxTimeDifference = days; }
  // The set whose values are read; null: the project's last set.
  TRecordSet* inputSet() const { return FInputSet; }
  void setInputSet(TRecordSet* s) { FInputSet = s; }
  // The set of the computed values; null: a "Synchronized data" set is made.
  TRecordSet* outputSet() const { return FOutputSet; }
  void setOutputSet(TRecordSet* s) { FOutputSet = s; }

  // Raised on the worker thread.
  TErrorEvent onError;

  // The work of the thread, run in the calling thread (start() runs it on
  // the worker thread). Its errors are reported through onError; only a
  // missing project is thrown (klio::Error).
  void synchronize();

 protected:
  void execute() override { synchronize(); }
  void reportException(const std::exception& error) override;

 private:
  void raiseError(const std::string& message);
  void align();

  TRecordQuantity* FSyncQuantity = nullptr;
  float FMaxTimeDifference = kDefaultMaxTimeDifference;
  TRecordSet* FInputSet = nullptr;
  TRecordSet* FOutputSet = nullptr;
};

}  // namespace klio
