// klio qc FOLDER | FILE.lvb: the quick look at a campaign. A folder is
// imported and synchronized as `klio parse` does (and stabilized when it holds
// a calibration string), an LVB project is read as it is; then BASE.qc.json
// and the pictures asked for are written, and standard error gets one line
// per kind of flag. Exit status 0 when no problem was flagged ("pause" and
// "depth" are information), 1 when one was, 2 for bad arguments, a missing
// input, an interruption or a file that could not be written.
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
#include "RunLoop.h"
#include "RunReport.h"
#include "TerminalOutput.h"
#include "TerminalView.h"
#include "YesNoQuestion.h"
#include "model/TLumvarProject.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/QueueDispatcher.h"
#include "quicklook/QuickLook.h"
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

// Imports and synchronizes the folder into the driver through the parse run,
// as klio parse does (the same lines, template rules and warnings); false
// when the run was aborted or interrupted.
bool importFolder(const QcArgs& a, TKLIOParser& driver, QueueDispatcher& dispatcher, TerminalOutput& out, int& errors) {
  std::vector<std::string> files;
  std::string templateFile;
  try {
    files = listInputFiles(a.input);
    if (a.templateName != "auto") {
      loadTemplate(a.templateName);  // the reasons a template cannot be used, before anything is read
      templateFile = resolveTemplateFile(a.templateName);
    }
  } catch (const Error& e) {
    out.message(std::string(kCommand) + ": " + e.what());
    return false;
  }
  if (files.empty()) {
    out.message(std::string(kCommand) + ": No JSON files found in the selected folder!");
    return false;
  }
  driver.setDispatcher(&dispatcher);
  driver.setMaxSyncTimeDiff(static_cast<float>(a.maxGap / kSecondsPerDay));
  for (const std::string& f : files) driver.addFile(f);

  RunReport report;
  const YesNoQuestion noQuestions(false);
  TerminalView view(kCommand, std::string(), noQuestions, out, report);
  TParseRun run(driver, view, dispatcher);
  run.options.synchronizeOnly = true;
  run.options.automaticTemplate = a.templateName == "auto";
  run.options.templateFile = templateFile;
  run.options.skipPaused = !a.keepPaused;
  run.options.ignoreErrors = a.ignoreErrors;
  run.parse();
  const bool interrupted = runUntilIdle(run, dispatcher, report);
  out.finish();
  errors = run.result().errorsReported;
  if (interrupted || run.result().aborted) return false;
  const TLumvarProject& project = driver.lumvarProject();
  for (const std::string& w : report.warnings(project, RunReport::exportedRows(project), a.ignoreErrors, a.maxGap))
    out.message(w);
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
  // folder, in DIR with -o DIR/ (or an existing DIR); the extension of BASE is replaced.
  std::string base = !a.base.empty() ? a.base : name + ".csv";
  if (base.back() != '/' && fs::is_directory(base, ec)) base += '/';  // "-o out", "-o ."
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
      if (!importFolder(a, driver, dispatcher, out, errors)) return kAborted;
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
