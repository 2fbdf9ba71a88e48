#pragma once

// What happened in a parse run, as typed values: the run tells its view each
// notice once, in order, on the main thread. The Progress page shows them as
// memo lines and its label (ProgressPageText); the command line also routes
// them to its streams and counts them for its closing summary. Nothing reads
// a rendered text back.

#include <cstdint>
#include <string>
#include <utility>

namespace klio {

// The stages of a parse run, as the driver runs them.
enum class RunStage { importing, synchronizing, exporting };

// How a stage ended: done; done with errors reported meanwhile (failed); or
// interrupted (the run was aborted while it ran).
enum class StageOutcome { done, failed, interrupted };

// Why a run stopped before it finished.
enum class AbortReason {
  multiSensor,              // the automatic template: more than one spectrometer
  automaticTemplateFailed,  // the automatic template is not valid
  invalidTemplate,          // the chosen template is not valid
  interrupted,              // the user stopped the run
};

struct RunNotice {
  enum class Kind {
    determiningTemplate,  // the automatic template is being built
    fileImported,         // path: the input file; count: its measurements
    stageStarted,         // stage; count: the files of an import; path: the output of an export
    stageEnded,           // stage, outcome; path: the output of an export
    gainsFound,           // path: the LVB output, whose gains are known while its file is written
    outputWritten,        // path; count: the rows written
    outputDeclined,       // path: an existing file the user chose to keep
    outputFailed,         // path; message: the first error of its export
    error,                // message: an error a stage reported
    aborted,              // reason
  };

  Kind kind = Kind::error;
  RunStage stage = RunStage::importing;
  StageOutcome outcome = StageOutcome::done;
  AbortReason reason = AbortReason::interrupted;
  std::string path;
  std::int64_t count = 0;
  std::string message;

  static RunNotice determiningTemplate() { return of(Kind::determiningTemplate); }
  static RunNotice fileImported(std::string path, std::int64_t measurements) {
    RunNotice n = of(Kind::fileImported);
    n.path = std::move(path);
    n.count = measurements;
    return n;
  }
  // An import of `files` files, a synchronization, or the export of `output`.
  static RunNotice stageStarted(RunStage stage, std::int64_t files = 0, std::string output = {}) {
    RunNotice n = of(Kind::stageStarted);
    n.stage = stage;
    n.count = files;
    n.path = std::move(output);
    return n;
  }
  static RunNotice stageEnded(RunStage stage, StageOutcome outcome, std::string output = {}) {
    RunNotice n = of(Kind::stageEnded);
    n.stage = stage;
    n.outcome = outcome;
    n.path = std::move(output);
    return n;
  }
  static RunNotice gainsFound(std::string output) {
    RunNotice n = of(Kind::gainsFound);
    n.path = std::move(output);
    return n;
  }
  static RunNotice outputWritten(std::string path, std::int64_t rows) {
    RunNotice n = of(Kind::outputWritten);
    n.path = std::move(path);
    n.count = rows;
    return n;
  }
  static RunNotice outputDeclined(std::string path) {
    RunNotice n = of(Kind::outputDeclined);
    n.path = std::move(path);
    return n;
  }
  static RunNotice outputFailed(std::string path, std::string reason) {
    RunNotice n = of(Kind::outputFailed);
    n.path = std::move(path);
    n.message = std::move(reason);
    return n;
  }
  static RunNotice error(std::string message) {
    RunNotice n = of(Kind::error);
    n.message = std::move(message);
    return n;
  }
  static RunNotice aborted(AbortReason reason) {
    RunNotice n = of(Kind::aborted);
    n.reason = reason;
    return n;
  }

 private:
  static RunNotice of(Kind kind) {
    RunNotice n;
    n.kind = kind;
    return n;
  }
};

}  // namespace klio
