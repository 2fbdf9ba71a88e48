// klio parse FOLDER: the parse run of the desktop window on the command line.
// The memo lines go to standard output exactly as the Progress page shows
// them; a progress bar goes to standard error when it is a terminal.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "pipeline/InputFolder.h"
#include "pipeline/ParseRunOptions.h"
#include "pipeline/ParseRunView.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/Error.h"
#include "platform/QueueDispatcher.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"

namespace klio::cli {
namespace {

struct ParseArgs {
  std::string folder;
  std::string base;
  bool csv = false;
  bool lvj = false;
  std::string templateName = "auto";
  std::string delimiter = "comma";
  std::string spectrumLength = "original";
  bool noRound = false;
  bool keepPaused = false;
  bool ignoreErrors = false;
  double maxGapSeconds = -1;
  bool yes = false;
};

// The Progress page on a terminal.
class TerminalView : public ParseRunView {
 public:
  TerminalView(std::string base, bool yes)
      : base_(std::move(base)), yes_(yes), barOnStderr_(::isatty(STDERR_FILENO) != 0),
        askOnTerminal_(::isatty(STDIN_FILENO) != 0) {}

  std::vector<std::string> declinedQuestions;  // declined without a terminal
  bool messageShown = false;

  void clearMemo() override {}
  void addMemoLine(const std::string& line) override {
    clearBar();
    std::cout << line << "\n" << std::flush;
    drawBar();
  }
  void setProgressLabel(const std::string& text) override {
    label_ = text;
    drawBar();
  }
  void setProgressPercent(int percent) override {
    if (percent == percent_) return;
    percent_ = percent;
    drawBar();
  }
  bool askExportFileName(const std::string&, const std::string&, std::string& filename) override {
    filename = base_;
    return true;
  }
  bool confirm(const std::string& question) override {
    clearBar();
    bool yes = yes_;
    if (!yes && askOnTerminal_) {
      std::cerr << question << " [y/N] " << std::flush;
      std::string answer;
      std::getline(std::cin, answer);
      yes = answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
    }
    if (!yes && !askOnTerminal_) declinedQuestions.push_back(question);
    return yes;
  }
  void showError(const std::string& message) override {
    clearBar();
    std::cerr << "klio parse: " << message << "\n";
    messageShown = true;
  }

  void finish() { clearBar(); }

 private:
  void drawBar() {
    if (!barOnStderr_ || label_.empty()) return;
    constexpr int kWidth = 30;
    const int filled = percent_ * kWidth / 100;
    std::string bar = "\r\033[K[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    bar += "] ";
    bar += std::to_string(percent_);
    bar += "% ";
    bar += label_;
    std::cerr << bar << std::flush;
    drawn_ = true;
  }
  void clearBar() {
    if (!drawn_) return;
    std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
  }

  std::string base_;
  bool yes_;
  bool barOnStderr_;
  bool askOnTerminal_;
  std::string label_;
  int percent_ = 0;
  bool drawn_ = false;
};

// The folder's own name (also for "." or a trailing slash).
std::string folderName(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(folder, ec);
  if (ec) p = std::filesystem::path(folder).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// 2 when the run was aborted, 1 when it reported errors or kept an existing
// output, 0 otherwise.
int exitStatus(const ParseRunResult& result) {
  if (result.aborted) return kAborted;
  if (result.errorsReported > 0 || result.outputsDeclined > 0) return kErrorsReported;
  return kOk;
}

int runParse(const ParseArgs& a) {
  std::vector<std::string> files;
  try {
    files = listInputFiles(a.folder);
  } catch (const Error& e) {
    std::cerr << "klio parse: " << e.what() << "\n";
    return kAborted;
  }
  if (files.empty()) {
    std::cerr << "klio parse: No JSON files found in the selected folder!\n";
    return kAborted;
  }

  // Without -o the outputs are named after the folder in the current
  // directory, each output's extension appended to the folder's name.
  const std::string base = !a.base.empty() ? a.base : folderName(a.folder) + ".csv";

  QueueDispatcher dispatcher;
  TKLIOParser driver;
  driver.setDispatcher(&dispatcher);
  if (a.maxGapSeconds >= 0) driver.setMaxSyncTimeDiff(static_cast<float>(a.maxGapSeconds / 86400.0));
  for (const std::string& f : files) driver.addFile(f);

  TerminalView view(base, a.yes);
  TParseRun run(driver, view, &dispatcher);
  ParseRunOptions& o = run.options;
  o.outputCSV = a.csv || !a.lvj;
  o.outputLVJ = a.lvj;
  o.outputLVB = false;
  o.automaticTemplate = a.templateName == "auto";
  if (!o.automaticTemplate) {
    // NAME from the template store, or the path of a ".parser" file.
    o.templateName = a.templateName;
    const std::string file = resolveTemplateFile(a.templateName);
    if (file != TImportTemplate::getTemplateStore() + a.templateName + ".parser") o.templateFile = file;
  }
  o.skipPaused = !a.keepPaused;
  o.ignoreErrors = a.ignoreErrors;
  static const std::map<std::string, CsvDelimiter> delimiters = {
      {"comma", CsvDelimiter::comma}, {"semicolon", CsvDelimiter::semicolon}, {"tab", CsvDelimiter::tab}};
  o.delimiter = delimiters.at(a.delimiter);
  static const std::map<std::string, std::int32_t> lengths = {{"original", 0}, {"256", 256}, {"512", 512}};
  o.csvSpectrumLength = lengths.at(a.spectrumLength);
  o.roundSpectrumChannels = !a.noRound;

  run.parse();
  const ParseRunResult& result = run.result();
  if (view.messageShown) return exitStatus(result);  // the template could not be read
  if (result.aborted && run.exportFiles().empty()) {
    std::cerr << "klio parse: every output file already exists and was kept; nothing to do (--yes overwrites).\n";
    return exitStatus(result);
  }
  for (const std::string& q : view.declinedQuestions)
    std::cerr << "klio parse: " << q << " No (not a terminal; --yes overwrites)\n";
  while (driver.parseState() != TParseState::psIdle) dispatcher.waitAndProcess(std::chrono::milliseconds(100));
  dispatcher.processPending();
  view.finish();
  return exitStatus(result);
}

const Command parseCommand{
    "parse", "Parse a campaign folder into CSV and LVJ files, as the desktop window does", 20,
    [](CLI::App& sub) -> Command::Runner {
      auto a = std::make_shared<ParseArgs>();
      sub.add_option("FOLDER", a->folder, "Folder of kLIO JSON files")->required();
      sub.add_option("-o,--output", a->base,
                     "Base file name of the outputs; its extension is replaced by each output's "
                     "(default: the folder's name in the current directory)");
      sub.add_flag("--csv", a->csv, "Write a CSV file (the default when no output is chosen)");
      sub.add_flag("--lvj", a->lvj, "Write an LVJ file (JSON project)");
      sub.add_option("--template", a->templateName,
                     "Template name in the template store, a .parser file, or auto (default)")
          ->capture_default_str();
      sub.add_option("--delimiter", a->delimiter, "CSV column delimiter")
          ->check(CLI::IsMember({"comma", "semicolon", "tab"}))
          ->capture_default_str();
      sub.add_option("--spectrum-length", a->spectrumLength, "Channels per spectrum in the CSV file")
          ->check(CLI::IsMember({"original", "256", "512"}))
          ->capture_default_str();
      sub.add_flag("--no-round", a->noRound, "Keep the decimals of spectrum channels in the CSV file");
      sub.add_flag("--keep-paused", a->keepPaused, "Import the measurements inside pauses too");
      sub.add_flag("--ignore-errors", a->ignoreErrors,
                   "Report no reader errors and never abandon a file for bad lines");
      sub.add_option("--max-gap", a->maxGapSeconds,
                     "Synchronization window in seconds (default 30)")
          ->check(CLI::NonNegativeNumber);
      sub.add_flag("-y,--yes", a->yes, "Overwrite existing output files without asking");
      return [a] { return runParse(*a); };
    }};

}  // namespace
}  // namespace klio::cli
