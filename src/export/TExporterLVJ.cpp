#include "export/TExporterLVJ.h"

#include "export/ExportFile.h"
#include "export/RowBlocks.h"
#include "json/Writer.h"
#include "model/TLumvarProject.h"
#include "platform/Codepage.h"
#include "platform/SafeOutputFile.h"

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
  out += "],";
  out += kNewLine;
}

}  // namespace

TExporterLVJ::TExporterLVJ() = default;

TExporterLVJ::TExporterLVJ(TLumvarProject* lumvarProject) : TExporterGeneric(lumvarProject) {}

TExporterLVJ::~TExporterLVJ() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

bool TExporterLVJ::writeAscii(SafeOutputFile& file, std::string_view text) {
  return isAscii(text) ? file.write(text) : file.write(toAscii7(text));
}

void TExporterLVJ::execute() {
  // Written beside the target and renamed over it when complete: a failed or
  // interrupted export leaves an older file of that name as it was.
  SafeOutputFile file;
  if (!file.open(filename)) {
    reportError(writingFailedMessage(filename));
    return;
  }
  auto fail = [&] {
    file.abandon();
    reportError(writingFailedMessage(filename));
  };

  TLumvarProject* project = lumvarProject();
  if (project == nullptr) {
    file.abandon();
    return;
  }
  project->reIndex();

  std::string out = "{\r\n\"file_content\":\"LumvarProject\",\r\n\"file_version\":\"1.0\",\r\n\"date\":";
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
  if (!writeAscii(file, out)) return fail();
  reportProgress(0.01f);

  // Every row is formatted with the separator that goes before it; the first
  // row written drops it.
  const auto& measurements = project->measurements();
  const std::size_t count = measurements.size();
  constexpr std::size_t kSeparator = 3;  // ",\r\n"
  bool written = false;
  auto format = [&](std::string& text, std::size_t begin, std::size_t end, std::size_t, const RowBlocks::Flush& flush) {
    for (std::size_t i = begin; i < end; ++i) {
      const TRecordMeasurement& m = *measurements[i];
      if (!hasRequiredQuantities(m)) continue;
      text += ',';
      text += kNewLine;
      text += "  ";
      m.appendJSON(text);
      if (text.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
    }
  };
  auto write = [&](const std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (!isProgressRow(i)) continue;
      const long double p = static_cast<long double>(i + 1) * 0.99L / static_cast<long double>(count) + 0.01L;
      reportProgress(static_cast<float>(p));
    }
    if (text.empty()) return true;
    const std::string_view rows = std::string_view(text).substr(written ? 0 : kSeparator);
    written = true;
    return writeAscii(file, rows);
  };
  const std::size_t workers = RowBlocks::workersFor(count, RowBlocks::kRowsPerBlock, formatWorkers());
  if (!RowBlocks::run(count, RowBlocks::kRowsPerBlock, workers, format, write, [&] { return terminated(); }))
    return fail();
  if (terminated()) {
    file.abandon();
    return;
  }
  if (!writeAscii(file, "\r\n]\r\n}")) return fail();
  if (!file.commit()) reportError(writingFailedMessage(filename));
}

}  // namespace klio
