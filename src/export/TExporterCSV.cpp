/*
 * Writes the CSV export: a header of "Timestamp" and one title per exported quantity, then one
 * line per measurement. Each line holds the time stamp and the first value of each quantity; a
 * spectrum is written as its channels joined by the spectrum delimiter. Rebinning works in scratch
 * buffers. The single-threaded methods use scratch_, and the row workers each use one Scratch made
 * by prepareWorkers, which must run before appendRow.
 */
#include "export/TExporterCSV.h"

#include <span>

#include "model/TRecordData.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordUnit.h"
#include "platform/Format.h"
#include "spectra/Rebin.h"

namespace klio {

namespace {

// A number with n decimals ("0.", "0.0", ... formats), or in the general
// format when the quantity never got a format (n < 0).
inline void appendNumber(std::string& out, double value, int decimals) {
  if (decimals >= 0)
    appendFixed(out, value, decimals);
  else
    out += formatGeneralRecord(value);
}

void appendColumnTitle(std::string& out, const TRecordQuantity& quantity, const std::string& delimiter) {
  std::string title = quantity.qLabel();
  if (const TRecordUnit* unit = quantity.qUnit(); unit != nullptr && !unit->uLabel().empty()) {
    title += " (";
    title += unit->uLabel();
    title += ")";
  }
  // A title without the delimiter is written as it stands; with delimiter ";" the title A;B (m) is
  // written as "A;B (m)" with its quotes, and any inner quote is doubled.
  if (delimiter.empty() || title.find(delimiter) == std::string::npos) {
    out += title;
    return;
  }
  // Quoted, with inner quotes doubled, so that CSV readers keep the title whole.
  out += '"';
  for (char c : title) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

TExporterCSV::TExporterCSV() : TExporterCSV(nullptr) {}

TExporterCSV::TExporterCSV(TLumvarProject* lumvarProject) : TextRowExporter(lumvarProject, TextEncoding::windows1252) {}

TExporterCSV::~TExporterCSV() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

void TExporterCSV::appendHeaderLine(std::string& out) const {
  out += "Timestamp";
  for (const TRecordQuantity* q : exportedQuantities()) {
    out += FValuesDelimiter;
    appendColumnTitle(out, *q, FValuesDelimiter);
  }
  out += FNewLine;
}

void TExporterCSV::appendDataLine(std::string& out, const TRecordMeasurement& measurement) {
  appendDataLine(out, measurement, scratch_);
}

void TExporterCSV::appendValueText(std::string& out, const TRecordData& value) {
  appendValueText(out, value, scratch_);
}

void TExporterCSV::appendDataLine(std::string& out, const TRecordMeasurement& measurement, Scratch& scratch) const {
  // The time stamp is written as its plain number with eight decimals.
  appendFixed(out, measurement.timeStamp(), 8);
  out += FValuesDelimiter;
  const std::span<TRecordData* const> values = measurement.data();
  for (const TRecordQuantity* q : exportedQuantities()) {
    // The first value of that very quantity, in any set.
    for (const TRecordData* d : values) {
      if (d->quantity() == q) {
        appendValueText(out, *d, scratch);
        break;
      }
    }
    // Each quantity's field ends with a delimiter and is left empty when the row lacks that
    // quantity, so a data line ends with one delimiter more than the header line.
    out += FValuesDelimiter;
  }
  out += FNewLine;
}

void TExporterCSV::appendValueText(std::string& out, const TRecordData& value, Scratch& scratch) const {
  const TRecordQuantity* q = value.quantity();
  const int quantityDecimals = q != nullptr ? q->floatDecimals() : -1;
  if (!value.isArray()) {
    appendNumber(out, value.value(), quantityDecimals);
    return;
  }
  const auto& array = static_cast<const TRecordDataArray&>(value);
  // Rounding forces whole-number channels; otherwise the quantity's decimals apply, with -1
  // meaning the general form.
  int decimals = FRoundSpectrumChannels ? 0 : quantityDecimals;
  auto write = [&](auto channels) {
    if (decimals >= 0) {
      appendFixedList(out, channels, decimals, FSpectrumDelimiter);
      return;
    }
    bool first = true;
    for (auto v : channels) {
      if (!first) out += FSpectrumDelimiter;
      first = false;
      out += formatGeneralRecord(static_cast<float>(v));
    }
  };
  if (FSpectrumlength < 1) {
    // The values as stored (packed counts as a rule): no conversion.
    array.visitValues(write);
    return;
  }
  const std::size_t n = array.arrayLength();
  const auto m = static_cast<std::size_t>(FSpectrumlength);
  // scratch.rebinned holds the m output channels and is reused from row to row. The check below
  // uses n % m, so 1024 channels into 256 keep the quantity's decimals, while 1000 into 256 get
  // three.
  scratch.rebinned.resize(m);
  rebinSpectrum(array.floatValues(scratch.channels), std::span<float>(scratch.rebinned));
  // Shared channels are fractions of counts: three decimals unless rounded.
  if (!FRoundSpectrumChannels && n % m != 0) decimals = 3;
  write(std::span<const float>(scratch.rebinned));
}

bool TExporterCSV::appendHead(std::string& out) {
  appendHeaderLine(out);
  return true;
}

// assign gives every worker a fresh Scratch, one per worker of this run, replacing those of any
// run before.
void TExporterCSV::prepareWorkers(std::size_t workers) { workerScratch_.assign(workers, Scratch{}); }

// worker indexes workerScratch_, so it must be below the count last given to prepareWorkers; each
// worker thus touches only its own scratch.
bool TExporterCSV::appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const {
  appendDataLine(out, measurement, workerScratch_[worker]);
  return true;
}

}  // namespace klio
