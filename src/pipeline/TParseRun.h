#pragma once

// The parse run: what the main window does when the user presses Parse. It
// asks for the export file name, decides the template (a stored one, or one
// built from the first input file), then drives the parser driver through
// import, synchronization and the exports, one stage after the other, each
// started from the driver's change back to psIdle. What happens reaches the
// view as typed notices (RunNotice), progress as a percentage. An import-only
// run (options.importOnly) asks for no output and ends after the import; a
// synchronize-only run (options.synchronizeOnly) ends after the synchronization.
//
// The run reads typed values (ParseRunOptions), writes through a
// ParseRunView, and counts how it went (ParseRunResult); it knows no toolkit.
// It assigns the driver's events when it is made and clears them when it
// goes, also while a stage is running. Progress and error events that a
// worker raises are carried to the main thread (the thread that made the
// run) through its MainThreadRelay; events raised on the main thread are
// handled at once, so the notices keep the order of the events.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/ParseRunOptions.h"
#include "pipeline/RunNotice.h"
#include "pipeline/TParseState.h"
#include "platform/MainThreadRelay.h"

namespace klio {

class MainThreadDispatcher;
class ParseRunView;
class TKLIOParser;

class TParseRun {
 public:
  // driver, view and dispatcher are not owned and must outlive the run. The
  // dispatcher carries worker events to the main thread.
  TParseRun(TKLIOParser& driver, ParseRunView& view, MainThreadDispatcher& dispatcher);
  ~TParseRun();
  TParseRun(const TParseRun&) = delete;
  TParseRun& operator=(const TParseRun&) = delete;

  ParseRunOptions options;
  // How the last parse() went; complete once the driver is idle again.
  const ParseRunResult& result() const { return result_; }

  // Parse pressed: the whole run (returns once the first stage has started).
  // An import-only run skips the export files and the synchronization.
  void parse();
  // Asks for the export base name and fills the export list.
  void selectExportFiles();
  // Decides the template and starts the import.
  void startParsing();
  // Starts the export of one file, by its extension.
  void exportFile(const std::string& path);
  // Interrupts the run (Ctrl-C on the command line): the running stage is
  // asked to end and no further stage starts. Once the driver is idle again
  // the export list is empty, the memo ends with "Parsing aborted." and the
  // result counts as aborted; the ended stage adds no "... done." line.
  // Nothing happens when no stage runs.
  void abort();

  // The files still to be written in this run; the first one is being
  // written (or is next).
  const std::vector<std::string>& exportFiles() const { return exportFiles_; }
  TKLIOParser& driver() const { return driver_; }

  // The Progress page's buttons: Back while the driver is idle, Close while
  // it is idle and the export list is empty (the run has finished).
  bool backEnabled() const;
  bool closeEnabled() const;
  // The window may close only while the driver is idle.
  bool canClose() const;

  // ---- the driver's events ----
  void onParserError(const std::string& message);
  void onParserProgress(float fraction);
  void onParserGainsFound();
  void onParserStateChange(TParseState oldState, TParseState newState);
  void onParserFileImported(const std::string& filename, std::int32_t count);

  // ---- the values of the options ----
  // The values delimiter: ",", ";" or a TAB.
  static std::string valuesDelimiter(CsvDelimiter delimiter);
  // ";" when the values delimiter is ",", "," otherwise.
  static std::string spectrumDelimiter(const std::string& valuesDelimiter);
  // fraction × 100 rounded to the nearest integer, halves to even; a
  // fraction below 0 (or NaN) gives 0, one above 1 gives 100.
  static int progressPercent(float fraction);

 private:
  // The automatic template from the first file; false when the run ends
  // here.
  bool useAutomaticTemplate();
  // The run stops before its import.
  void abortRun(AbortReason reason);
  // The notices of a stage's end (and of its output's fate).
  void endStage(TParseState state, const std::string& output);
  // The rows the exports write.
  std::int64_t exportedRowCount() const;
  TKLIOParser& driver_;
  ParseRunView& view_;
  std::vector<std::string> exportFiles_;
  ParseRunResult result_;
  bool aborting_ = false;
  // The errors of the running stage, and the first of them.
  std::int32_t stageErrors_ = 0;
  std::string stageFirstError_;
  // Worker events on their way to the main thread; a run that is gone
  // drops them.
  MainThreadRelay relay_;
};

}  // namespace klio
