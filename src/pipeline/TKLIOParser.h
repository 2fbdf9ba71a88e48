#pragma once

// The parser driver: owns the project, the list of input files and the
// template, and runs the stages of a parse on worker threads, reporting their
// progress, errors and end through its own events and its parse state.
//
// Import: importFiles() reads the files one after the other into a fresh
// "Imported data." set, each with its own TImporterJSON; the next reader is
// started from the previous one's end notice, on the main thread. A caller
// learns that a stage has ended from onStateChange with the new state psIdle.
//
// Ownership: the driver owns the one stage that runs (reader, synchronizer or
// exporter) from its launch to its end notice, which frees it before the
// driver goes on; deleting the driver ends a stage still running and drops
// its notice.
//
// Threads: stage calls are made on the main thread and return at once unless
// waitForThreads is set (then the whole chain of files completes inside the
// call, the end notices running in the calling thread). onProgress and
// onError relayed from a worker are raised on that worker's thread;
// onFileImported and the psIdle change at the end of a stage on the thread
// that delivers the end notices (the dispatcher's). The events are set only
// through setEvents/clearEvents, which wait for an event being raised on a
// worker thread to return, so that they can change while a stage runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/TParseState.h"
#include "pipeline/TSynchronizer.h"
#include "spectra/StabilizationResult.h"
#include "platform/Events.h"

namespace klio {

class ExportRows;
class LvbGainsAhead;
class MainThreadDispatcher;
class Stage;
class TExporterGeneric;
class TImportTemplate;
class TLumvarProject;

class TKLIOParser {
 public:
  using TStateChangeEvent = std::function<void(void* sender, TParseState oldState, TParseState newState)>;
  using TFileImportedEvent = std::function<void(void* sender, const std::string& filename, std::int32_t measurements)>;

  // The synchronization window: the synchronizer's own default, 30 seconds.
  static constexpr float kDefaultMaxSyncTimeDiff = TSynchronizer::kDefaultMaxTimeDifference;

  TKLIOParser();
  // Ends a stage still running (its end notice is dropped).
  ~TKLIOParser();
  TKLIOParser(const TKLIOParser&) = delete;
  TKLIOParser& operator=(const TKLIOParser&) = delete;

  // The driver's events; an empty one is not raised.
  struct Events {
    TProgressEvent onProgress = nullptr;
    TErrorEvent onError = nullptr;
    TStateChangeEvent onStateChange = nullptr;
    TFileImportedEvent onFileImported = nullptr;
    // The LVB export's gain search has ended; its file is still being written.
    TNotifyEvent onGainsFound = nullptr;
  };

  // Replace all the events, or clear them, also while a stage runs: an event
  // being raised on a worker thread meanwhile completes first.
  void setEvents(Events events);
  void clearEvents() { setEvents({}); }

  float maxSyncTimeDiff() const { return FMaxSyncTimeDiff; }
  void setMaxSyncTimeDiff(float days) { FMaxSyncTimeDiff = days; }
  bool waitForThreads() const { return FWaitForThreads; }
  void setWaitForThreads(bool v) { FWaitForThreads = v; }
  bool skipPaused() const { return FSkipPaused; }
  void setSkipPaused(bool v) { FSkipPaused = v; }
  // True: the readers' errors are not reported and line errors never
  // abandon a file.
  bool ignoreErrors() const { return FIgnoreErrors; }
  void setIgnoreErrors(bool v) { FIgnoreErrors = v; }
  // Threads of the stages that can use a second core (the import reading its
  // file ahead, the rows of the CSV and LVJ exports, the LVB export's gain
  // search); 0 (the default) takes two on a machine with two cores or more.
  // The project, the messages and the files are the same.
  std::size_t formatWorkers() const { return formatWorkers_; }
  void setFormatWorkers(std::size_t workers) { formatWorkers_ = workers; }

  TLumvarProject& lumvarProject() { return *FLumvarProject; }
  const TLumvarProject& lumvarProject() const { return *FLumvarProject; }
  // The template of the parse (owned); null keeps every sensor and quantity.
  TImportTemplate* importTemplate() const { return FTemplate.get(); }
  // Frees the template held so far and takes ownership of the new one.
  void setTemplate(std::unique_ptr<TImportTemplate> importTemplate);
  TParseState parseState() const { return FParseState; }
  // The gains the last LVB export found for its rows (empty before one ran
  // its stabilization, and again once the project changes); read while the
  // driver is idle, or once onGainsFound was raised (the export then only
  // reads the project and its gains until it ends).
  const StabilizationResult& lastStabilization() const { return lastStabilization_; }
  // Which measurements the exports since the project last changed wrote
  // (one flag per measurement, 1 for a row); null before such an export.
  // Read while the driver is idle, or once onGainsFound was raised.
  const std::vector<std::uint8_t>* exportedRowFlags() const;

  // Where the workers deliver their end notices (not owned); by default the
  // process-wide MainThreadDispatcher.
  void setDispatcher(MainThreadDispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // ---- input files ----
  // Appends the path (no check of existence or duplicates).
  void addFile(const std::string& jsonFile);
  // Clears the project (as TLumvarProject::clear) and empties the file list.
  void clear();
  // Throws "Index out of bounds in TKLIOParser.getFile".
  const std::string& getFile(std::int32_t index) const;
  std::int32_t fileCount() const { return static_cast<std::int32_t>(jsonFiles_.size()); }

  // The number of sensors of class "Spectrometer".
  std::int32_t getSpectrometerCount() const;

  // ---- stages ----
  // Imports the files one after the other into a new set (psImporting, then
  // psIdle after the last file; at once with an empty file list).
  void importFiles();

  // Synchronizes the project onto the template's spectrum (psSynchronising,
  // then psIdle after a progress of 1.0). The synchronization quantity is the
  // last spectrum quantity whose sensor's eId matches the template's
  // synchronizer (exactly, or by pattern with useRegEx). When there is none
  // (also without a template): onError "The spectra specified in the
  // template were not found, unable to synchronize the project.", progress
  // 1.0 and psIdle at once. The window is maxSyncTimeDiff.
  void synchronize();

  // ---- exports ----
  // Each export sets psExporting, starts its exporter for the project with
  // the project's spectrum quantities as required quantities and all
  // quantities as columns, relays its progress and errors, and returns to
  // psIdle (after a progress of 1.0) when the exporter has ended.
  // CSV: "No spectra found, unable to export." and psIdle at once when the
  // project has no spectrum quantity.
  void exportToCSV(const std::string& filename, const std::string& valuesDelimiter,
                   const std::string& spectrumDelimiter, std::int32_t spectrumLength, bool roundSpectrumChannels);
  // LVB: as CSV, with the binary project exporter.
  void exportToLVB(const std::string& filename);
  // Starts the gain search of a coming LVB export now, on a thread of its
  // own (export/LvbGainsAhead.h): called before synchronize() when an LVB
  // output will follow, so that the search runs beside the synchronization
  // and the exports before it. The next exportToLVB takes it; an import or a
  // clear drops it. Nothing on a machine with one core (or one format worker).
  void startLvbGainsAhead();
  // LVJ: starts also without spectrum quantities (every measurement is written).
  void exportToLVJ(const std::string& filename);
  // The exports for the tools of the field, as LVJ (every measurement with
  // the spectrum quantities is a row, also without spectra). positionNames:
  // "LAT,LON[,HEIGHT]", empty for the GPS sensor's own (export/
  // PositionQuantities.h); spectrumLength: channels of the array fields, 0
  // for their own length. GDF: filename is the .dat file; the .dfn and .des
  // files are written beside it.
  void exportToGeoJSON(const std::string& filename, const std::string& positionNames);
  void exportToKML(const std::string& filename, const std::string& positionNames);
  void exportToGDF(const std::string& filename, const std::string& positionNames, std::int32_t spectrumLength);
  void exportToXYZ(const std::string& filename, const std::string& positionNames, std::int32_t spectrumLength);
  // By the extension, compared in lower case: ".csv" exports CSV with ";",
  // ",", the original spectrum length and rounded channels; ".lvb" exports
  // LVB; ".lvj" exports LVJ; ".geojson", ".kml", ".dat" (ASEG-GDF2) and
  // ".xyz" their exports with the automatic position and 512 channels; any
  // other extension does nothing.
  void exportToFile(const std::string& filename);

  // Asks the running stage to end at once (the worker's own terminate
  // request) and starts no further file of the import: the stage still ends
  // with its end notice and the change to psIdle, a reader without its
  // onFileImported. Nothing happens while the driver is idle. The next stage
  // call starts normally again.
  void terminateStage();

  // ---- automatic template ----
  // A template built from the project: every sensor that delivered a value,
  // except those of class "Lumvar", with all its quantities displayed; the
  // synchronizer is the eId of the sensor of the first quantity of a
  // "Spectrometer" (empty when there is none). The project is not changed.
  std::unique_ptr<TImportTemplate> createDefaultTemplate() const;

 private:
  void setParseState(TParseState newState);
  void importNextFile();
  void endOfFile();
  void endOfStage();
  void startExporter(std::unique_ptr<TExporterGeneric> exporter, const std::string& filename);
  // The one way a stage runs: the driver takes the stage, `start` starts it
  // (with its file name, where it has one), and its end notice frees it and
  // then calls afterEnd. With waitForThreads the notice runs before launch
  // returns.
  void launch(std::unique_ptr<Stage> stage, const std::function<void()>& start, std::function<void()> afterEnd);
  // onProgress / onError, from any thread.
  void raiseProgress(float progress);
  void raiseError(const std::string& message);

  float FMaxSyncTimeDiff = kDefaultMaxSyncTimeDiff;
  bool FWaitForThreads = false;
  std::vector<std::string> jsonFiles_;
  std::int32_t jsonFileIndex_ = 0;
  std::int32_t prevMeasurementCount_ = 0;
  std::unique_ptr<TLumvarProject> FLumvarProject;
  std::unique_ptr<TImportTemplate> FTemplate;
  TParseState FParseState = TParseState::psIdle;
  bool FSkipPaused = true;
  StabilizationResult lastStabilization_;
  bool FIgnoreErrors = false;
  std::size_t formatWorkers_ = 0;
  // The rows the exports write, found by the first export after the project
  // last changed and shared with the others.
  std::shared_ptr<ExportRows> exportRows_;
  // The gain search started ahead of the LVB export, until it takes it.
  // After the project, so that it ends before the project goes.
  std::unique_ptr<LvbGainsAhead> gainsAhead_;
  // Set by terminateStage until the next stage call.
  bool terminating_ = false;
  // The template's own faults have been named (by an import); each template
  // is named once.
  bool templateChecked_ = false;
  void checkTemplate();
  MainThreadDispatcher* dispatcher_ = nullptr;
  // Held while an event is raised or the events are replaced.
  std::mutex eventsMutex_;
  Events events_;
  // The stage whose end notice is outstanding. Last, so that it is ended
  // before anything it uses goes.
  std::unique_ptr<Stage> stage_;
};

}  // namespace klio
