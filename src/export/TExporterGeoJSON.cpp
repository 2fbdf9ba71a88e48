#include "export/TExporterGeoJSON.h"

#include "export/ExportFile.h"
#include "export/RowValues.h"
#include "json/Writer.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/Error.h"
#include "platform/SafeOutputFile.h"

namespace klio {

namespace {

int decimalsOf(const TRecordQuantity* q) { return q != nullptr ? q->floatDecimals() : -1; }

void appendJsonNumber(std::string& out, double value, int decimals) {
  if (!SurveyExporter::appendNumber(out, value, decimals)) out += "null";
}

}  // namespace

TExporterGeoJSON::~TExporterGeoJSON() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

void TExporterGeoJSON::execute() {
  SafeOutputFile file;
  if (!file.open(filename)) {
    reportError(writingFailedMessage(filename));
    return;
  }
  try {
    collectRows();
  } catch (const Error& e) {
    file.abandon();
    reportError(e.what());
    return;
  }
  // The member names, escaped once.
  std::vector<std::pair<const TRecordQuantity*, std::string>> columns = propertyColumns();
  for (auto& [q, name] : columns) {
    std::string quoted;
    json::appendQuotedString(quoted, name);
    name = quoted;
  }
  // The first written feature has no comma before it.
  std::size_t first = rows().size();
  for (std::size_t i = 0; i < rows().size() && first == rows().size(); ++i)
    if (rows()[i].located) first = i;

  auto format = [&](std::string& out, std::size_t index, std::size_t) {
    const Row& row = rows()[index];
    if (!row.located) return;
    if (index != first) out += ",\n";
    out += R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)";
    appendJsonNumber(out, row.lon, decimalsOf(position().lon));
    out += ',';
    appendJsonNumber(out, row.lat, decimalsOf(position().lat));
    if (row.height == row.height) {
      out += ',';
      appendJsonNumber(out, row.height, decimalsOf(position().height));
    }
    out += R"(]},"properties":{"time":)";
    const std::string time = isoTime(row.measurement->timeStamp());
    if (time.empty())
      out += "null";
    else
      out += '"' + time + '"';
    out += ",\"line\":";
    out += std::to_string(row.line);
    for (const auto& [q, name] : columns) {
      out += ',';
      out += name;
      out += ':';
      const TRecordData* value = valueOf(*row.measurement, q);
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
  };

  auto fail = [&] {
    file.abandon();
    if (!terminated()) reportError(writingFailedMessage(filename));
  };
  if (!file.write("{\"type\":\"FeatureCollection\",\"features\":[\n")) return fail();
  if (!writeRows(file, format)) return fail();
  if (!file.write(first < rows().size() ? "\n]}\n" : "]}\n")) return fail();
  reportProgress(1.0f);
  if (!file.commit()) reportError(writingFailedMessage(filename));
}

}  // namespace klio
