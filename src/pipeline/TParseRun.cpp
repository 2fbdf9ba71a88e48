#include "pipeline/TParseRun.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "model/TLumvarProject.h"
#include "pipeline/ParseRunView.h"
#include "pipeline/TKLIOParser.h"
#include "platform/Error.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Paths.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"

namespace klio {

namespace {

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

TParseRun::TParseRun(TKLIOParser& driver, ParseRunView& view, MainThreadDispatcher* dispatcher)
    : driver_(driver),
      view_(view),
      dispatcher_(dispatcher != nullptr ? dispatcher : &MainThreadDispatcher::instance()),
      mainThread_(std::this_thread::get_id()),
      self_(std::make_shared<TParseRun*>(this)) {
  driver_.setEvents(
      [this](void*, float fraction) { onMainThread([fraction](TParseRun& run) { run.onParserProgress(fraction); }); },
      [this](void*, const std::string& message) {
        onMainThread([message](TParseRun& run) { run.onParserError(message); });
      },
      // The end of every stage and each file's result arrive on the main thread.
      [this](void*, TParseState oldState, TParseState newState) { onParserStateChange(oldState, newState); },
      [this](void*, const std::string& filename, std::int32_t count) { onParserFileImported(filename, count); });
}

TParseRun::~TParseRun() {
  // A stage may still be raising events on its thread: clearing waits for it.
  driver_.clearEvents();
}

template <class Task>
void TParseRun::onMainThread(Task task) {
  if (std::this_thread::get_id() == mainThread_) {
    task(*this);
    return;
  }
  std::weak_ptr<TParseRun*> self = self_;
  dispatcher_->post([self, task]() mutable {
    if (auto run = self.lock()) task(**run);
  });
}

// ---- the run ----

void TParseRun::parse() {
  exportFiles_.clear();
  result_ = ParseRunResult();
  aborting_ = false;
  selectExportFiles();
  if (exportFiles_.empty()) {
    result_.aborted = true;
    return;
  }
  view_.showProgressPage();
  view_.updateControls();
  view_.clearMemo();
  view_.processEvents();
  try {
    startParsing();
  } catch (const std::exception& e) {
    // A template that cannot be read (or no input file): nothing is imported.
    result_.aborted = true;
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
  const Output outputs[] = {
      {options.outputLVJ, "Save to Lumvar JSON file", "Lumvar JSON files|*.lvj", ".lvj"},
      {options.outputLVB, "Save to Lumvar LVB file", "Lumvar LVB files|*.lvb", ".lvb"},
      {options.outputCSV, "Save CSV file", "CSV files|*.csv", ".csv"},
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
  if (checked > 1) {
    title = "Basic file name";
    filter.clear();
  }
  std::string chosen;
  if (!view_.askExportFileName(title, filter, chosen)) return;
  for (const Output& o : outputs) {
    if (!o.checked) continue;
    const std::string path = replaceExtension(chosen, o.extension);
    if (fileExists(path) &&
        !view_.confirm("The file " + fileNameOf(path) + " already exists! Do you want to overwrite this file?")) {
      ++result_.outputsDeclined;
      continue;
    }
    exportFiles_.push_back(path);
  }
}

void TParseRun::startParsing() {
  view_.setProgressLabel("");
  view_.setProgressPercent(0);

  if (options.automaticTemplate) {
    view_.addMemoLine("Determining default configuration.");
    bool multiSensor;
    {
      TKLIOParser probe;
      probe.setDispatcher(dispatcher_);
      probe.addFile(driver_.getFile(0));
      probe.setSkipPaused(false);
      probe.setWaitForThreads(true);
      probe.setIgnoreErrors(options.ignoreErrors);
      probe.importFiles();
      multiSensor = probe.getSpectrometerCount() > 1;
      driver_.setTemplate(probe.createDefaultTemplate());
    }
    if (multiSensor) {
      view_.addMemoLine("Multi sensor system detected, unable to automatically create a template.");
      view_.addMemoLine("Please select a template from the list.");
      view_.addMemoLine("Parsing aborted.");
      result_.aborted = true;
      return;
    }
    if (!isValidTemplate(*driver_.importTemplate())) {
      view_.addMemoLine("Failed to automatically create a template.");
      view_.addMemoLine("Please select a template from the list.");
      view_.addMemoLine("Parsing aborted.");
      result_.aborted = true;
      return;
    }
  } else {
    auto chosen = std::make_unique<TImportTemplate>();
    // The chosen name in the template store, or a file the command line named.
    const std::string file = !options.templateFile.empty()
                                 ? options.templateFile
                                 : TImportTemplate::getTemplateStore() + options.templateName + ".parser";
    chosen->readFromFile(file);
    driver_.setTemplate(std::move(chosen));
  }

  const TImportTemplate* tmpl = driver_.importTemplate();
  if (tmpl != nullptr && isValidTemplate(*tmpl)) {
    driver_.lumvarProject().clear();
    driver_.setSkipPaused(options.skipPaused);
    driver_.setIgnoreErrors(options.ignoreErrors);
    driver_.importFiles();
  } else {
    view_.addMemoLine("Invalid template.");
    view_.addMemoLine("Parsing aborted.");
    result_.aborted = true;
  }
}

void TParseRun::exportFile(const std::string& path) {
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
  }
}

bool TParseRun::backEnabled() const { return driver_.parseState() == TParseState::psIdle; }

bool TParseRun::closeEnabled() const { return backEnabled() && exportFiles_.empty(); }

bool TParseRun::canClose() const { return driver_.parseState() == TParseState::psIdle; }

// ---- the driver's events ----

void TParseRun::onParserError(const std::string& message) {
  ++result_.errorsReported;
  view_.addMemoLine("Error: " + message);
}

void TParseRun::onParserProgress(float fraction) { view_.setProgressPercent(progressPercent(fraction)); }

void TParseRun::abort() {
  if (driver_.parseState() == TParseState::psIdle) return;
  aborting_ = true;
  driver_.terminateStage();
}

void TParseRun::onParserStateChange(TParseState oldState, TParseState newState) {
  if (aborting_ && newState == TParseState::psIdle) {
    aborting_ = false;
    view_.setProgressLabel("");
    exportFiles_.clear();
    view_.addMemoLine("Parsing aborted.");
    result_.aborted = true;
    view_.updateControls();
    return;
  }
  switch (newState) {
    case TParseState::psImporting:
      view_.setProgressLabel("Importing " + std::to_string(driver_.fileCount()) + " file(s)...");
      break;
    case TParseState::psSynchronising:
      view_.setProgressLabel("Synchronizing...");
      break;
    case TParseState::psExporting:
      view_.setProgressLabel("Exporting to " +
                             (exportFiles_.empty() ? std::string() : fileNameOf(exportFiles_.front())) + "...");
      break;
    case TParseState::psIdle:
      view_.setProgressLabel("");
      break;
  }

  switch (oldState) {
    case TParseState::psImporting:
      view_.addMemoLine("Importing done.");
      break;
    case TParseState::psSynchronising:
      view_.addMemoLine("Synchronizing done.");
      break;
    case TParseState::psExporting:
      view_.addMemoLine("Exporting to " + (exportFiles_.empty() ? std::string() : fileNameOf(exportFiles_.front())) +
                        " done.");
      break;
    case TParseState::psIdle:
      break;
  }

  if (oldState == TParseState::psImporting) driver_.synchronize();

  if (oldState == TParseState::psSynchronising || oldState == TParseState::psExporting) {
    if (oldState == TParseState::psExporting && !exportFiles_.empty()) exportFiles_.erase(exportFiles_.begin());
    if (!exportFiles_.empty()) exportFile(exportFiles_.front());
  }

  view_.updateControls();
}

void TParseRun::onParserFileImported(const std::string& filename, std::int32_t count) {
  view_.addMemoLine(std::to_string(count) + " measurements imported from file " + fileNameOf(filename) + ".");
}

// ---- the values of the options ----

std::string TParseRun::valuesDelimiter(CsvDelimiter delimiter) {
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

std::string TParseRun::spectrumDelimiter(const std::string& values) { return values == "," ? ";" : ","; }

int TParseRun::progressPercent(float fraction) {
  // A fraction outside 0..1 (a file that grew while it was read) or NaN
  // still gives a bar position from 0 to 100.
  if (!(fraction > 0.0f)) return 0;
  if (fraction > 1.0f) return 100;
  return static_cast<int>(std::nearbyint(static_cast<double>(fraction) * 100.0));
}

}  // namespace klio
