#include "export/TExporterCSV.h"

#include <span>

#include "export/ExportFile.h"
#include "export/RowBlocks.h"
#include "model/TLumvarProject.h"
#include "model/TRecordData.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordUnit.h"
#include "platform/Codepage.h"
#include "platform/Format.h"
#include "platform/SafeOutputFile.h"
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

TExporterCSV::TExporterCSV() = default;

TExporterCSV::TExporterCSV(TLumvarProject* lumvarProject) : TExporterGeneric(lumvarProject) {}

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
  scratch.rebinned.resize(m);
  rebinSpectrum(array.floatValues(scratch.channels), std::span<float>(scratch.rebinned));
  // Shared channels are fractions of counts: three decimals unless rounded.
  if (!FRoundSpectrumChannels && n % m != 0) decimals = 3;
  write(std::span<const float>(scratch.rebinned));
}

bool TExporterCSV::writeText(SafeOutputFile& file, const std::string& text) {
  if (isAscii(text)) return file.write(text);
  return file.write(utf8ToCp1252(text));
}

void TExporterCSV::execute() {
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

  std::string header;
  appendHeaderLine(header);
  if (!writeText(file, header)) return fail();

  const TLumvarProject* project = lumvarProject();
  if (project != nullptr) {
    const auto& measurements = project->measurements();
    const std::size_t count = measurements.size();
    const std::size_t workers = RowBlocks::workersFor(count, RowBlocks::kRowsPerBlock, formatWorkers());
    std::vector<Scratch> scratch(workers);
    auto format = [&](std::string& out, std::size_t begin, std::size_t end, std::size_t worker,
                      const RowBlocks::Flush& flush) {
      for (std::size_t i = begin; i < end; ++i) {
        const TRecordMeasurement& m = *measurements[i];
        if (!hasRequiredQuantities(m)) continue;
        appendDataLine(out, m, scratch[worker]);
        if (out.size() >= RowBlocks::kFlushBytes && !flush(i + 1)) return;
      }
    };
    auto write = [&](const std::string& text, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        if (isProgressRow(i)) reportProgress(static_cast<float>(static_cast<double>(i) / static_cast<double>(count)));
      return writeText(file, text);
    };
    if (!RowBlocks::run(count, RowBlocks::kRowsPerBlock, workers, format, write, [&] { return terminated(); }))
      return fail();
  }
  if (terminated()) {
    file.abandon();
    return;
  }
  reportProgress(1.0f);
  if (!file.commit()) reportError(writingFailedMessage(filename));
}

}  // namespace klio
