/*
 * Writes the project as a JSON document with CRLF line ends. The head holds the file tags, the
 * date in milliseconds and the system, then the lists of sets, sensors, units, quantities and OCF
 * strings, and opens the "measurements" array. Each row appends one measurement's JSON, and the
 * base class joins the rows with the ",\r\n" given to it. The tail closes the array and the
 * object.
 */
#include "export/TExporterLVJ.h"

#include "json/Writer.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"

namespace klio {

namespace {

constexpr const char* kNewLine = "\r\n";

// Opening line, entries "  <text>" separated by "," at the line end, a line
// end, and the closing line "],".
template <class List, class Text>
void appendList(std::string& out, const char* key, const List& list, Text text) {
  out += '"';
  out += key;
  out += "\":[";
  out += kNewLine;
  bool first = true;
  // A comma and line end go before every entry but the first, so the list has no trailing comma.
  // An empty list gives its opening line, a bare line end and "],".
  for (const auto& entry : list) {
    if (!first) {
      out += ',';
      out += kNewLine;
    }
    first = false;
    out += "  ";
    text(out, entry);
  }
  out += kNewLine;
  // The closing "]," means more keys must follow each list, and "measurements" always does.
  out += "],";
  out += kNewLine;
}

}  // namespace

TExporterLVJ::TExporterLVJ() : TExporterLVJ(nullptr) {}

TExporterLVJ::TExporterLVJ(TLumvarProject* lumvarProject)
    : TextRowExporter(lumvarProject, TextEncoding::ascii7, ",\r\n") {}

TExporterLVJ::~TExporterLVJ() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

bool TExporterLVJ::appendHead(std::string& out) {
  TLumvarProject* project = lumvarProject();
  if (project == nullptr) return false;
  project->reIndex();

  out += "{\r\n\"file_content\":\"LumvarProject\",\r\n\"file_version\":\"1.0\",\r\n\"date\":";
  // The date comes from clock_ when it is set, otherwise from the local time now.
  out += std::to_string(dateTimeToMs(clock_ ? clock_() : nowLocal()));
  out += ",\r\n\"system\":";
  out += project->system().asJSONString();
  out += ',';
  out += kNewLine;

  auto record = [](std::string& o, const auto& r) { o += r->asJSONString(); };
  appendList(out, "sets", project->sets(), record);
  appendList(out, "sensors", project->sensors(), record);
  appendList(out, "units", project->units(), record);
  appendList(out, "quantities", project->quantities(), record);
  // Calibration strings are hexadecimal text; escaping keeps the document
  // valid JSON should one ever hold anything else.
  appendList(out, "ocf_files", project->OCFStrings(), [](std::string& o, const std::string& s) {
    o += '"';
    json::appendRecordEscaped(o, s);
    o += '"';
  });
  out += "\"measurements\":[";
  out += kNewLine;
  return true;
}

bool TExporterLVJ::appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t) const {
  out += "  ";
  measurement.appendJSON(out);
  return true;
}

void TExporterLVJ::appendTail(std::string& out) { out += "\r\n]\r\n}"; }

std::optional<float> TExporterLVJ::headProgress() const { return 0.01f; }

std::optional<float> TExporterLVJ::finalProgress() const { return std::nullopt; }

float TExporterLVJ::rowProgress(std::size_t row, std::size_t count) const {
  // The head reports 0.01, and the rows share the other 0.99. With 99 rows, row 0 gives 1·0.99/99
  // + 0.01 = 0.02 and row 98 gives 1.0.
  const long double p = static_cast<long double>(row + 1) * 0.99L / static_cast<long double>(count) + 0.01L;
  return static_cast<float>(p);
}

}  // namespace klio
