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
    : FDriver(driver),
      FView(view),
      FDispatcher(dispatcher != nullptr ? dispatcher : &MainThreadDispatcher::instance()),
      FMainThread(std::this_thread::get_id()),
      FSelf(std::make_shared<TParseRun*>(this)) {
  FDriver.setEvents(
      [this](void*, float fraction) {
        onMainThread([fraction](TParseRun& run) { run.onParserProgress(fraction); });
      },
      [this](void*, const std::string& message) {
        onMainThread([message](TParseRun& run) { run.onParserError(message); });
      },
      // The end of every stage and each file's result arrive on the main thread.
      [this](void*, TParseState oldState, TParseState newState) { onParserStateChange(oldState, newState); },
      [this](void*, const std::string& filename, std::int32_t count) { onParserFileImported(filename, count); });
}

TParseRun::~TParseRun() {
  // A stage may still be raising events on its thread: clearing waits for it.
  FDriver.clearEvents();
}

template <class Task>
void TParseRun::onMainThread(Task task) {
  if (std::this_thread::get_id() == FMainThread) {
    task(*this);
    return;
  }
  std::weak_ptr<TParseRun*> self = FSelf;
  FDispatcher->post([self, task]() mutable {
    if (auto run = self.lock()) task(**run);
  });
}

// ---- the run ----

void TParseRun::parse() {
  FExportFiles.clear();
  FResult = ParseRunResult();
  FAborting = false;
  selectExportFiles();
  if (FExportFiles.empty()) {
    FResult.aborted = true;
    return;
  }
  FView.showProgressPage();
  FView.updateControls();
  FView.clearMemo();
  FView.processEvents();
  try {
    startParsing();
  } catch (const std::exception& e) {
    // A template that cannot be read (or no input file): nothing is imported.
    FResult.aborted = true;
    FView.showError(e.what());
  }
  FView.updateControls();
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
  if (!FView.askExportFileName(title, filter, chosen)) return;
  for (const Output& o : outputs) {
    if (!o.checked) continue;
    const std::string path = replaceExtension(chosen, o.extension);
    if (fileExists(path) &&
        !FView.confirm("The file " + fileNameOf(path) + " already exists! Do you want to overwrite this file?")) {
      ++FResult.outputsDeclined;
      continue;
    }
    FExportFiles.push_back(path);
  }
}

void TParseRun::startParsing() {
  FView.setProgressLabel("");
  FView.setProgressPercent(0);

  if (options.automaticTemplate) {
    FView.addMemoLine("Determining default configuration.");
    bool multiSensor;
    {
      TKLIOParser probe;
      probe.setDispatcher(FDispatcher);
      probe.addFile(FDriver.getFile(0));
      probe.setSkipPaused(false);
      probe.setWaitForThreads(true);
      probe.setIgnoreErrors(options.ignoreErrors);
      probe.importFiles();
      multiSensor = probe.getSpectrometerCount() > 1;
      FDriver.setTemplate(probe.createDefaultTemplate());
    }
    if (multiSensor) {
      FView.addMemoLine("Multi sensor system detected, unable to automatically create a template.");
      FView.addMemoLine("Please select a template from the list.");
      FView.addMemoLine("Parsing aborted.");
      FResult.aborted = true;
      return;
    }
    if (!isValidTemplate(*FDriver.importTemplate())) {
      FView.addMemoLine("Failed to automatically create a template.");
      FView.addMemoLine("Please select a template from the list.");
      FView.addMemoLine("Parsing aborted.");
      FResult.aborted = true;
      return;
    }
  } else {
    auto chosen = std::make_unique<TImportTemplate>();
    // The chosen name in the template store, or a file the command line named.
    const std::string file = !options.templateFile.empty()
                                 ? options.templateFile
                                 : TImportTemplate::getTemplateStore() + options.templateName + ".parser";
    chosen->readFromFile(file);
    FDriver.setTemplate(std::move(chosen));
  }

  const TImportTemplate* tmpl = FDriver.importTemplate();
  if (tmpl != nullptr && isValidTemplate(*tmpl)) {
    FDriver.lumvarProject().clear();
    FDriver.setSkipPaused(options.skipPaused);
    FDriver.setIgnoreErrors(options.ignoreErrors);
    FDriver.importFiles();
  } else {
    FView.addMemoLine("Invalid template.");
    FView.addMemoLine("Parsing aborted.");
    FResult.aborted = true;
  }
}

void TParseRun::exportFile(const std::string& path) {
  const std::string ext = lowerExtensionOf(path);
  if (ext == ".csv") {
    const std::string values = valuesDelimiter(options.delimiter);
    // The exporter keeps the spectra as they are for -1.
    const std::int32_t length = options.csvSpectrumLength >= 1 ? options.csvSpectrumLength : -1;
    FDriver.exportToCSV(path, values, spectrumDelimiter(values), length, options.roundSpectrumChannels);
  } else if (ext == ".lvb") {
    FDriver.exportToLVB(path);
  } else if (ext == ".lvj") {
    FDriver.exportToLVJ(path);
  }
}

bool TParseRun::backEnabled() const { return FDriver.parseState() == TParseState::psIdle; }

bool TParseRun::closeEnabled() const { return backEnabled() && FExportFiles.empty(); }

bool TParseRun::canClose() const { return FDriver.parseState() == TParseState::psIdle; }

// ---- the driver's events ----

void TParseRun::onParserError(const std::string& message) {
  ++FResult.errorsReported;
  FView.addMemoLine("Error: " + message);
}

void TParseRun::onParserProgress(float fraction) { FView.setProgressPercent(progressPercent(fraction)); }

void TParseRun::abort() {
  if (FDriver.parseState() == TParseState::psIdle) return;
  FAborting = true;
  FDriver.terminateStage();
}

void TParseRun::onParserStateChange(TParseState oldState, TParseState newState) {
  if (FAborting && newState == TParseState::psIdle) {
    FAborting = false;
    FView.setProgressLabel("");
    FExportFiles.clear();
    FView.addMemoLine("Parsing aborted.");
    FResult.aborted = true;
    FView.updateControls();
    return;
  }
  switch (newState) {
    case TParseState::psImporting:
      FView.setProgressLabel("Importing " + std::to_string(FDriver.fileCount()) + " file(s)...");
      break;
    case TParseState::psSynchronising:
      FView.setProgressLabel("Synchronizing...");
      break;
    case TParseState::psExporting:
      FView.setProgressLabel("Exporting to " + (FExportFiles.empty() ? std::string() : fileNameOf(FExportFiles.front())) +
                             "...");
      break;
    case TParseState::psIdle:
      FView.setProgressLabel("");
      break;
  }

  switch (oldState) {
    case TParseState::psImporting:
      FView.addMemoLine("Importing done.");
      break;
    case TParseState::psSynchronising:
      FView.addMemoLine("Synchronizing done.");
      break;
    case TParseState::psExporting:
      FView.addMemoLine("Exporting to " + (FExportFiles.empty() ? std::string() : fileNameOf(FExportFiles.front())) +
                        " done.");
      break;
    case TParseState::psIdle:
      break;
  }

  if (oldState == TParseState::psImporting) FDriver.synchronize();

  if (oldState == TParseState::psSynchronising || oldState == TParseState::psExporting) {
    if (oldState == TParseState::psExporting && !FExportFiles.empty()) FExportFiles.erase(FExportFiles.begin());
    if (!FExportFiles.empty()) exportFile(FExportFiles.front());
  }

  FView.updateControls();
}

void TParseRun::onParserFileImported(const std::string& filename, std::int32_t count) {
  FView.addMemoLine(std::to_string(count) + " measurements imported from file " + fileNameOf(filename) + ".");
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
