// klio parse FOLDER: the parse run of the desktop window on the command line.
// The memo lines are written as the Progress page shows them (TerminalView
// says where each goes), then warnings and a summary. The output folders are
// checked before anything is read; SIGINT and SIGTERM end the running stage
// (its temporary file is removed) and the run with "Parsing aborted.".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "CampaignBatch.h"
#include "Command.h"
#include "Interruption.h"
#include "ParseQuickLook.h"
#include "QuickLookOutput.h"
#include "RunLoop.h"
#include "RunReport.h"
#include "TerminalOutput.h"
#include "TerminalView.h"
#include "YesNoQuestion.h"
#include "export/PositionQuantities.h"
#include "export/SurveyLines.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "pipeline/InputFolder.h"
#include "pipeline/ParseRunOptions.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/FileIdentity.h"
#include "platform/Paths.h"
#include "platform/QueueDispatcher.h"
#include "platform/SafeOutputFile.h"
#include "quicklook/QuickLook.h"
#include "templates/TemplateLoader.h"

namespace klio::cli {
namespace {

struct ParseArgs {
  std::vector<std::string> folders;
  std::string folder;  // the one campaign this process parses
  std::string base;
  bool csv = false;
  bool lvj = false;
  bool lvb = false;
  bool geojson = false;
  bool kml = false;
  bool gdf = false;
  bool xyz = false;
  std::string position;
  std::string fieldSpectrumLength = "512";
  std::string templateName = "auto";
  std::string delimiter = "comma";
  std::string spectrumLength = "original";
  bool noRound = false;
  bool keepPaused = false;
  bool ignoreErrors = false;
  std::string maxGap;
  bool yes = false;
  int jobs = 0;  // 0: CampaignBatch::defaultJobs
  // Set in a campaign's process of a batch: which folder is its own, and the
  // file for its report to the batch.
  int batchMember = -1;
  std::string batchReport;
  bool qc = false;
  QuickLookChoices qcChoices;
};

// 2 when the run was aborted, 1 when it reported errors or kept an existing
// output, 0 otherwise.
int exitStatus(const ParseRunResult& result) {
  if (result.aborted) return kAborted;
  if (result.errorsReported > 0 || result.outputsDeclined > 0) return kErrorsReported;
  return kOk;
}

// Why an output cannot be written to `path`, before anything is imported
// (every name the run will create included); empty when it can.
std::string outputProblem(const std::string& path) { return SafeOutputFile::problemWith(path); }

// The output that is one of the files the run reads (the same file, also
// through a link): empty when there is none, else the message.
std::string outputIsInput(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  for (const std::string& output : outputs) {
    const FileIdentity target = FileIdentity::of(output);
    if (!target.exists()) continue;
    for (const std::string& input : inputs)
      if (FileIdentity::of(input) == target)
        return "klio parse: cannot write " + output + ": it is the input file " + input;
  }
  return {};
}

// The number of seconds of --max-gap; false when it is not a finite number
// >= 0.
bool parseSeconds(const std::string& text, double& seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(seconds) && seconds >= 0;
}

// The quick look of the parsed project, started beside the exports (or now,
// when no output started it).
int quickLookOfParse(const ParseArgs& a, const std::string& base, TKLIOParser& driver, ParseQuickLook& quickLook,
                     TerminalOutput& out) {
  quickLook.start(driver.lumvarProject(), driver.lastStabilization(), driver.exportedRowFlags(), false);
  std::unique_ptr<QuickLook> look;
  try {
    look = quickLook.finish(out);
  } catch (const Error& e) {
    out.message(std::string("klio parse: quick look: ") + e.what());
    return kErrorsReported;
  }
  if (!look) return kAborted;
  return writeQuickLook(*look, folderNameOf(a.folder), base, a.qcChoices, "klio parse", quickLook.clock(), out);
}

// The rows of the exports for the tools of the field that have a position,
// and their survey lines, for the summary (as the exporters find them).
void countTrackRows(const TLumvarProject& project, const RunReport::Rows& rows, const std::string& positionNames,
                    RunReport& report) {
  std::vector<TRecordQuantity*> quantities;
  for (const auto& q : project.quantities()) quantities.push_back(q.get());
  std::size_t located = 0;
  try {
    const PositionQuantities position = PositionQuantities::choose(quantities, positionNames);
    double lat = 0, lon = 0, height = 0;
    for (const TRecordMeasurement* m : rows) located += position.positionOf(*m, lat, lon, height) ? 1 : 0;
  } catch (const Error&) {
    // The exports report the names that fit no quantity.
  }
  std::vector<TDateTime> times;
  for (const TRecordMeasurement* m : rows) times.push_back(m->timeStamp());
  const std::vector<std::int32_t> lines = surveyLineNumbers(times, project.pauseMarkers());
  report.trackRows(located, lines.empty() ? 0 : lines.back());
}

int runParse(const ParseArgs& a) {
  TerminalOutput out;
  RunReport report;
  double maxGapSeconds = TKLIOParser::kDefaultMaxSyncTimeDiff * kSecondsPerDay;
  if (!a.maxGap.empty() && !parseSeconds(a.maxGap, maxGapSeconds)) {
    out.message("klio parse: --max-gap must be a number of seconds >= 0");
    return kAborted;
  }

  // Without -o the outputs are named after the folder in the current
  // directory; -o DIR/ puts them into DIR under the same name. Each output's
  // extension replaces the base name's.
  // An existing folder is taken as one with the slash ("-o out", "-o .").
  std::string base = !a.base.empty() ? a.base : folderNameOf(a.folder) + ".csv";
  std::error_code folderCheck;
  if (base.back() != '/' && std::filesystem::is_directory(base, folderCheck)) base += '/';
  if (base.back() == '/') base += folderNameOf(a.folder) + ".csv";

  const bool csv = a.csv || (!a.lvj && !a.lvb && !a.geojson && !a.kml && !a.gdf && !a.xyz);
  std::vector<std::string> planned;
  if (a.lvj) planned.push_back(replaceExtension(base, ".lvj"));
  if (a.lvb) planned.push_back(replaceExtension(base, ".lvb"));
  if (csv) planned.push_back(replaceExtension(base, ".csv"));
  if (a.geojson) planned.push_back(replaceExtension(base, ".geojson"));
  if (a.kml) planned.push_back(replaceExtension(base, ".kml"));
  if (a.gdf) planned.push_back(replaceExtension(base, ".dat"));
  if (a.xyz) planned.push_back(replaceExtension(base, ".xyz"));
  for (const std::string& path : planned) {
    if (const std::string problem = outputProblem(path); !problem.empty()) {
      out.message("klio parse: cannot write " + path + ": " + problem);
      return kAborted;
    }
  }
  if (const std::string problem = a.qc ? quickLookOutputProblem(base, a.qcChoices) : ""; !problem.empty()) {
    out.message("klio parse: cannot write " + quickLookPath(base, ".json") + ": " + problem);
    return kAborted;
  }

  std::vector<std::string> files;
  try {
    files = listInputFiles(a.folder);
  } catch (const Error& e) {
    out.message(std::string("klio parse: ") + e.what());
    return kAborted;
  }
  if (files.empty()) {
    out.message("klio parse: No JSON files found in the selected folder!");
    return kAborted;
  }
  std::vector<std::string> reads = files;
  if (a.templateName != "auto") reads.push_back(resolveTemplateFile(a.templateName));
  if (const std::string problem = outputIsInput(planned, reads); !problem.empty()) {
    out.message(problem);
    return kAborted;
  }

  Interruption interruption;
  QueueDispatcher dispatcher;
  TKLIOParser driver;
  driver.setDispatcher(&dispatcher);
  driver.setMaxSyncTimeDiff(static_cast<float>(maxGapSeconds / kSecondsPerDay));
  for (const std::string& f : files) driver.addFile(f);

  const YesNoQuestion question(a.yes);
  TerminalView view("klio parse", base, question, out, report);
  // The quick look starts as soon as the LVB export has found its gains, and
  // runs beside the writing of its file and the exports that follow. Without
  // an LVB output it starts once the first export has found the rows, when
  // another export follows; otherwise at the end. (A kept output is announced
  // before the import and starts nothing.)
  ParseQuickLook quickLook(a.qcChoices.thresholds);
  if (a.qc)
    view.setNoticeObserver([&](const RunNotice& n) {
      if (quickLook.started()) return;
      const bool exported = n.kind == RunNotice::Kind::outputWritten || n.kind == RunNotice::Kind::outputFailed;
      const bool ready = a.lvb ? n.kind == RunNotice::Kind::gainsFound : exported && n.path != planned.back();
      if (ready) quickLook.start(driver.lumvarProject(), driver.lastStabilization(), driver.exportedRowFlags(), true);
    });
  TParseRun run(driver, view, dispatcher);
  ParseRunOptions& o = run.options;
  o.outputCSV = csv;
  o.outputLVJ = a.lvj;
  o.outputLVB = a.lvb;
  o.automaticTemplate = a.templateName == "auto";
  // NAME from the template store, or the path of a ".parser" file; neither
  // leaves no template, which the run reports as invalid.
  if (!o.automaticTemplate) o.templateFile = resolveTemplateFile(a.templateName);
  o.skipPaused = !a.keepPaused;
  o.ignoreErrors = a.ignoreErrors;
  static const std::map<std::string, CsvDelimiter> delimiters = {
      {"comma", CsvDelimiter::comma}, {"semicolon", CsvDelimiter::semicolon}, {"tab", CsvDelimiter::tab}};
  o.delimiter = delimiters.at(a.delimiter);
  static const std::map<std::string, std::int32_t> lengths = {{"original", 0}, {"256", 256}, {"512", 512}};
  o.csvSpectrumLength = lengths.at(a.spectrumLength);
  o.roundSpectrumChannels = !a.noRound;
  o.outputGeoJSON = a.geojson;
  o.outputKML = a.kml;
  o.outputGDF = a.gdf;
  o.outputXYZ = a.xyz;
  o.positionNames = a.position;
  o.fieldSpectrumLength = a.fieldSpectrumLength == "original" ? 0 : 512;

  run.parse();
  const ParseRunResult& result = run.result();
  if (view.messageShown()) return exitStatus(result);  // the template could not be read
  if (result.aborted && run.exportFiles().empty() && driver.parseState() == TParseState::psIdle) {
    out.message("klio parse: every output file already exists and was kept; nothing to do (--yes overwrites).");
    return exitStatus(result);
  }
  for (const std::string& q : view.declinedQuestions())
    out.message("klio parse: " + q + " No (not a terminal; --yes overwrites)");

  const bool interrupted = runUntilIdle(run, dispatcher, report);
  out.finish();
  if (report.filesRead() > 0 || interrupted) {
    const RunReport::Rows rows = RunReport::exportedRows(driver.lumvarProject(), driver.exportedRowFlags());
    if (a.geojson || a.kml || a.gdf || a.xyz) countTrackRows(driver.lumvarProject(), rows, a.position, report);
    for (const std::string& w : report.warnings(driver.lumvarProject(), rows, a.ignoreErrors, maxGapSeconds))
      out.message(w);
    for (const std::string& line : report.summary(rows)) out.message(line);
    if (!a.batchReport.empty()) writeCampaignReport(a.batchReport, report.campaignReport(rows));
  }
  if (a.qc && !result.aborted && !interrupted)
    return std::max(exitStatus(result), quickLookOfParse(a, base, driver, quickLook, out));
  return exitStatus(result);
}

// One campaign, or several side by side in processes of their own.
int runParseCommand(ParseArgs a) {
  if (a.folders.size() > 1 && a.batchMember < 0) {
    CampaignBatch batch("parse", Command::arguments(), a.folders);
    if (const std::string problem = batch.problem(a.base); !problem.empty()) {
      std::cerr << "klio parse: " << problem << "\n";
      return kAborted;
    }
    return batch.run(a.jobs > 0 ? a.jobs : CampaignBatch::defaultJobs(a.folders));
  }
  const std::size_t own = a.batchMember < 0 ? 0 : static_cast<std::size_t>(a.batchMember);
  if (own >= a.folders.size()) {
    std::cerr << "klio parse: --batch-member " << a.batchMember << " names no folder\n";
    return kAborted;
  }
  a.folder = a.folders[own];
  return runParse(a);
}

const Command parseCommand{
    "parse", "Parse a campaign folder into CSV, LVJ and LVB files, as the desktop window does", 20,
    [](CLI::App& sub) -> Command::Runner {
      auto a = std::make_shared<ParseArgs>();
      sub.add_option("FOLDER", a->folders,
                     "Folder of kLIO JSON files; several folders are parsed side by side, each into its own "
                     "outputs named after it (-o then names a folder)")
          ->required();
      sub.add_option("-o,--output", a->base,
                     "Base file name of the outputs; its extension is replaced by each output's "
                     "(default: the folder's name in the current directory)");
      sub.add_flag("--csv", a->csv, "Write a CSV file (the default when no output is chosen)");
      sub.add_flag("--lvj", a->lvj, "Write an LVJ file (JSON project)");
      sub.add_flag("--lvb", a->lvb, "Write an LVB file (binary project with stabilized spectra)");
      sub.add_flag("--geojson", a->geojson, "Write a GeoJSON file of the track (rows with a position)");
      sub.add_flag("--kml", a->kml, "Write a KML file: survey lines and points coloured by count rate");
      sub.add_flag("--gdf", a->gdf, "Write ASEG-GDF2 files (.dat, .dfn and .des)");
      sub.add_flag("--xyz", a->xyz, "Write a Geosoft XYZ file");
      sub.add_option("--position", a->position,
                     "Quantities of the position for --geojson, --kml, --gdf and --xyz, as labels or "
                     "SENSOR.LABEL (default: Lat, Lon and Height or HeightMSL of the GPS sensor)")
          ->type_name("LAT,LON[,HEIGHT]");
      sub.add_option("--field-spectrum-length", a->fieldSpectrumLength,
                     "Channels of the spectrum in the --gdf and --xyz files (rebinned like the LVB's)")
          ->check(CLI::IsMember({"original", "512"}))
          ->capture_default_str();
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
      sub.add_option("--max-gap", a->maxGap, "Synchronization window in seconds (default 30)")->type_name("SECONDS");
      sub.add_flag("-y,--yes", a->yes, "Overwrite existing output files without asking");
      sub.add_option("--jobs", a->jobs,
                     "Campaigns parsed side by side with several folders (default: the cores, fewer when twice the "
                     "largest campaign's JSON bytes plus 64 MB would not fit that often into the available memory)")
          ->check(CLI::PositiveNumber)
          ->type_name("N");
      // Between a batch and its campaigns' processes; not for users.
      sub.add_option("--batch-member", a->batchMember)->group("");
      sub.add_option("--batch-report", a->batchReport)->group("");
      sub.add_flag("--qc", a->qc, "Also write the quick look, BASE.qc.json (see klio qc), from the same import");
      addQuickLookOptions(sub, a->qcChoices, true);
      return [a] { return runParseCommand(*a); };
    }};

}  // namespace
}  // namespace klio::cli
