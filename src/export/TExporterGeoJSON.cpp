/*
 * Builds a GeoJSON FeatureCollection. appendHead collects the survey rows, looked up by
 * measurement, quotes the property names once and opens the collection. appendRow turns each
 * located row into one Feature, reading survey_ and columns_ only, and appendTail closes the
 * collection.
 */
#include "export/TExporterGeoJSON.h"

#include "export/RowValues.h"
#include "json/Writer.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/Error.h"

namespace klio {

namespace {

int decimalsOf(const TRecordQuantity* q) { return q != nullptr ? q->floatDecimals() : -1; }

void appendJsonNumber(std::string& out, double value, int decimals) {
  // JSON has no NaN, so a number appendNumber rejects is written as null.
  if (!SurveyRows::appendNumber(out, value, decimals)) out += "null";
}

}  // namespace

TExporterGeoJSON::TExporterGeoJSON(TLumvarProject* lumvarProject)
    : TextRowExporter(lumvarProject, TextEncoding::utf8, ",\n") {}

TExporterGeoJSON::~TExporterGeoJSON() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

bool TExporterGeoJSON::appendHead(std::string& out) {
  try {
    survey_.collect(*this, exportFlags(), positionNames_, SurveyRows::Lookup::byMeasurement);
  } catch (const Error& e) {
    reportError(e.what());
    return false;
  }
  columns_ = SurveyRows::propertyColumns(exportedQuantities());
  // The names are quoted and escaped once here rather than on every row.
  for (auto& [q, name] : columns_) {
    std::string quoted;
    json::appendQuotedString(quoted, name);
    name = quoted;
  }
  out += "{\"type\":\"FeatureCollection\",\"features\":[\n";
  return true;
}

bool TExporterGeoJSON::appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t) const {
  const SurveyRows::Row& row = survey_.rows()[survey_.indexOf(measurement)];
  // Returning false writes no feature for a row without a position.
  if (!row.located) return false;
  const PositionQuantities& position = survey_.position();
  out += R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)";
  appendJsonNumber(out, row.lon, decimalsOf(position.lon));
  out += ',';
  appendJsonNumber(out, row.lat, decimalsOf(position.lat));
  // The test fails only for NaN, so a missing height leaves a two-element coordinate.
  if (row.height == row.height) {
    out += ',';
    appendJsonNumber(out, row.height, decimalsOf(position.height));
  }
  out += R"(]},"properties":{"time":)";
  const std::string time = SurveyRows::isoTime(measurement.timeStamp());
  if (time.empty())
    out += "null";
  else
    out += '"' + time + '"';
  out += ",\"line\":";
  out += std::to_string(row.line);
  for (const auto& [q, name] : columns_) {
    out += ',';
    out += name;
    out += ':';
    // A quantity missing from this measurement becomes null.
    const TRecordData* value = valueOf(measurement, q);
    if (value == nullptr) {
      out += "null";
    } else if (value->isArray()) {
      const auto& array = static_cast<const TRecordDataArray&>(*value);
      out += '[';
      for (std::uint16_t c = 0; c < array.arrayLength(); ++c) {
        if (c > 0) out += ',';
        appendJsonNumber(out, array.getValue(c), q->floatDecimals());
      }
      out += ']';
    } else {
      appendJsonNumber(out, value->value(), q->floatDecimals());
    }
  }
  out += "}}";
  return true;
}

// With no feature written, the closing brackets follow the opening line directly ("[\n]}\n");
// otherwise a line end closes the last feature first.
void TExporterGeoJSON::appendTail(std::string& out) { out += survey_.locatedRows() > 0 ? "\n]}\n" : "]}\n"; }

}  // namespace klio
