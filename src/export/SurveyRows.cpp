#include "export/SurveyRows.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "export/SurveyLines.h"
#include "export/TExporterGeneric.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordUnit.h"
#include "platform/Format.h"

namespace klio {

void SurveyRows::collect(const TExporterGeneric& exporter, const std::vector<std::uint8_t>& rowFlags,
                         const std::string& positionNames) {
  rows_.clear();
  index_.clear();
  locatedRows_ = 0;
  position_ = PositionQuantities::choose(exporter.exportedQuantities(), positionNames);
  const TLumvarProject* project = exporter.lumvarProject();
  if (project == nullptr) return;
  std::vector<TDateTime> times;
  const auto& measurements = project->measurements();
  for (std::size_t k = 0; k < measurements.size() && k < rowFlags.size(); ++k) {
    if (rowFlags[k] == 0) continue;
    const auto& m = measurements[k];
    Row row;
    row.measurement = m.get();
    row.located = position_.positionOf(*m, row.lat, row.lon, row.height);
    if (row.located) ++locatedRows_;
    index_.emplace(m.get(), rows_.size());
    rows_.push_back(row);
    times.push_back(m->timeStamp());
  }
  const std::vector<std::int32_t> lines = surveyLineNumbers(times, project->pauseMarkers());
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].line = lines[i];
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
    for (int n = 2; !taken.insert(name).second; ++n) name = title + " " + std::to_string(n);
    columns.emplace_back(q, name);
  }
  return columns;
}

std::string SurveyRows::isoTime(TDateTime moment) {
  if (!isValidDateTime(moment)) return {};
  const DateTimeParts p = decodeDateTime(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return text;
}

bool SurveyRows::appendNumber(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) return false;
  if (decimals >= 0)
    appendFixed(out, value, decimals);
  else
    out += formatGeneralRecord(value);
  return true;
}

}  // namespace klio
