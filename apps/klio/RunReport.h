#pragma once

// What a command tells its user at the end of a run, on standard error:
// warnings about what stayed empty, and the closing summary (files read,
// measurements imported, errors per file and stage, what was written where,
// elapsed time).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace klio {
class TLumvarProject;
class TRecordMeasurement;
struct RunNotice;
}  // namespace klio

namespace klio::cli {

struct CampaignReport;

class RunReport {
 public:
  RunReport();

  // ---- what happened, in order ----
  // A notice of the parse run. An error counts for the stage that runs;
  // during the import for the file whose end is reported next.
  void note(const RunNotice& notice);
  // The user stopped the run.
  void interrupted();

  std::size_t filesRead() const { return files_.size(); }

  // Rows the CSV and LVJ exports write: the measurements that hold a value
  // of every spectrum quantity (every measurement when there is none). One
  // pass over the project, shared by the warnings and the summary; rowFlags,
  // one per measurement, are those the parse's exports found (other flags are
  // ignored and the rows found here).
  using Rows = std::vector<const TRecordMeasurement*>;
  static Rows exportedRows(const TLumvarProject& project, const std::vector<std::uint8_t>* rowFlags = nullptr);

  // "Warning: ..." lines: every file that gave no measurement, and every
  // column of the written rows that is empty in all of them.
  std::vector<std::string> warnings(const TLumvarProject& project, const Rows& rows, bool ignoreErrors,
                                    double maxGapSeconds) const;
  // Rows, errors and the outputs written, for the table of a batch.
  CampaignReport campaignReport(const Rows& rows) const;
  // What the exports for the tools of the field found: rows with a
  // position and survey lines (their summary lines show them).
  void trackRows(std::size_t located, std::int32_t lines);
  // The summary lines.
  std::vector<std::string> summary(const Rows& rows) const;

 private:
  struct File {
    std::string path;
    std::int32_t measurements = 0;
    std::int32_t errors = 0;
  };
  struct Output {
    std::string path;
    std::string firstError;
    std::int32_t errors = 0;
    bool ended = false;
    bool kept = false;
    std::int64_t rows = -1;  // as written; -1: not known
    // The file at the path when its export started (device and inode; 0 when
    // there was none), so that an export interrupted after it had already
    // renamed its file into place is reported as written.
    std::uint64_t deviceBefore = 0;
    std::uint64_t inodeBefore = 0;
  };
  // True when the file at o.path is no longer the one there before its export.
  static bool replacedSinceStart(const Output& o);
  void error(const std::string& message);
  void exportStarted(const std::string& path);
  // " (N rows)" and what an output of the tools of the field adds to it.
  std::string writtenDetail(const std::string& path, std::size_t rows) const;
  enum class Stage { none, importing, synchronizing, exporting };

  std::chrono::steady_clock::time_point start_;
  Stage stage_ = Stage::none;
  std::vector<File> files_;
  std::int32_t pendingFileErrors_ = 0;
  std::int32_t syncErrors_ = 0;
  std::vector<Output> outputs_;
  bool interrupted_ = false;
  std::size_t locatedRows_ = 0;
  std::int32_t surveyLines_ = 0;
};

}  // namespace klio::cli
