// klio check FOLDER: the parse run's import alone, without a template: the
// lines the parse run shows while importing, then a summary of the sensors,
// their quantities and the time span of the campaign.
// With --template NAME|FILE only what that template keeps is imported (and
// counted and summarized), so a user sees what a template selects.
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "Interruption.h"
#include "RunLoop.h"
#include "RunReport.h"
#include "TerminalOutput.h"
#include "TerminalView.h"
#include "YesNoQuestion.h"
#include "model/TLumvarProject.h"
#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/QueueDispatcher.h"
#include "platform/TwoHalves.h"
#include "templates/TemplateLoader.h"

namespace klio::cli {
namespace {

// Values per quantity and the time span of a run of measurements.
struct SummaryCounts {
  // Few quantities, and consecutive values mostly of the next one in the
  // list: a short list searched from after the last hit.
  std::vector<std::pair<const TRecordQuantity*, std::size_t>> values;
  std::size_t next = 0;
  TDateTime first = 0, last = 0;
  bool any = false;

  std::size_t& slotOf(const TRecordQuantity* q) {
    const std::size_t n = values.size();
    for (std::size_t i = 0, k = next; i < n; ++i, ++k) {
      if (k >= n) k = 0;
      if (values[k].first == q) {
        next = k + 1;
        return values[k].second;
      }
    }
    next = 0;
    return values.emplace_back(q, 0).second;
  }
  void widen(TDateTime from, TDateTime to) {
    if (!any || from < first) first = from;
    if (!any || to > last) last = to;
    any = true;
  }
  void add(const TRecordMeasurement& m) {
    for (const TRecordData* d : m.data()) ++slotOf(d->quantity());
    widen(m.timeStamp(), m.timeStamp());
  }
  void add(const SummaryCounts& other) {
    for (const auto& [q, n] : other.values) slotOf(q) += n;
    if (other.any) widen(other.first, other.last);
  }
};

void printSummary(const TLumvarProject& project) {
  // Every value of the project is visited: on both cores for a large one.
  const auto& measurements = project.measurements();
  SummaryCounts halves[2];
  inTwoHalves(measurements.size(), 100000, [&](std::size_t half, std::size_t begin, std::size_t end) {
    // The measurements and their values lie in the project's arena in the
    // order they were read, with spectra between them: strides the processor
    // cannot guess, so each measurement, then its values, is asked for ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 2 * kAhead < end) __builtin_prefetch(measurements[i + 2 * kAhead].get());
      if (i + kAhead < end)
        for (const TRecordData* d : measurements[i + kAhead]->data()) __builtin_prefetch(d);
      halves[half].add(*measurements[i]);
    }
  });
  SummaryCounts& counts = halves[0];
  counts.add(halves[1]);
  std::cout << "\nSensors: " << project.sensors().size() << "\n";
  for (const auto& s : project.sensors()) {
    std::cout << "  " << s->classID() << " " << s->eId() << "\n";
    for (const TRecordQuantity* q : project.getQuantities(s.get())) {
      std::cout << "    " << q->qLabel();
      if (const TRecordUnit* u = q->qUnit()) {
        std::cout << " [" << u->uLabel();
        if (!u->uLabelEx().empty()) std::cout << ", " << u->uLabelEx();
        std::cout << "]";
      }
      std::cout << ": " << counts.slotOf(q) << " values\n";
    }
  }
  std::cout << "Measurements: " << project.measurements().size() << "\n";
  if (counts.any)
    std::cout << "Campaign: " << dateTimeText(counts.first) << " to " << dateTimeText(counts.last) << "\n";
}

int runCheck(const std::string& folder, bool keepPaused, bool ignoreErrors, const std::string& templateArg) {
  std::string templateFile;
  if (!templateArg.empty()) {
    try {
      loadTemplate(templateArg);  // the reasons a template cannot be used, before anything is read
      templateFile = resolveTemplateFile(templateArg);
    } catch (const Error& e) {
      std::cerr << "Cannot use template " << templateArg << ": " << e.what() << "\n";
      return kAborted;
    }
  }
  std::vector<std::string> files;
  try {
    files = listInputFiles(folder);
  } catch (const Error& e) {
    std::cerr << e.what() << "\n";
    return kAborted;
  }
  if (files.empty()) {
    std::cerr << "No JSON files found in the selected folder!\n";
    return kAborted;
  }

  Interruption interruption;
  TerminalOutput out;
  RunReport report;
  QueueDispatcher dispatcher;
  TKLIOParser parser;
  parser.setDispatcher(&dispatcher);
  for (const std::string& f : files) parser.addFile(f);
  const YesNoQuestion noQuestions(false);
  TerminalView view("klio check", std::string(), noQuestions, out, report);
  view.setStageEndsShown(false);
  TParseRun run(parser, view, dispatcher);
  run.options.importOnly = true;
  run.options.automaticTemplate = false;
  run.options.templateFile = templateFile;
  run.options.skipPaused = !keepPaused;
  run.options.ignoreErrors = ignoreErrors;
  run.parse();
  const bool interrupted = runUntilIdle(run, dispatcher, report);
  out.finish();
  if (interrupted || run.result().aborted) return kAborted;
  for (const std::string& w : report.warnings(parser.lumvarProject(), {}, ignoreErrors, 0)) out.message(w);

  printSummary(parser.lumvarProject());
  return run.result().errorsReported == 0 ? kOk : kErrorsReported;
}

const Command checkCommand{
    "check", "Import a campaign folder without a template and report its errors and contents", 10,
    [](CLI::App& sub) -> Command::Runner {
      auto folder = std::make_shared<std::string>();
      auto keepPaused = std::make_shared<bool>(false);
      auto ignoreErrors = std::make_shared<bool>(false);
      sub.add_option("FOLDER", *folder, "Folder of kLIO JSON files")->required();
      sub.add_flag("--keep-paused", *keepPaused, "Import the measurements inside pauses too");
      sub.add_flag("--ignore-errors", *ignoreErrors, "Report no reader errors and never abandon a file for bad lines");
      auto templateArg = std::make_shared<std::string>();
      sub.add_option("--template", *templateArg,
                     "Import only what this template keeps: a name from the template store or a .parser file")
          ->type_name("NAME|FILE");
      return [=] { return runCheck(*folder, *keepPaused, *ignoreErrors, *templateArg); };
    }};

}  // namespace
}  // namespace klio::cli
