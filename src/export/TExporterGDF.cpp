/*
 * Writes the three ASEG-GDF2 files of a located survey. execute opens all three outputs, collects
 * the survey rows, and builds one FieldTable from the rows, the exported quantities and the
 * channel count. writeRows then formats the data rows in blocks on the format workers, each worker
 * with its own scratch buffers, and writes them in order. After the data, the definition and
 * description texts are built from the same table. The three files are committed only when every
 * write succeeded and the run was not terminated; on any failure all three are abandoned.
 */
#include "export/TExporterGDF.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export/ExportFile.h"
#include "export/FieldTable.h"
#include "export/RowBlocks.h"
#include "export/RowValueIndex.h"
#include "export/RowValues.h"
#include "model/TLumvarProject.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSensor.h"
#include "model/TRecordSystem.h"
#include "model/TRecordUnit.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/SafeOutputFile.h"

namespace klio {

namespace {

constexpr const char* kNewLine = "\r\n";
// A NaN that appendFieldValue turns into the field's null text; it stands for date and time when
// the time stamp cannot be split.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// A text a definition can hold: letters, digits, blanks and a few signs;
// everything else (the separators, non-ASCII) becomes a blank.
std::string definitionSafe(std::string_view text) {
  // Works byte by byte, so the output always has the input's length, and a character of two bytes
  // becomes two blanks.
  std::string out;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '(' || c == ')' || c == '/' || c == '_' || c == '.' || c == '+' || c == '-';
    out += ok ? c : ' ';
  }
  return out;
}

void appendPadded(std::string& out, std::string_view text, int width) {
  // A text as long as the width or longer is appended whole, never cut.
  if (static_cast<int>(text.size()) < width) out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  out += text;
}

// One value in its field's width; the null value when it is not finite.
void appendFieldValue(std::string& out, const FieldTable::Field& field, double value, std::string& scratch) {
  const int width = field.width();
  // NaN and both infinities take the null text.
  if (!std::isfinite(value)) {
    appendPadded(out, field.nullText(), width);
    return;
  }
  // Whole-number fields are rounded half away from zero and written as integers (2.5 gives "3",
  // -2.5 gives "-3"). The 9e15 bound keeps the value inside long long. Larger values fall through
  // to appendFixed with 0 decimals.
  if (field.decimals == 0 && std::fabs(value) < 9e15) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(std::llround(value))).ptr;
    appendPadded(out, std::string_view(text, static_cast<std::size_t>(end - text)), width);
    return;
  }
  scratch.clear();
  // Negative decimals mean scientific form with eight digits after the point; 1234.5 becomes
  // "1.23450000E+03".
  if (field.decimals < 0) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.8E", value);
    scratch.assign(text, static_cast<std::size_t>(n));
  } else {
    appendFixed(scratch, value, field.decimals);
  }
  // scratch is the calling worker's own string, so its buffer is reused from value to value.
  appendPadded(out, scratch, width);
}

std::string description(const FieldTable::Field& f) {
  // The four fixed kinds return fixed texts. Value and array fields fall out of the switch to a
  // text built from their quantity, which they must therefore have.
  switch (f.kind) {
    case FieldTable::Kind::line:
      return "Survey line number";
    case FieldTable::Kind::fiducial:
      return "Row number from 1";
    case FieldTable::Kind::date:
      return "Date of the spectrum";
    case FieldTable::Kind::time:
      return "Time of day of the spectrum in seconds after midnight";
    case FieldTable::Kind::value:
    case FieldTable::Kind::array:
      break;
  }
  const TRecordQuantity& q = *f.quantity;
  // The descriptor is preferred and the label used only when it is empty; the sensor's eId follows
  // in parentheses, which definitionSafe keeps.
  std::string text = q.descriptor().empty() ? q.qLabel() : q.descriptor();
  if (q.sensor() != nullptr) text += " (" + q.sensor()->eId() + ")";
  if (f.kind == FieldTable::Kind::array)
    text += f.rebinned ? " in " + std::to_string(f.channels) + " channels" : " as recorded";
  return definitionSafe(text);
}

std::string unitOf(const FieldTable::Field& f) {
  // An empty result makes definitionText leave out UNITS= for the field.
  switch (f.kind) {
    case FieldTable::Kind::date:
      return "YYYYMMDD";
    case FieldTable::Kind::time:
      return "s";
    case FieldTable::Kind::line:
    case FieldTable::Kind::fiducial:
      return {};
    case FieldTable::Kind::value:
    case FieldTable::Kind::array:
      break;
  }
  const TRecordUnit* unit = f.quantity->qUnit();
  return unit != nullptr ? definitionSafe(unit->uLabel()) : std::string();
}

}  // namespace

TExporterGDF::~TExporterGDF() {
  // The run uses this object's members: end it before they go.
  terminate();
  // terminate comes before waitFor so that a running export stops early instead of formatting
  // every remaining row first.
  waitFor();
}

std::string TExporterGDF::definitionFileOf(const std::string& dataFile) { return replaceExtension(dataFile, ".dfn"); }

std::string TExporterGDF::descriptionFileOf(const std::string& dataFile) { return replaceExtension(dataFile, ".des"); }

// Fields are numbered from 1 in table order, and the closing END DEFN record takes the next
// number; with four fields it is "DEFN 5".
std::string TExporterGDF::definitionText(const FieldTable& table) const {
  std::string text = "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76";
  text += kNewLine;
  int n = 0;
  for (const FieldTable::Field& f : table.fields()) {
    text += "DEFN " + std::to_string(++n) + " ST=RECD,RT=;" + f.name + ":" + f.format() + ":";
    const std::string unit = unitOf(f);
    if (!unit.empty()) text += "UNITS=" + unit + ",";
    // LINE and FIDUCIAL get no NULL=, since format always writes a number for them.
    if (f.kind != FieldTable::Kind::line && f.kind != FieldTable::Kind::fiducial) text += "NULL=" + f.nullText() + ",";
    // NAME= comes last, so the record ends without a trailing comma while UNITS= and NULL= each
    // end with one.
    text += "NAME=" + description(f);
    text += kNewLine;
  }
  text += "DEFN " + std::to_string(++n) + " ST=RECD,RT=;END DEFN";
  text += kNewLine;
  return text;
}

std::string TExporterGDF::descriptionText(const FieldTable& table) const {
  std::vector<std::string> lines;
  lines.push_back("ASEG-GDF2 located data written by the kLIO parser");
  // The survey name is the data file's stem.
  lines.push_back("Survey: " + definitionSafe(fileStemOf(filename)));
  if (const TLumvarProject* p = lumvarProject(); p != nullptr) {
    const TRecordSystem& s = p->system();
    if (!s.hostName().empty())
      lines.push_back("System: " + definitionSafe(s.hostName()) + " " + definitionSafe(s.orvaneID()));
  }
  // front() and back() need at least one row, hence the check.
  if (!survey_.rows().empty()) {
    lines.push_back("First spectrum: " + SurveyRows::isoTime(survey_.rows().front().measurement->timeStamp()));
    lines.push_back("Last spectrum: " + SurveyRows::isoTime(survey_.rows().back().measurement->timeStamp()));
  }
  lines.push_back("Times: the data logger's clock");
  lines.push_back("Rows: " + std::to_string(survey_.rows().size()) +
                  ", survey lines: " + std::to_string(survey_.lineCount()) +
                  ", rows without a position: " + std::to_string(survey_.rows().size() - survey_.locatedRows()));
  lines.push_back("A survey line ends at a pause and at a gap in the spectra");
  if (survey_.position().found()) {
    lines.push_back("Positions: WGS 84 decimal degrees from " + definitionSafe(survey_.position().lat->qLabel()) +
                    " and " + definitionSafe(survey_.position().lon->qLabel()));
    if (survey_.position().height != nullptr)
      lines.push_back("Height: " + definitionSafe(survey_.position().height->qLabel()));
  } else {
    lines.push_back("Positions: none found");
  }
  lines.push_back("");
  lines.push_back("Field            Format      Units        Null");
  for (const FieldTable::Field& f : table.fields()) {
    char text[128];
    // snprintf cuts at 127 characters; the cut to 76 below applies in any case.
    std::snprintf(text, sizeof text, "%-16s %-11s %-12s %s", f.name.c_str(), f.format().c_str(), unitOf(f).c_str(),
                  f.kind == FieldTable::Kind::line || f.kind == FieldTable::Kind::fiducial ? "" : f.nullText().c_str());
    lines.push_back(text);
  }
  std::string out;
  for (std::string& line : lines) {
    // Each line is cut to the 76 characters of the COMMENTS:A76 field declared in the definition's
    // first record, then stripped of trailing blanks.
    if (line.size() > 76) line.resize(76);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += "COMM " + line;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += kNewLine;
  }
  return out;
}

void TExporterGDF::execute() {
  SafeOutputFile data;
  SafeOutputFile definition;
  SafeOutputFile description;
  const std::string definitionFile = definitionFileOf(filename);
  const std::string descriptionFile = descriptionFileOf(filename);
  if (!data.open(filename)) return reportError(writingFailedMessage(filename));
  if (!definition.open(definitionFile)) return reportError(writingFailedMessage(definitionFile));
  if (!description.open(descriptionFile)) return reportError(writingFailedMessage(descriptionFile));
  // Called on every failure after the opens, so no partial set of files replaces the targets.
  auto abandonAll = [&] {
    data.abandon();
    definition.abandon();
    description.abandon();
  };
  try {
    // An Error from collecting ends the run with its message and writes no file.
    survey_.collect(*this, exportFlags(), positionNames_, SurveyRows::Lookup::none);
  } catch (const Error& e) {
    abandonAll();
    reportError(e.what());
    return;
  }
  // Built once and only read afterwards, so every worker shares it.
  const FieldTable table(survey_.rows(), exportedQuantities(), spectrumlength_);

  // The value and array fields' quantities in field order; k in format walks this list in step
  // with those fields.
  const std::vector<const TRecordQuantity*> fieldQuantities = table.valueQuantities();
  struct Scratch {
    std::vector<float> channels;
    std::vector<float> values;
    std::vector<std::uint32_t> counts;
    std::string text;
    RowValueIndex row;
  };
  const std::size_t workers = RowBlocks::workersFor(survey_.rows().size(), RowBlocks::kRowsPerBlock, formatWorkers());
  std::vector<Scratch> scratch;
  scratch.reserve(workers);
  // One scratch per worker index, each with its own RowValueIndex over the same quantities, so
  // format touches only scratch[worker].
  for (std::size_t w = 0; w < workers; ++w) scratch.push_back({{}, {}, {}, {}, RowValueIndex(fieldQuantities)});
  auto format = [&](std::string& out, std::size_t index, std::size_t worker) {
    const SurveyRows::Row& row = survey_.rows()[index];
    Scratch& s = scratch[worker];
    std::int32_t date = 0;
    double seconds = 0;
    // When the time stamp cannot be split, dated is false and DATE and TIME take the null text.
    const bool dated = dateAndSeconds(row.measurement->timeStamp(), date, seconds);
    // Fills the index for this measurement; value(k) then gives the record of the k-th field
    // quantity or null.
    s.row.read(*row.measurement);
    std::size_t k = 0;  // the field's place in valueQuantities()
    for (const FieldTable::Field& f : table.fields()) {
      switch (f.kind) {
        case FieldTable::Kind::line:
          appendFieldValue(out, f, row.line, s.text);
          break;
        case FieldTable::Kind::fiducial:
          appendFieldValue(out, f, static_cast<double>(index + 1), s.text);
          break;
        case FieldTable::Kind::date:
          appendFieldValue(out, f, dated ? static_cast<double>(date) : kNoValue, s.text);
          break;
        case FieldTable::Kind::time:
          appendFieldValue(out, f, dated ? seconds : kNoValue, s.text);
          break;
        case FieldTable::Kind::value: {
          const TRecordData* d = s.row.value(k++);
          // A missing record, or an array record in a scalar field, gives the null text.
          appendFieldValue(out, f, d != nullptr && !d->isArray() ? d->value() : kNoValue, s.text);
          break;
        }
        case FieldTable::Kind::array: {
          const TRecordData* d = s.row.value(k++);
          // Whole counts (the spectra) straight into their columns.
          if (f.decimals >= 0 && FieldTable::arrayCounts(f, d, s.counts)) {
            appendFixedListPadded(out, s.counts, f.decimals, f.width());
            for (std::size_t c = s.counts.size(); c < f.channels; ++c) appendPadded(out, f.nullText(), f.width());
            break;
          }
          // Otherwise the channels arrive as floats, each going through appendFieldValue so that
          // non-finite channels become null.
          FieldTable::arrayChannels(f, d, s.channels, s.values);
          for (float v : s.channels) appendFieldValue(out, f, v, s.text);
          break;
        }
      }
    }
    out += kNewLine;
  };

  auto fail = [&](const std::string& path) {
    abandonAll();
    // After a termination, the failed write is not reported as an error.
    if (!terminated()) reportError(writingFailedMessage(path));
  };
  if (!writeRows(data, workers, format)) return fail(filename);
  if (!definition.write(definitionText(table))) return fail(definitionFile);
  if (!description.write(descriptionText(table))) return fail(descriptionFile);
  // A termination after the last write still discards all three files.
  if (terminated()) return abandonAll();
  reportProgress(1.0f);
  if (!data.commit()) return fail(filename);
  if (!definition.commit()) return fail(definitionFile);
  if (!description.commit()) return fail(descriptionFile);
}

bool TExporterGDF::writeRows(SafeOutputFile& file, std::size_t workers, const FormatRow& format) {
  // formatBlock formats the block's rows into out and hands over the text at each kFlushBytes
  // through flush(i + 1), stopping when flush returns false. write reports progress for the
  // progress rows and appends the text to the file in row order.
  const std::size_t count = survey_.rows().size();
  auto formatBlock = [&](std::string& out, std::size_t begin, std::size_t end, std::size_t worker,
                         const RowBlocks::Flush& flush) {
    for (std::size_t i = begin; i < end; ++i) {
      format(out, i, worker);
      if (out.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
    }
  };
  auto write = [&](const std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (isProgressRow(i)) reportProgress(static_cast<float>(static_cast<double>(i) / static_cast<double>(count)));
    return file.write(text);
  };
  if (!RowBlocks::run(count, RowBlocks::kRowsPerBlock, workers, formatBlock, write, [&] { return terminated(); }))
    return false;
  // run can end early on a termination without failing, so termination is checked again.
  return !terminated();
}

}  // namespace klio
