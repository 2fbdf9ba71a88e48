/*
 * Writes the Geosoft XYZ rows. appendHead runs first, on the run's thread: it collects the survey
 * rows, builds the field table and writes the "/" header lines. prepareWorkers then gives each
 * formatting thread its own Scratch, and appendRow formats one measurement from the shared,
 * read-only survey_ and table_, possibly on several threads at once. A "Line N" record goes before
 * the first row of each survey line, and any value that is not finite prints as "*".
 */
#include "export/TExporterXYZ.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export/FieldTable.h"
#include "export/RowValues.h"
#include "model/TRecordMeasurement.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace klio {

namespace {

constexpr const char* kNewLine = "\r\n";
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// "YYYY/MM/DD" of a date as dateAndSeconds gives it (YYYYMMDD, years 1 to
// 9999).
void appendDate(std::string& out, std::int32_t date) {
  // The year is everything above the last four digits, the month the middle two and the day the
  // last two. Each part is written as fixed-width digits, so a year of 987 comes out as "0987".
  const int year = date / 10000;
  const int month = date / 100 % 100;
  const int day = date % 100;
  const char text[10] = {static_cast<char>('0' + year / 1000),
                         static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),
                         static_cast<char>('0' + year % 10),
                         '/',
                         static_cast<char>('0' + month / 10),
                         static_cast<char>('0' + month % 10),
                         '/',
                         static_cast<char>('0' + day / 10),
                         static_cast<char>('0' + day % 10)};
  out.append(text, sizeof text);
}

// One value as the field writes it; "*" when it is not finite.
void appendXyzValue(std::string& out, const FieldTable::Field& field, double value) {
  if (!std::isfinite(value)) {
    out += '*';
  } else if (field.decimals == 0 && std::fabs(value) < 9e15) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(std::llround(value))).ptr;
    out.append(text, end);
  } else if (field.decimals < 0) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.8E", value);
    out.append(text, static_cast<std::size_t>(n));
  } else {
    appendFixed(out, value, field.decimals);
  }
}

}  // namespace

TExporterXYZ::TExporterXYZ(TLumvarProject* lumvarProject) : TextRowExporter(lumvarProject, TextEncoding::ascii7) {}

TExporterXYZ::~TExporterXYZ() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

bool TExporterXYZ::appendHead(std::string& head) {
  try {
    // collect throws Error on a bad survey; the message is reported, and false makes the run
    // abandon the file.
    survey_.collect(*this, exportFlags(), positionNames_, SurveyRows::Lookup::byMeasurement);
  } catch (const Error& e) {
    reportError(e.what());
    return false;
  }
  // Built once here and only read by appendRow afterwards, so the formatting threads can share it.
  table_ = std::make_unique<FieldTable>(survey_.rows(), exportedQuantities(), spectrumlength_);
  head += "/ Geosoft XYZ written by the kLIO parser: survey ";
  head += fileStemOf(filename);
  head += kNewLine;
  head += "/ Rows: " + std::to_string(survey_.rows().size()) +
          ", survey lines: " + std::to_string(survey_.lineCount()) + "; * marks a missing value";
  head += kNewLine;
  head += "/";
  for (const FieldTable::Field& f : table_->fields()) {
    // The line number is carried by the "Line" records, not by a column.
    if (f.kind == FieldTable::Kind::line) continue;
    if (f.kind != FieldTable::Kind::array) {
      head += ' ' + f.name;
      continue;
    }
    // An array field with 3 channels named Spectrum yields the columns "Spectrum[0] Spectrum[1]
    // Spectrum[2]".
    for (std::size_t c = 0; c < f.channels; ++c) head += ' ' + f.name + '[' + std::to_string(c) + ']';
  }
  head += kNewLine;
  return true;
}

void TExporterXYZ::prepareWorkers(std::size_t workers) {
  scratch_.clear();
  // appendRow indexes scratch_ by worker, so every entry must exist before the first row is
  // formatted.
  for (std::size_t w = 0; w < workers; ++w) scratch_.push_back({{}, {}, {}, RowValueIndex(table_->valueQuantities())});
}

bool TExporterXYZ::appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const {
  const std::size_t index = survey_.indexOf(measurement);
  const SurveyRows::Row& row = survey_.rows()[index];
  // A "Line" record is written when this is the first survey row or when the previous survey row
  // lies on a different line.
  if (index == 0 || survey_.rows()[index - 1].line != row.line) {
    out += "Line " + std::to_string(row.line);
    out += kNewLine;
  }
  Scratch& s = scratch_[worker];
  std::int32_t date = 0;
  double seconds = 0;
  // When no date can be derived, both the DATE and TIME columns get "*".
  const bool dated = dateAndSeconds(measurement.timeStamp(), date, seconds);
  s.row.read(measurement);
  // k advances only on value and array fields, in table order, so s.row.value(k) is that field's
  // datum.
  std::size_t k = 0;  // the field's place in valueQuantities()
  bool first = true;
  for (const FieldTable::Field& f : table_->fields()) {
    if (f.kind == FieldTable::Kind::line) continue;
    if (!first) out += ' ';
    first = false;
    switch (f.kind) {
      case FieldTable::Kind::line:
        break;
      case FieldTable::Kind::fiducial:
        appendXyzValue(out, f, static_cast<double>(index + 1));
        break;
      case FieldTable::Kind::date:
        if (dated) {
          appendDate(out, date);
        } else {
          out += '*';
        }
        break;
      case FieldTable::Kind::time:
        appendXyzValue(out, f, dated ? seconds : kNoValue);
        break;
      case FieldTable::Kind::value: {
        const TRecordData* d = s.row.value(k++);
        // A missing datum, or an array sitting in a scalar field, writes "*".
        appendXyzValue(out, f, d != nullptr && !d->isArray() ? d->value() : kNoValue);
        break;
      }
      case FieldTable::Kind::array: {
        const TRecordData* d = s.row.value(k++);
        // Whole counts (the spectra) through the list writer.
        if (f.decimals >= 0 && FieldTable::arrayCounts(f, d, s.counts)) {
          appendFixedList(out, s.counts, f.decimals, " ");
          for (std::size_t c = s.counts.size(); c < f.channels; ++c) out += c == 0 ? "*" : " *";
          break;
        }
        FieldTable::arrayChannels(f, d, s.channels, s.values);
        bool firstChannel = true;
        for (float v : s.channels) {
          if (!firstChannel) out += ' ';
          firstChannel = false;
          appendXyzValue(out, f, v);
        }
        break;
      }
    }
  }
  out += kNewLine;
  return true;
}

}  // namespace klio
