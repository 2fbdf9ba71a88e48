/*
 * Builds the rows of the survey exports from the measurements an exporter flagged. It keeps the
 * rows in project order, then finds their positions, on two halves of the rows at once when there
 * are many. It then numbers the survey lines and, on request, maps each measurement to its row
 * index. The static helpers format column names, times and numbers for the writers.
 */
#include "export/SurveyRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "export/RowBlocks.h"
#include "export/SurveyLines.h"
#include "export/TExporterGeneric.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordUnit.h"
#include "platform/Format.h"
#include "platform/TwoHalves.h"

namespace klio {

void SurveyRows::collect(const TExporterGeneric& exporter, const std::vector<std::uint8_t>& rowFlags,
                         const std::string& positionNames, Lookup lookup) {
  rows_.clear();
  index_.clear();
  locatedRows_ = 0;
  position_ = PositionQuantities::choose(exporter.exportedQuantities(), positionNames);
  const TLumvarProject* project = exporter.lumvarProject();
  if (project == nullptr) return;
  const auto& measurements = project->measurements();
  // Flags beyond the project's measurements, and measurements beyond the flags, are ignored.
  const std::size_t flagged = std::min(measurements.size(), rowFlags.size());
  // rows_ is reserved to the number of set flags, and times reuses that capacity, so neither grows
  // while filling.
  rows_.reserve(
      static_cast<std::size_t>(std::count_if(rowFlags.begin(), rowFlags.begin() + static_cast<std::ptrdiff_t>(flagged),
                                             [](std::uint8_t f) { return f != 0; })));
  std::vector<TDateTime> times;
  times.reserve(rows_.capacity());
  for (std::size_t k = 0; k < flagged; ++k) {
    if (rowFlags[k] == 0) continue;
    Row row;
    row.measurement = measurements[k].get();
    rows_.push_back(row);
    times.push_back(row.measurement->timeStamp());
  }
  // The positions: a search among each row's values, on two threads when
  // the rows are many (each half counts its located rows).
  std::size_t located[2] = {0, 0};
  // Each half writes only the rows of its own range and its own counter located[half]; the two
  // counters are added once both halves are done.
  inTwoHalves(rows_.size(), 2 * RowBlocks::kRowsPerBlock, [&](std::size_t half, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Row& row = rows_[i];
      row.located = position_.positionOf(*row.measurement, row.lat, row.lon, row.height);
      located[half] += row.located ? 1 : 0;
    }
  });
  locatedRows_ = located[0] + located[1];
  // Line numbers follow the rows' time stamps in row order, so rows_[i] gets lines[i].
  const std::vector<std::int32_t> lines = surveyLineNumbers(times, project->pauseMarkers());
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].line = lines[i];
  if (lookup == Lookup::byMeasurement) {
    index_.reserve(rows_.size());
    // indexOf reads this map with at(), so asking for a measurement without a row, or after a
    // collect without byMeasurement, throws std::out_of_range.
    for (std::size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].measurement, i);
  }
}

std::vector<std::pair<const TRecordQuantity*, std::string>> SurveyRows::propertyColumns(
    const std::vector<TRecordQuantity*>& quantities) {
  std::vector<std::pair<const TRecordQuantity*, std::string>> columns;
  std::set<std::string> taken;
  for (const TRecordQuantity* q : quantities) {
    if (q->isSpectrum()) continue;
    std::string title = q->qLabel();
    if (const TRecordUnit* unit = q->qUnit(); unit != nullptr && !unit->uLabel().empty())
      title += " (" + unit->uLabel() + ")";
    std::string name = title;
    // Two quantities titled "K40 (Bq/kg)" give "K40 (Bq/kg)" and "K40 (Bq/kg) 2"; a numbered name
    // that is already taken moves on to the next number.
    for (int n = 2; !taken.insert(name).second; ++n) name = title + " " + std::to_string(n);
    columns.emplace_back(q, name);
  }
  return columns;
}

std::string SurveyRows::isoTime(TDateTime moment) {
  // A moment outside the valid range yields an empty string, so the caller can tell it apart from
  // a formatted time.
  if (!isValidDateTime(moment)) return {};
  const DateTimeParts p = decodeDateTime(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return text;
}

bool SurveyRows::appendNumber(std::string& out, double value, int decimals) {
  // A NaN or infinite value appends nothing and answers false.
  if (!std::isfinite(value)) return false;
  if (decimals >= 0)
    appendFixed(out, value, decimals);
  else
    out += formatGeneralRecord(value);
  return true;
}

}  // namespace klio
