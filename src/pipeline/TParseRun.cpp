/*
 * Runs one parse for a view and moves it from stage to stage. parse() asks where the outputs go,
 * sets up the template, clears the project and starts the driver's import. From then on the
 * driver's state changes drive the run: the end of the import starts synchronization, unless the
 * run is import-only. Each end of synchronization or of an export starts the export of the next
 * path in exportFiles_, whose front is always the output being written. Errors are counted per
 * stage to report it done or failed. abort() makes the next change to psIdle end the run as
 * interrupted.
 */
#include "pipeline/TParseRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "export/ExportRows.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "pipeline/ParseRunView.h"
#include "pipeline/RunNotice.h"
#include "pipeline/TKLIOParser.h"
#include "platform/Error.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Paths.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"

namespace klio {

namespace {

bool fileExists(const std::string& path) {
  // With an error code, a path that cannot be checked counts as absent instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

TParseRun::TParseRun(TKLIOParser& driver, ParseRunView& view, MainThreadDispatcher& dispatcher)
    : driver_(driver), view_(view), relay_(dispatcher) {
  // Progress, error and gains events come from worker threads and are handed to relay_. State
  // changes and file results are handled as they arrive.
  driver_.setEvents({
      .onProgress = [this](void*, float fraction) { relay_.run([this, fraction] { onParserProgress(fraction); }); },
      .onError = [this](void*, const std::string& message) { relay_.run([this, message] { onParserError(message); }); },
      // The end of every stage and each file's result arrive on the main thread.
      .onStateChange = [this](void*, TParseState oldState,
                              TParseState newState) { onParserStateChange(oldState, newState); },
      .onFileImported = [this](void*, const std::string& filename,
                               std::int32_t count) { onParserFileImported(filename, count); },
      .onGainsFound = [this](void*) { relay_.run([this] { onParserGainsFound(); }); },
  });
}

TParseRun::~TParseRun() {
  // A stage may still be raising events on its thread: clearing waits for it.
  driver_.clearEvents();
}

// ---- the run ----

void TParseRun::parse() {
  // Every run starts from an empty output list, a fresh result and no pending abort.
  exportFiles_.clear();
  result_ = ParseRunResult();
  aborting_ = false;
  // Import-only and synchronize-only runs write nothing, so no file name is asked for.
  if (!options.importOnly && !options.synchronizeOnly) {
    selectExportFiles();
    // A cancelled dialog, or every existing file declined, ends the run before the progress page
    // is shown.
    if (exportFiles_.empty()) {
      result_.aborted = true;
      return;
    }
  }
  view_.showProgressPage();
  view_.updateControls();
  view_.clearMemo();
  // Lets the progress page draw before startParsing, whose automatic template probe imports a
  // whole file inside the call.
  view_.processEvents();
  try {
    startParsing();
  } catch (const std::exception& e) {
    // A template that cannot be read (or no input file): nothing is imported
    // and nothing will be written, so the run is over (Close is enabled).
    result_.aborted = true;
    exportFiles_.clear();
    view_.showError(e.what());
  }
  view_.updateControls();
}

void TParseRun::selectExportFiles() {
  struct Output {
    bool checked;
    const char* title;
    const char* filter;
    const char* extension;
  };
  // The order of this table is the order of the exports, since exportFiles_ is filled and consumed
  // front first.
  const Output outputs[] = {
      {options.outputLVJ, "Save to Lumvar JSON file", "Lumvar JSON files|*.lvj", ".lvj"},
      {options.outputLVB, "Save to Lumvar LVB file", "Lumvar LVB files|*.lvb", ".lvb"},
      {options.outputCSV, "Save CSV file", "CSV files|*.csv", ".csv"},
      {options.outputGeoJSON, "Save GeoJSON file", "GeoJSON files|*.geojson", ".geojson"},
      {options.outputKML, "Save KML file", "KML files|*.kml", ".kml"},
      {options.outputGDF, "Save ASEG-GDF2 data file", "ASEG-GDF2 data files|*.dat", ".dat"},
      {options.outputXYZ, "Save Geosoft XYZ file", "Geosoft XYZ files|*.xyz", ".xyz"},
  };
  int checked = 0;
  std::string title;
  std::string filter;
  for (const Output& o : outputs) {
    if (!o.checked) continue;
    ++checked;
    title = o.title;
    filter = o.filter;
  }
  // With several outputs, one base name is asked for, without a filter. Each output then gets it
  // with its own extension, e.g. "run" becomes run.lvj, then run.csv.
  if (checked > 1) {
    title = "Basic file name";
    filter.clear();
  }
  std::string chosen;
  if (!view_.askExportFileName(title, filter, chosen)) return;
  for (const Output& o : outputs) {
    if (!o.checked) continue;
    const std::string path = replaceExtension(chosen, o.extension);
    // ASEG-GDF2 writes its definition and description beside the data file.
    const bool exists =
        fileExists(path) || (std::string_view(o.extension) == ".dat" && (fileExists(replaceExtension(chosen, ".dfn")) ||
                                                                         fileExists(replaceExtension(chosen, ".des"))));
    // A declined output is counted and skipped; the other outputs are still written.
    if (exists &&
        !view_.confirm("The file " + fileNameOf(path) + " already exists! Do you want to overwrite this file?")) {
      ++result_.outputsDeclined;
      view_.notify(RunNotice::outputDeclined(path));
      continue;
    }
    exportFiles_.push_back(path);
  }
}

void TParseRun::startParsing() {
  view_.setProgressLabel("");
  view_.setProgressPercent(0);

  // readFromFile and getFile(0) in the automatic path may throw; parse catches that and ends the
  // run.
  if (options.automaticTemplate) {
    if (!useAutomaticTemplate()) return;
  } else if (!options.templateFile.empty()) {
    auto chosen = std::make_unique<TImportTemplate>();
    chosen->readFromFile(options.templateFile);
    driver_.setTemplate(std::move(chosen));
  } else {
    // No template: an import-only run keeps every sensor and quantity.
    driver_.setTemplate(nullptr);
  }

  const TImportTemplate* tmpl = driver_.importTemplate();
  // Without a template only an import-only run may go on, keeping every sensor and quantity;
  // otherwise an invalid or missing template aborts.
  if ((tmpl != nullptr && isValidTemplate(*tmpl)) || (tmpl == nullptr && options.importOnly)) {
    driver_.lumvarProject().clear();
    driver_.setSkipPaused(options.skipPaused);
    driver_.setIgnoreErrors(options.ignoreErrors);
    driver_.importFiles();
  } else {
    abortRun(AbortReason::invalidTemplate);
  }
}

bool TParseRun::useAutomaticTemplate() {
  view_.notify(RunNotice::determiningTemplate());
  bool multiSensor;
  {
    // A separate parser imports only the first file with waitForThreads, so its end notices run
    // before importFiles returns and the counts below see the whole file. It is destroyed at the
    // closing brace, before the real import starts.
    TKLIOParser probe;
    probe.setDispatcher(&relay_.dispatcher());
    probe.addFile(driver_.getFile(0));
    probe.setSkipPaused(false);
    probe.setWaitForThreads(true);
    probe.setIgnoreErrors(options.ignoreErrors);
    probe.importFiles();
    multiSensor = probe.getSpectrometerCount() > 1;
    driver_.setTemplate(probe.createDefaultTemplate());
  }
  // More than one "Spectrometer" leaves the synchronizer choice open, so the run stops rather than
  // pick one.
  if (multiSensor) {
    abortRun(AbortReason::multiSensor);
    return false;
  }
  if (!isValidTemplate(*driver_.importTemplate())) {
    abortRun(AbortReason::automaticTemplateFailed);
    return false;
  }
  return true;
}

void TParseRun::abortRun(AbortReason reason) {
  view_.notify(RunNotice::aborted(reason));
  result_.aborted = true;
}

void TParseRun::exportFile(const std::string& path) {
  // Each path came from selectExportFiles, so it matches one branch; the comparison is on the
  // lower-case extension.
  const std::string ext = lowerExtensionOf(path);
  if (ext == ".csv") {
    const std::string values = valuesDelimiter(options.delimiter);
    // The exporter keeps the spectra as they are for -1.
    const std::int32_t length = options.csvSpectrumLength >= 1 ? options.csvSpectrumLength : -1;
    driver_.exportToCSV(path, values, spectrumDelimiter(values), length, options.roundSpectrumChannels);
  } else if (ext == ".lvb") {
    driver_.exportToLVB(path);
  } else if (ext == ".lvj") {
    driver_.exportToLVJ(path);
  } else if (ext == ".geojson") {
    driver_.exportToGeoJSON(path, options.positionNames);
  } else if (ext == ".kml") {
    driver_.exportToKML(path, options.positionNames);
  } else if (ext == ".dat") {
    driver_.exportToGDF(path, options.positionNames, options.fieldSpectrumLength);
  } else if (ext == ".xyz") {
    driver_.exportToXYZ(path, options.positionNames, options.fieldSpectrumLength);
  }
}

// Going back is allowed only while no stage runs.
bool TParseRun::backEnabled() const { return driver_.parseState() == TParseState::psIdle; }

// Close waits until no output is left: all written, declined, or dropped by an abort or a failure.
bool TParseRun::closeEnabled() const { return backEnabled() && exportFiles_.empty(); }

bool TParseRun::canClose() const { return driver_.parseState() == TParseState::psIdle; }

// ---- the driver's events ----

void TParseRun::onParserError(const std::string& message) {
  // The first error of the current stage is kept for outputFailed; stageErrors_ is reset when a
  // stage starts.
  ++result_.errorsReported;
  if (stageErrors_++ == 0) stageFirstError_ = message;
  view_.notify(RunNotice::error(message));
}

void TParseRun::onParserGainsFound() {
  // The LVB export is the first file still to be written.
  if (!exportFiles_.empty()) view_.notify(RunNotice::gainsFound(exportFiles_.front()));
}

void TParseRun::onParserProgress(float fraction) { view_.setProgressPercent(progressPercent(fraction)); }

void TParseRun::abort() {
  // While idle there is nothing to end, and aborting_ stays false so a later run is not reported
  // as interrupted.
  if (driver_.parseState() == TParseState::psIdle) return;
  aborting_ = true;
  driver_.terminateStage();
}

namespace {

// psImporting and psIdle both fall through to importing.
RunStage runStageOf(TParseState state) {
  switch (state) {
    case TParseState::psSynchronising:
      return RunStage::synchronizing;
    case TParseState::psExporting:
      return RunStage::exporting;
    case TParseState::psImporting:
    case TParseState::psIdle:
      break;
  }
  return RunStage::importing;
}

}  // namespace

void TParseRun::onParserStateChange(TParseState oldState, TParseState newState) {
  // The output of an export: the first file still to be written.
  const std::string output = exportFiles_.empty() ? std::string() : exportFiles_.front();
  const auto outputOf = [&output](TParseState state) {
    return state == TParseState::psExporting ? output : std::string();
  };

  // On an abort the ending stage is reported as interrupted and the remaining outputs are dropped.
  // The return keeps the next stage from starting.
  if (aborting_ && newState == TParseState::psIdle) {
    aborting_ = false;
    view_.notify(RunNotice::stageEnded(runStageOf(oldState), StageOutcome::interrupted, outputOf(oldState)));
    exportFiles_.clear();
    abortRun(AbortReason::interrupted);
    view_.updateControls();
    return;
  }
  if (oldState != TParseState::psIdle) endStage(oldState, outputOf(oldState));
  if (newState != TParseState::psIdle) {
    stageErrors_ = 0;
    stageFirstError_.clear();
    // Only the import notice carries a file count.
    const std::int32_t files = newState == TParseState::psImporting ? driver_.fileCount() : 0;
    view_.notify(RunNotice::stageStarted(runStageOf(newState), files, outputOf(newState)));
  }
  // Each stage's bar starts from nothing, not where the stage before ended.
  if (newState != TParseState::psIdle) view_.setProgressPercent(0);

  // Even an import with errors goes on to synchronization. The gain search must start before
  // synchronize() so that it runs beside it.
  if (oldState == TParseState::psImporting && !options.importOnly) {
    // An LVB output's gains are searched beside the synchronization and the
    // outputs before it.
    if (std::any_of(exportFiles_.begin(), exportFiles_.end(),
                    [](const std::string& path) { return lowerExtensionOf(path) == ".lvb"; }))
      driver_.startLvbGainsAhead();
    driver_.synchronize();
  }

  if (oldState == TParseState::psSynchronising || oldState == TParseState::psExporting) {
    // The finished export's path is erased before the next one starts, so the next export's change
    // to psExporting reads its own path as front(). With [a.lvj, a.csv], the end of
    // synchronization exports a.lvj; its end erases it and exports a.csv; the last end leaves the
    // list empty.
    if (oldState == TParseState::psExporting && !exportFiles_.empty()) exportFiles_.erase(exportFiles_.begin());
    if (!exportFiles_.empty()) exportFile(exportFiles_.front());
  }

  view_.updateControls();
}

void TParseRun::endStage(TParseState state, const std::string& output) {
  // Any error raised during the stage marks it failed, even if the driver still reached psIdle
  // normally.
  const bool failed = stageErrors_ > 0;
  view_.notify(RunNotice::stageEnded(runStageOf(state), failed ? StageOutcome::failed : StageOutcome::done, output));
  // Only an export with a file also reports that file, as written with its row count or as failed
  // with the stage's first error.
  if (state != TParseState::psExporting || output.empty()) return;
  view_.notify(failed ? RunNotice::outputFailed(output, stageFirstError_)
                      : RunNotice::outputWritten(output, exportedRowCount()));
}

std::int64_t TParseRun::exportedRowCount() const {
  // The exporters write the measurements that hold a value of every spectrum
  // quantity (every measurement when there is none), as the exports of this
  // parse flagged them; an export that ended before finding them leaves them
  // to be found here.
  const std::vector<std::uint8_t>* flags = driver_.exportedRowFlags();
  std::vector<std::uint8_t> found;
  if (flags == nullptr) {
    const TLumvarProject& project = driver_.lumvarProject();
    found = ExportRows::flagsOf(project, project.getSpectrumQuantities());
    flags = &found;
  }
  // Rows are the measurements flagged 1.
  return static_cast<std::int64_t>(std::count(flags->begin(), flags->end(), std::uint8_t{1}));
}

void TParseRun::onParserFileImported(const std::string& filename, std::int32_t count) {
  view_.notify(RunNotice::fileImported(filename, count));
}

// ---- the values of the options ----

std::string TParseRun::valuesDelimiter(CsvDelimiter delimiter) {
  // Comma is the value after the switch, so any delimiter not listed also gives ",".
  switch (delimiter) {
    case CsvDelimiter::semicolon:
      return ";";
    case CsvDelimiter::tab:
      return "\t";
    case CsvDelimiter::comma:
      break;
  }
  return ",";
}

// The spectrum delimiter always differs from the values delimiter: "," gives ";", while ";" or a
// tab gives ",".
std::string TParseRun::spectrumDelimiter(const std::string& values) { return values == "," ? ";" : ","; }

int TParseRun::progressPercent(float fraction) {
  // A fraction outside 0..1 (a file that grew while it was read) or NaN
  // still gives a bar position from 0 to 100.
  if (!(fraction > 0.0f)) return 0;
  if (fraction > 1.0f) return 100;
  // Rounded to nearest, e.g. 0.456 gives 46. A tie such as 0.125 gives 12 under the default
  // round-half-to-even mode.
  return static_cast<int>(std::nearbyint(static_cast<double>(fraction) * 100.0));
}

}  // namespace klio
