/*
 * Collects a parse run's notices into counts per imported file, for synchronization and per
 * output, then turns them into warnings, the closing summary and a batch's CampaignReport. note
 * relies on the run's order of notices: an error is charged to the current stage_, import errors
 * wait in pendingFileErrors_ until the next fileImported closes a file, and export errors and row
 * counts go to the most recently started output. Each output's device and inode are taken when its
 * export starts, so that the summary and campaign report can tell whether a file was replaced even
 * when no end notice came.
 */
#include "RunReport.h"

#include "CampaignBatch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "export/ExportRows.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordUnit.h"
#include "pipeline/RunNotice.h"
#include "platform/Paths.h"

namespace klio::cli {

namespace {

// On error the path is returned as given; otherwise lexically_normal drops "." parts, so
// "./out.csv" run from /data becomes "/data/out.csv".
std::string absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The quantity's column title in the CSV file.
std::string columnTitle(const TRecordQuantity& q) {
  std::string title = q.qLabel();
  // Label "Dose rate" with unit label "nGy/h" gives "Dose rate (nGy/h)"; a null unit or an empty
  // unit label leaves the label alone.
  if (const TRecordUnit* u = q.qUnit(); u != nullptr && !u->uLabel().empty()) title += " (" + u->uLabel() + ")";
  return title;
}

std::string secondsText(double seconds) {
  char buf[32];
  // Three significant digits: 2.5 prints as "2.5", 1234 as "1.23e+03".
  std::snprintf(buf, sizeof buf, "%.3g", seconds);
  return buf;
}

}  // namespace

RunReport::RunReport() : start_(std::chrono::steady_clock::now()) {}

void RunReport::note(const RunNotice& n) {
  switch (n.kind) {
    case RunNotice::Kind::error:
      error(n.message);
      break;
    case RunNotice::Kind::fileImported:
      // The file takes every error counted since the previous file ended, and that count starts
      // again at zero for the next.
      files_.push_back({n.path, static_cast<std::int32_t>(n.count), pendingFileErrors_});
      pendingFileErrors_ = 0;
      // Once importing, later errors before synchronizing still count toward the next file
      // reported.
      stage_ = Stage::importing;
      break;
    case RunNotice::Kind::stageStarted:
      if (n.stage == RunStage::synchronizing) stage_ = Stage::synchronizing;
      if (n.stage == RunStage::exporting) exportStarted(n.path);
      break;
    case RunNotice::Kind::stageEnded:
      // An interrupted export stays not ended; summary then decides by whether the file was
      // replaced.
      if (n.stage == RunStage::exporting && n.outcome != StageOutcome::interrupted && !outputs_.empty())
        outputs_.back().ended = true;
      break;
    case RunNotice::Kind::outputWritten:
      // Rows belong to the last started output, so outputWritten must follow its export's
      // stageStarted.
      if (!outputs_.empty()) outputs_.back().rows = n.count;
      break;
    case RunNotice::Kind::outputDeclined:
      // A declined output is both ended and kept: the existing file stays, and it is never counted
      // as written.
      outputs_.push_back({n.path, {}, 0, true, true});
      break;
    case RunNotice::Kind::determiningTemplate:
    case RunNotice::Kind::gainsFound:
    case RunNotice::Kind::outputFailed:  // its errors were counted as they came
    case RunNotice::Kind::aborted:
      break;
  }
}

void RunReport::error(const std::string& message) {
  switch (stage_) {
    case Stage::none:
    case Stage::importing:
      ++pendingFileErrors_;
      break;
    case Stage::synchronizing:
      ++syncErrors_;
      break;
    case Stage::exporting:
      if (!outputs_.empty()) {
        // The post-increment compares the old count, so only the first error's message is kept.
        if (outputs_.back().errors++ == 0) outputs_.back().firstError = message;
      }
      break;
  }
}

void RunReport::exportStarted(const std::string& path) {
  stage_ = Stage::exporting;
  Output o{path, {}, 0, false, false};
  struct stat st {};
  // With no file at the path stat fails and both ids stay 0.
  if (::stat(path.c_str(), &st) == 0) {
    o.deviceBefore = static_cast<std::uint64_t>(st.st_dev);
    o.inodeBefore = static_cast<std::uint64_t>(st.st_ino);
  }
  outputs_.push_back(o);
}

bool RunReport::replacedSinceStart(const Output& o) {
  struct stat st {};
  // No file now means not replaced; a file created during the export differs from the 0/0 recorded
  // and counts as replaced.
  if (::stat(o.path.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) != o.deviceBefore ||
         static_cast<std::uint64_t>(st.st_ino) != o.inodeBefore;
}

void RunReport::interrupted() { interrupted_ = true; }

RunReport::Rows RunReport::exportedRows(const TLumvarProject& project, const std::vector<std::uint8_t>* rowFlags) {
  return ExportRows::rowsOf(project, project.getSpectrumQuantities(), rowFlags);
}

std::vector<std::string> RunReport::warnings(const TLumvarProject& project, const Rows& rows, bool ignoreErrors,
                                             double maxGapSeconds) const {
  std::vector<std::string> out;
  for (const File& f : files_) {
    if (f.measurements != 0) continue;
    // Errors shown for the file come first as the reason, then --ignore-errors hiding them, else
    // the template keeping none.
    std::string why = f.errors > 0   ? " (see its errors above)"
                      : ignoreErrors ? " (it may be enciphered, from another system or unreadable: run without "
                                       "--ignore-errors to see why)"
                                     : " (it holds no measurement the template keeps)";
    out.push_back("Warning: 0 measurements imported from " + absolute(f.path) + why);
  }

  bool anyWritten = false;
  // Column warnings need at least one output really written: not kept, ended and free of errors.
  for (const Output& o : outputs_) anyWritten = anyWritten || (!o.kept && o.ended && o.errors == 0);
  const std::vector<TRecordQuantity*> spectra = project.getSpectrumQuantities();
  if (!anyWritten || spectra.empty() || rows.empty()) return out;
  for (const auto& q : project.quantities()) {
    if (q->isSpectrum()) continue;
    bool filled = false;
    // A quantity with a value in any exported row is fine; only otherwise does the second scan
    // over all measurements tell "values exist but none near a spectrum" from "no value at all".
    for (const TRecordMeasurement* m : rows)
      if (m->hasQuantity(q.get())) {
        filled = true;
        break;
      }
    if (filled) continue;
    bool anyValue = false;
    for (const auto& m : project.measurements())
      if (m->hasQuantity(q.get())) {
        anyValue = true;
        break;
      }
    out.push_back("Warning: column \"" + columnTitle(*q) + "\" is empty in all " + std::to_string(rows.size()) +
                  " rows" +
                  (anyValue ? " (no value within " + secondsText(maxGapSeconds) + " s of any spectrum; see --max-gap)"
                            : " (the campaign holds no value of it)"));
  }
  return out;
}

void RunReport::trackRows(std::size_t located, std::int32_t lines) {
  locatedRows_ = located;
  surveyLines_ = lines;
}

std::string RunReport::writtenDetail(const std::string& path, std::size_t rows) const {
  const std::string ext = lowerExtensionOf(path);
  const std::string counted = " (" + std::to_string(rows) + " rows";
  if (ext == ".geojson" || ext == ".kml") {
    // min keeps the unsigned subtraction from wrapping: 100 rows with 120 located gives 0 left
    // out, with 80 located gives 20.
    std::string text = " (" + std::to_string(locatedRows_) + " rows with a position, " +
                       std::to_string(rows - std::min(rows, locatedRows_)) + " without one left out";
    if (ext == ".kml") text += ", " + std::to_string(surveyLines_) + " survey lines";
    return text + ")";
  }
  if (ext == ".dat")
    return counted + ", " + std::to_string(surveyLines_) + " survey lines; with " +
           fileNameOf(replaceExtension(path, ".dfn")) + " and " + fileNameOf(replaceExtension(path, ".des")) + ")";
  if (ext == ".xyz") return counted + ", " + std::to_string(surveyLines_) + " survey lines)";
  return counted + ")";
}

std::vector<std::string> RunReport::summary(const Rows& rows) const {
  std::vector<std::string> out;
  std::int64_t measurements = 0;
  for (const File& f : files_) measurements += f.measurements;
  out.push_back("Summary:");
  out.push_back("  Files read: " + std::to_string(files_.size()) +
                ", measurements imported: " + std::to_string(measurements));
  std::string errors;
  for (const File& f : files_)
    if (f.errors > 0) errors += (errors.empty() ? "" : ", ") + fileNameOf(f.path) + " " + std::to_string(f.errors);
  if (syncErrors_ > 0)
    errors += (errors.empty() ? "" : ", ") + std::string("synchronization ") + std::to_string(syncErrors_);
  for (const Output& o : outputs_)
    if (o.errors > 0) errors += (errors.empty() ? "" : ", ") + fileNameOf(o.path) + " " + std::to_string(o.errors);
  if (!errors.empty()) out.push_back("  Errors: " + errors);

  for (const Output& o : outputs_) {
    const std::string path = absolute(o.path);
    // Cases are tried in order: kept, then unfinished and not replaced, then errors, else written;
    // an interrupted export whose file was already renamed into place falls through to Written.
    if (o.kept)
      out.push_back("  Kept:    " + path + " (it exists; --yes overwrites)");
    else if (!o.ended && !replacedSinceStart(o))
      out.push_back("  Not written: " + path + " (interrupted; an older file of that name is unchanged)");
    else if (o.errors > 0)
      out.push_back("  Failed:  " + path + " (" + o.firstError + ")");
    else
      out.push_back("  Written: " + path +
                    writtenDetail(o.path, o.rows >= 0 ? static_cast<std::size_t>(o.rows) : rows.size()));
  }
  // Outputs whose export never started have no entry, so this line covers them.
  if (interrupted_) out.push_back("  Interrupted: the outputs not listed above were not written.");
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "  Elapsed: %.1f s", elapsed);
  out.push_back(buf);
  return out;
}

CampaignReport RunReport::campaignReport(const Rows& rows) const {
  CampaignReport r;
  for (const File& f : files_) r.errors += f.errors;
  r.errors += syncErrors_;
  for (const Output& o : outputs_) {
    r.errors += o.errors;
    // An output counts when not kept, free of errors and either ended or replaced; the batch's
    // rows are the largest count among those outputs.
    if (!o.kept && o.errors == 0 && (o.ended || replacedSinceStart(o))) {
      r.outputs.push_back(absolute(o.path));
      r.rows = std::max<std::int64_t>(r.rows, o.rows >= 0 ? o.rows : std::int64_t(rows.size()));
    }
  }
  return r;
}

}  // namespace klio::cli
