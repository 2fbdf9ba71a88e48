// klio qc FOLDER | FILE.lvb: the quick look at a campaign. A folder is
// imported and synchronized as `klio parse` does (and stabilized when it holds
// a calibration string), an LVB project is read as it is; then BASE.qc.json
// and the pictures asked for are written, and standard error gets one line
// per kind of flag. Exit status 0 when no problem was flagged ("pause" and
// "depth" are information), 1 when one was, 2 for bad arguments, a missing
// input, an interruption or a file that could not be written.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "Interruption.h"
#include "QuickLookOutput.h"
#include "TerminalOutput.h"
#include "model/TLumvarProject.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "platform/AsciiCase.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/QueueDispatcher.h"
#include "quicklook/QuickLook.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"

namespace klio::cli {
namespace {

constexpr const char* kCommand = "klio qc";

struct QcArgs {
  std::string input;
  std::string base;
  std::string templateName = "auto";
  bool keepPaused = false;
  bool ignoreErrors = false;
  double maxGap = TKLIOParser::kDefaultMaxSyncTimeDiff * kSecondsPerDay;
  QuickLookChoices choices;
};

// Runs the driver's stage until it is idle; false when interrupted.
bool runStage(TKLIOParser& driver, QueueDispatcher& dispatcher) {
  bool interrupted = false;
  while (driver.parseState() != TParseState::psIdle) {
    if (Interruption::requested() && !interrupted) {
      interrupted = true;
      driver.terminateStage();
    }
    dispatcher.waitAndProcess(Interruption::kPollInterval);
  }
  dispatcher.processPending();
  return !interrupted && !Interruption::requested();
}

// Imports and synchronizes the folder into the driver; false (after a
// message) when that failed or was interrupted.
bool importFolder(const QcArgs& a, TKLIOParser& driver, QueueDispatcher& dispatcher, TerminalOutput& out, int& errors) {
  std::vector<std::string> files;
  try {
    files = listInputFiles(a.input);
  } catch (const Error& e) {
    out.message(std::string(kCommand) + ": " + e.what());
    return false;
  }
  if (files.empty()) {
    out.message(std::string(kCommand) + ": No JSON files found in the selected folder!");
    return false;
  }
  // The template: the named one, or one built from the first file, as a parse does.
  if (a.templateName == "auto") {
    TKLIOParser probe;
    probe.setDispatcher(&dispatcher);
    probe.addFile(files.front());
    probe.setSkipPaused(false);
    probe.setWaitForThreads(true);
    probe.setIgnoreErrors(a.ignoreErrors);
    probe.importFiles();
    if (probe.getSpectrometerCount() > 1) {
      out.message(std::string(kCommand) +
                  ": Multi sensor system detected, unable to automatically create a "
                  "template (--template names one).");
      return false;
    }
    driver.setTemplate(probe.createDefaultTemplate());
  } else {
    auto chosen = std::make_unique<TImportTemplate>();
    try {
      chosen->readFromFile(resolveTemplateFile(a.templateName));
    } catch (const Error& e) {
      out.message(std::string(kCommand) + ": " + e.what());
      return false;
    }
    driver.setTemplate(std::move(chosen));
  }
  if (driver.importTemplate() == nullptr || !isValidTemplate(*driver.importTemplate())) {
    out.message(std::string(kCommand) + ": Failed to automatically create a template.");
    return false;
  }
  for (const std::string& f : files) driver.addFile(f);
  driver.setDispatcher(&dispatcher);
  driver.setSkipPaused(!a.keepPaused);
  driver.setIgnoreErrors(a.ignoreErrors);
  driver.setMaxSyncTimeDiff(static_cast<float>(a.maxGap / kSecondsPerDay));
  TKLIOParser::Events events;
  events.onError = [&](void*, const std::string& message) {
    // Raised on a worker thread: carried to this one.
    dispatcher.post([&out, &errors, message] {
      out.message("Error: " + message);
      ++errors;
    });
  };
  events.onProgress = [&](void*, float p) {
    dispatcher.post([&out, p] { out.setPercent(static_cast<int>(std::lround(p * 100))); });
  };
  driver.setEvents(std::move(events));
  out.setLabel("Importing...");
  driver.importFiles();
  if (!runStage(driver, dispatcher)) return false;
  out.setLabel("Synchronizing...");
  driver.synchronize();
  if (!runStage(driver, dispatcher)) return false;
  driver.clearEvents();
  return true;
}

int runQc(QcArgs& a) {
  TerminalOutput out;
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(a.input, ec);
  const bool isFolder = fs::is_directory(status);
  if (!isFolder && !fs::is_regular_file(status)) {
    out.message(std::string(kCommand) + ": " + a.input + " does not exist");
    return kAborted;
  }
  const std::string name = isFolder ? folderNameOf(a.input) : fs::path(a.input).stem().string();
  // As for the outputs of a parse: named after the input in the current
  // folder, in DIR with -o DIR/; the extension of BASE is replaced.
  std::string base = !a.base.empty() ? a.base : name + ".csv";
  if (base.back() == '/') base += name + ".csv";
  if (const std::string problem = quickLookOutputProblem(base, a.choices); !problem.empty()) {
    out.message(std::string(kCommand) + ": cannot write " + quickLookPath(base, ".json") + ": " + problem);
    return kAborted;
  }

  Interruption interruption;
  auto progress = [&out](double fraction) {
    out.setPercent(static_cast<int>(std::lround(fraction * 100)));
    return !Interruption::requested();
  };
  std::unique_ptr<QuickLook> look;
  QuickLookClock clock;
  int errors = 0;
  QueueDispatcher dispatcher;
  TKLIOParser driver;
  try {
    if (isFolder) {
      if (!importFolder(a, driver, dispatcher, out, errors)) {
        out.finish();
        if (Interruption::requested()) out.message("Parsing aborted.");
        return kAborted;
      }
      out.setLabel("Quick look...");
      clock.restart();
      look = QuickLook::fromProject(driver.lumvarProject(), a.choices.thresholds, nullptr, progress);
    } else {
      out.setLabel("Reading " + fileNameOf(a.input) + "...");
      look = QuickLook::fromLvbFile(a.input, a.choices.thresholds);
    }
  } catch (const Error& e) {
    out.finish();
    out.message(std::string(kCommand) + ": " + e.what());
    return kAborted;
  }
  out.finish();
  if (!look) {
    out.message("Parsing aborted.");
    return kAborted;
  }
  if (errors > 0) out.message(std::string(kCommand) + ": " + std::to_string(errors) + " errors while reading");
  return writeQuickLook(*look, name, base, a.choices, kCommand, clock, out);
}

const Command qcCommand{
    "qc", "Quick look at a campaign folder or an LVB file: gaps, dead time, gain, count rate, GPS, depth", 25,
    [](CLI::App& sub) -> Command::Runner {
      auto a = std::make_shared<QcArgs>();
      sub.add_option("INPUT", a->input, "Folder of kLIO JSON files, or an LVB file")->required();
      sub.add_option("-o,--output", a->base,
                     "Base file name: BASE.qc.json (its extension is replaced); DIR/ names it after the input "
                     "(default: the input's name in the current directory)");
      sub.add_option("--template", a->templateName,
                     "Template name in the template store, a .parser file, or auto (default)")
          ->capture_default_str();
      sub.add_flag("--keep-paused", a->keepPaused, "Import the measurements inside pauses too");
      sub.add_flag("--ignore-errors", a->ignoreErrors, "Report no reader errors");
      sub.add_option("--max-gap", a->maxGap, "Synchronization window in seconds (default 30)")
          ->type_name("SECONDS")
          ->check(CLI::NonNegativeNumber);
      addQuickLookOptions(sub, a->choices, true);
      return [a] { return runQc(*a); };
    }};

}  // namespace
}  // namespace klio::cli
