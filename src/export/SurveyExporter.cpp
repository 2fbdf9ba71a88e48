/*
 * Gathers the rows of the survey exports and writes their text. collectRows first chooses the
 * position quantities, so a bad name list throws before any row is kept. It keeps each measurement
 * with the required quantities, along with its position, and numbers the survey lines from the
 * kept rows' time stamps and the project's pause markers. writeRows hands the formatting to
 * RowBlocks, which calls the format step on the workers and the write step in row order.
 */
#include "export/SurveyExporter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "export/RowBlocks.h"
#include "export/SurveyLines.h"
#include "model/TLumvarProject.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordUnit.h"
#include "platform/Format.h"
#include "platform/SafeOutputFile.h"

namespace klio {

void SurveyExporter::collectRows() {
  rows_.clear();
  locatedRows_ = 0;
  // The choice comes before the null-project return, so a bad name list throws even without a
  // project.
  position_ = PositionQuantities::choose(exportedQuantities(), positionNames_);
  const TLumvarProject* project = lumvarProject();
  if (project == nullptr) return;
  std::vector<TDateTime> times;
  for (const auto& m : project->measurements()) {
    if (!hasRequiredQuantities(*m)) continue;
    Row row;
    row.measurement = m.get();
    row.located = position_.positionOf(*m, row.lat, row.lon, row.height);
    if (row.located) ++locatedRows_;
    rows_.push_back(row);
    times.push_back(m->timeStamp());
  }
  // times has one entry per kept row, so lines[i] belongs to rows_[i].
  const std::vector<std::int32_t> lines = surveyLineNumbers(times, project->pauseMarkers());
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].line = lines[i];
}

std::size_t SurveyExporter::workers() const {
  return RowBlocks::workersFor(rows_.size(), RowBlocks::kRowsPerBlock, formatWorkers());
}

bool SurveyExporter::writeRows(SafeOutputFile& file, const FormatRow& format, float progressFrom, float progressTo) {
  const std::size_t count = rows_.size();
  auto formatBlock = [&](std::string& out, std::size_t begin, std::size_t end, std::size_t worker,
                         const RowBlocks::Flush& flush) {
    for (std::size_t i = begin; i < end; ++i) {
      format(out, i, worker);
      // flush(i + 1) is asked only once the buffer reaches kFlushBytes; a false answer means the
      // run is ending, so the block stops mid-way.
      if (out.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
    }
  };
  auto write = [&](const std::string& text, std::size_t begin, std::size_t end) {
    // Progress is reported for the rows this text covers; e.g. with count 1000, from 0.5 and to 1,
    // row 200 reports 0.5 + 0.5 × 0.2 = 0.6.
    for (std::size_t i = begin; i < end; ++i)
      if (isProgressRow(i))
        reportProgress(progressFrom + (progressTo - progressFrom) *
                                          static_cast<float>(static_cast<double>(i) / static_cast<double>(count)));
    return file.write(text);
  };
  if (!RowBlocks::run(count, RowBlocks::kRowsPerBlock, workers(), formatBlock, write, [&] { return terminated(); }))
    return false;
  // A run stopped by terminated() still returns true from RowBlocks, so termination is asked again
  // here.
  return !terminated();
}

std::vector<std::pair<const TRecordQuantity*, std::string>> SurveyExporter::propertyColumns() const {
  std::vector<std::pair<const TRecordQuantity*, std::string>> columns;
  std::set<std::string> taken;
  for (const TRecordQuantity* q : exportedQuantities()) {
    if (q->isSpectrum()) continue;
    std::string title = q->qLabel();
    if (const TRecordUnit* unit = q->qUnit(); unit != nullptr && !unit->uLabel().empty())
      title += " (" + unit->uLabel() + ")";
    std::string name = title;
    // A repeated title gets a number: two "Dose (nSv/h)" columns become "Dose (nSv/h)" and "Dose
    // (nSv/h) 2"; the loop goes on while the numbered name is also taken.
    for (int n = 2; !taken.insert(name).second; ++n) name = title + " " + std::to_string(n);
    columns.emplace_back(q, name);
  }
  return columns;
}

std::string SurveyExporter::isoTime(TDateTime moment) {
  if (!isValidDateTime(moment)) return {};
  const DateTimeParts p = decodeDateTime(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return text;
}

bool SurveyExporter::appendNumber(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) return false;
  if (decimals >= 0)
    appendFixed(out, value, decimals);
  else
    out += formatGeneralRecord(value);
  return true;
}

}  // namespace klio
