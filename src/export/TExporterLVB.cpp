#include "export/TExporterLVB.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "export/ExportFile.h"
#include "export/LvbGainSearch.h"
#include "export/LvbGainsAhead.h"
#include "export/LvbSpectrumInput.h"
#include "json/Document.h"
#include "model/TLumvarProject.h"
#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/Cipher.h"
#include "platform/Codepage.h"
#include "platform/SafeOutputFile.h"
#include "platform/TwoHalves.h"
#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/TGammaSpectra.h"
#include "spectra/TLVB.h"

namespace klio {

namespace {

constexpr const char* kNoOcfMessage = "No OCF data found, unable to export to LVB.";
constexpr const char* kInvalidOcfMessage = "The imported OCF calibration data is invalid. Export to LVB has failed.";

bool isJsonContainer(const std::string& utf8) {
  json::Document doc;
  if (!doc.tryParse(utf8)) return false;
  return doc.root().isObject() || doc.root().isArray();
}

}  // namespace

// The exported quantities' cells of the table, column by column, filled row by
// row in one walk over each measurement's values: a row's cell is the last
// value of its quantity in the measurement, 0 without one; a spectrum
// quantity's column holds zeros. The file stores the table column by column,
// and looking every cell up in its measurement once per column cost more than
// the rest of the export together. The same walk finds the row's spectrum
// input (as LvbSpectrumInput::of does), which the file's pass then reads
// again without looking for it.
class TExporterLVB::TableCells {
 public:
  // What one walker over the rows remembers: the quantity that stood at each
  // value position of its row before, with its column and what it tells the
  // spectrum input. Rows of one project hold their values mostly in the same
  // order, so a value's quantity is mostly looked up once per walker.
  class Walker {
    friend class TableCells;
    struct Seen {
      const TRecordQuantity* quantity = nullptr;
      std::size_t column = kNoColumn;
      bool livetime = false;
      bool spectrum = false;
    };
    std::vector<Seen> seenAt_;
  };

  TableCells(const std::vector<TRecordQuantity*>& exported, std::size_t rows) : rows_(rows) {
    for (std::size_t c = 0; c < exported.size(); ++c)
      if (!exported[c]->isSpectrum()) columnOf_[exported[c]] = c;
    // Zero from the system (a large block comes as fresh pages, zeroed as
    // the walks first write them, on both threads), not a pass of its own.
    cells_.reset(static_cast<double*>(std::calloc(std::max<std::size_t>(1, exported.size() * rows), sizeof(double))));
    if (!cells_) throw std::bad_alloc();
  }

  LvbSpectrumInput addRow(std::size_t row, const TRecordMeasurement& measurement, Walker& walker) {
    LvbSpectrumInput input;
    const auto data = measurement.data();
    if (walker.seenAt_.size() < data.size()) walker.seenAt_.resize(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      const TRecordData* d = data[i];
      Walker::Seen& seen = walker.seenAt_[i];
      if (seen.quantity != d->quantity()) seen = lookUp(d->quantity());
      if (seen.column != kNoColumn) cells_[seen.column * rows_ + row] = d->value();
      input.take(*d, seen.livetime, seen.spectrum);
    }
    return input;
  }

  std::span<const double> column(std::size_t c) const { return {cells_.get() + c * rows_, rows_}; }

 private:
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

  Walker::Seen lookUp(const TRecordQuantity* q) const {
    Walker::Seen seen;
    seen.quantity = q;
    if (q == nullptr) return seen;
    const auto column = columnOf_.find(q);
    if (column != columnOf_.end()) seen.column = column->second;
    seen.livetime = LvbSpectrumInput::isLivetime(*q);
    seen.spectrum = q->isSpectrum();
    return seen;
  }

  std::size_t rows_;
  std::unordered_map<const TRecordQuantity*, std::size_t> columnOf_;
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double[], Free> cells_;
};

TExporterLVB::TExporterLVB() = default;

TExporterLVB::TExporterLVB(TLumvarProject* lumvarProject) : TExporterGeneric(lumvarProject) {}

void TExporterLVB::takeGainsAhead(std::unique_ptr<LvbGainsAhead> ahead) { ahead_ = std::move(ahead); }

TExporterLVB::~TExporterLVB() {
  // The run uses this object: end it before the members go.
  terminate();
  waitFor();
}

std::unique_ptr<TGammaTools> TExporterLVB::calibrationFromOCF(const std::string& ocf) {
  if (isJsonContainer(ocf)) {
    if (auto tools = readCalibrationText(utf8ToCp1252(ocf))) return tools;
  }
  const std::optional<std::string> plain = decipher(ocf, kCipherKey1);
  if (plain && isJsonContainer(cp1252ToUtf8(*plain))) return readCalibrationText(*plain);
  return nullptr;
}

float TExporterLVB::channelsOf(const TRecordMeasurement& measurement, Channels& rebinned) {
  const LvbSpectrumInput input = LvbSpectrumInput::of(measurement);
  input.rebinInto(rebinned);
  return input.livetime;
}

std::unique_ptr<TGammaSpectrum> TExporterLVB::spectrumOf(const TRecordMeasurement& measurement) {
  Channels channels{};
  auto spectrum = std::make_unique<TGammaSpectrum>(kSpectrumChannels);
  spectrum->setLivetime(channelsOf(measurement, channels));
  spectrum->setTimeStamp(measurement.timeStamp());
  spectrum->setSpectrum(channels);
  return spectrum;
}

std::vector<std::size_t> TExporterLVB::exportRows() {
  std::vector<std::size_t> rows;
  const std::vector<std::uint8_t>& exported = exportFlags();
  for (std::size_t k = 0; k < exported.size(); ++k)
    if (exported[k] != 0) rows.push_back(k);
  return rows;
}

bool TExporterLVB::stabilizing() const {
  const auto& required = requiredQuantities();
  return !required.empty() && required.front()->isSpectrum();
}

bool TExporterLVB::gatherGains(LvbGainSearch& search, const std::vector<std::size_t>& rows, TableCells& cells,
                               std::vector<LvbSpectrumInput>& inputs) {
  const auto& measurements = lumvarProject()->measurements();
  const auto count = static_cast<double>(measurements.size());
  Channels channels{};
  TableCells::Walker walker;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (terminated()) return false;
    if (r % kRowBlock == 0) reportProgress(static_cast<float>(static_cast<double>(rows[r]) / count / 3.0));
    const TRecordMeasurement& m = *measurements[rows[r]];
    inputs[r] = cells.addRow(r, m, walker);
    inputs[r].rebinInto(channels);
    search.add(m.timeStamp(), inputs[r].livetime, channels);
  }
  // The stabilization's part of the progress, as its groups are searched.
  return search.finish([this](int percentage) {
    if (terminated()) return false;
    reportProgress(static_cast<float>(1.0 / 3.0 + percentage / 300.0));
    return true;
  });
}

std::optional<bool> TExporterLVB::gainsFromAhead(const std::vector<std::size_t>& rows, TableCells& cells,
                                                 std::vector<LvbSpectrumInput>& inputs, StabilizationResult& gains,
                                                 TGammaTools& tools) {
  std::unique_ptr<LvbGainsAhead> ahead = std::move(ahead_);
  if (!ahead || ahead->rowCount() != rows.size()) return std::nullopt;
  const auto& measurements = lumvarProject()->measurements();
  const auto count = static_cast<double>(measurements.size());
  // The halves write the cells of their own rows; the first reports the
  // progress (of both, scaled by the share of the rows it covers: all of
  // them when the pass stays on one thread).
  bool same[2] = {true, true};
  TableCells::Walker walkers[2];
  inTwoHalves(rows.size(), LvbGainsAhead::kTwoHalvesFrom, [&](std::size_t half, std::size_t begin, std::size_t end) {
    const double share = end > 0 ? static_cast<double>(rows.size()) / static_cast<double>(end) : 1.0;
    for (std::size_t r = begin; r < end && same[half]; ++r) {
      if (half == 0 && r % kRowBlock == 0) {
        if (terminated()) return;
        reportProgress(static_cast<float>(share * static_cast<double>(rows[r]) / count / 3.0));
      }
      const TRecordMeasurement& m = *measurements[rows[r]];
      inputs[r] = cells.addRow(r, m, walkers[half]);
      same[half] = ahead->sameRow(r, m, inputs[r]);
    }
  });
  if (terminated()) return false;
  if (!same[0] || !same[1]) return std::nullopt;
  const bool found = ahead->wait([this](int percentage) {
    if (terminated()) return false;
    reportProgress(static_cast<float>(1.0 / 3.0 + percentage / 300.0));
    return true;
  });
  if (!found) return false;
  gains = ahead->takeResult();
  tools.setStabinterval(ahead->stabInterval());
  return true;
}

void TExporterLVB::prepareTable(TLVB& lvb) const {
  const auto& exported = exportedQuantities();
  std::vector<std::string> headers;
  headers.reserve(exported.size());
  for (const TRecordQuantity* q : exported) headers.push_back(q->qLabel());
  lvb.setGrid(std::move(headers), TMPA_Grid(exported.size()));
  if (stabilizing()) {
    lvb.StoreA1InMPA();  // the column "Stab"; its values are the gains
  } else {
    TGammaTools& tools = lvb.gammaTools();
    tools.setStabPar(0, 0.0f);
    tools.setStabPar(1, 1.0f);
    tools.setStabPar(2, 0.0f);
  }
  lvb.InsertCol(0, "Spectrum No");
  lvb.InsertCol(1, "Timestamp");
  lvb.InitializeOutputGrid();
}

void TExporterLVB::writeColumn(BinaryStream& stream, std::size_t column, const std::vector<std::size_t>& rows,
                               const TableCells& cells, const StabilizationResult* gains) const {
  // "Spectrum No", "Timestamp", the exported quantities, "Stab".
  if (column >= 2 && column - 2 < exportedQuantities().size()) {
    const std::span<const double> values = cells.column(column - 2);
    stream.writeDoubles(values.data(), values.size());
    return;
  }
  const auto& measurements = lumvarProject()->measurements();
  constexpr std::size_t kBlock = 8192;
  std::vector<double> values;
  values.reserve(std::min(rows.size(), kBlock));
  for (std::size_t from = 0; from < rows.size(); from += kBlock) {
    const std::size_t to = std::min(rows.size(), from + kBlock);
    values.clear();
    for (std::size_t r = from; r < to; ++r) {
      if (column == 0)
        values.push_back(static_cast<double>(r));
      else if (column == 1)
        values.push_back(measurements[rows[r]]->timeStamp());
      else
        values.push_back(gains->gains[r]);
    }
    stream.writeDoubles(values.data(), values.size());
  }
}

void TExporterLVB::writeSpectra(BinaryStream& stream, const std::vector<std::size_t>& rows,
                                const std::vector<LvbSpectrumInput>& inputs, const StabilizationResult* gains) {
  const auto& measurements = lumvarProject()->measurements();
  const auto count = static_cast<double>(measurements.size());
  TGammaSpectra::serializeHeaderToStream(stream, kSpectrumChannels, static_cast<std::int32_t>(rows.size()));
  Channels channels{};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (terminated()) return;
    // Without a stabilization the rows are gathered here, in the file's pass.
    if (gains == nullptr && r % kRowBlock == 0)
      reportProgress(static_cast<float>(static_cast<double>(rows[r]) / count / 3.0));
    inputs[r].rebinInto(channels);
    const float gain = gains != nullptr ? gains->gains[r] : 0.0f;
    const bool valid = gains != nullptr && gains->failed[r] == 0;
    TGammaSpectrum::serializeToStream(stream, measurements[rows[r]]->timeStamp(), inputs[r].livetime, gain, valid,
                                      channels);
  }
}

bool TExporterLVB::save(const TLVB& lvb, const std::vector<std::size_t>& rows, const TableCells& cells,
                        const std::vector<LvbSpectrumInput>& inputs, const StabilizationResult* gains) {
  SafeOutputFile file;
  if (!file.open(filename)) {
    reportError(writingFailedMessage(filename));
    return false;
  }
  // The stored form goes to the file a megabyte at a time, never whole in memory.
  BinaryStream stream;
  stream.setSink([&](std::span<const std::uint8_t> bytes) {
    return !terminated() && file.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
  if (rows.empty()) {
    lvb.serializeToStream(stream);  // the container holds the whole (empty) project
  } else {
    const auto rowCount = static_cast<std::int32_t>(rows.size());
    auto writeTable = [&] {
      TMPA::serializeTableToStream(
          stream, lvb.getHeaders(), lvb.cols(), rowCount,
          [&](std::size_t column, BinaryStream& s) { writeColumn(s, column, rows, cells, gains); },
          [&](std::size_t row) {
            return gains != nullptr && gains->failed[row] != 0 ? TMPA::taggedRecord(TLVB::kStabilizationFailedReason)
                                                               : TTag_Record{};
          });
    };
    lvb.serializeStreamed(stream, writeTable, [&] { writeSpectra(stream, rows, inputs, gains); });
  }
  const bool written = stream.flushToSink();
  if (terminated()) {
    file.abandon();
    return false;
  }
  if (written && file.commit()) return true;
  file.abandon();
  reportError(writingFailedMessage(filename));
  return false;
}

void TExporterLVB::execute() {
  TLumvarProject* project = lumvarProject();
  if (project == nullptr || project->OCFStrings().empty()) {
    reportError(kNoOcfMessage);
    return;
  }
  std::unique_ptr<TGammaTools> calibration = calibrationFromOCF(project->OCFStrings().front());
  if (!calibration) {
    reportError(kInvalidOcfMessage);
    return;
  }
  // The container holds the calibration, the headers and the parts around
  // the table and the spectra, which are streamed from the project.
  auto lvb = std::make_unique<TLVB>();
  lvb->gammaTools().copyFrom(*calibration);
  calibration.reset();
  const std::vector<std::size_t> rows = exportRows();
  TableCells cells(exportedQuantities(), rows.size());
  std::vector<LvbSpectrumInput> inputs(rows.size());
  std::optional<StabilizationResult> gains;
  if (stabilizing()) {
    gains.emplace();
    // The gains of a search started ahead of this stage when it searched
    // these very rows; otherwise they are searched here, beside the gathering.
    const std::optional<bool> ahead = gainsFromAhead(rows, cells, inputs, *gains, lvb->gammaTools());
    if (ahead.has_value() && !*ahead) return;
    if (!ahead.has_value()) {
      LvbGainSearch search(lvb->gammaTools(), kLvbStabilization, kSpectrumChannels, rows.size(),
                           secondThread(formatWorkers()));
      if (!gatherGains(search, rows, cells, inputs)) return;
      *gains = search.result();
    }
    if (onStabilized && !terminated()) onStabilized(*gains);
  } else {
    const auto& measurements = lumvarProject()->measurements();
    TableCells::Walker walker;
    for (std::size_t r = 0; r < rows.size() && !terminated(); ++r)
      inputs[r] = cells.addRow(r, *measurements[rows[r]], walker);
  }
  if (terminated()) return;
  prepareTable(*lvb);
  save(*lvb, rows, cells, inputs, gains ? &*gains : nullptr);
}

}  // namespace klio
