#include "export/TExporterLVB.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/ExportFile.h"
#include "json/Document.h"
#include "model/TLumvarProject.h"
#include "model/TRecordData.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/Cipher.h"
#include "platform/Codepage.h"
#include "platform/SafeOutputFile.h"
#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/Rebin.h"
#include "spectra/TLVB.h"

namespace klio {

namespace {

constexpr const char* kNoOcfMessage = "No OCF data found, unable to export to LVB.";
constexpr const char* kInvalidOcfMessage = "The imported OCF calibration data is invalid. Export to LVB has failed.";

// Stabilization settings of the export.
constexpr int kStabCounts = 10000;
constexpr int kStabLLD = 50;
constexpr float kStabChi2 = 3.0f;
constexpr float kStabMinLifetime = 60.0f;

bool isJsonContainer(const std::string& utf8) {
  json::Document doc;
  if (!doc.tryParse(utf8)) return false;
  return doc.root().isObject() || doc.root().isArray();
}

}  // namespace

TExporterLVB::TExporterLVB() = default;

TExporterLVB::TExporterLVB(TLumvarProject* lumvarProject) : TExporterGeneric(lumvarProject) {}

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

std::unique_ptr<TGammaSpectrum> TExporterLVB::spectrumOf(const TRecordMeasurement& measurement) {
  float livetime = 0.0f;
  const TRecordDataArray* channels = nullptr;
  for (const TRecordData* d : measurement.data()) {
    const TRecordQuantity* q = d->quantity();
    if (q == nullptr) continue;
    if (q->qLabel() == "Livetime") livetime = static_cast<float>(d->value());
    if (d->isArray() && q->isSpectrum()) channels = static_cast<const TRecordDataArray*>(d);
  }
  auto spectrum = std::make_unique<TGammaSpectrum>(kSpectrumChannels);
  spectrum->setLivetime(livetime);
  spectrum->setTimeStamp(measurement.timeStamp());
  std::array<float, kSpectrumChannels> rebinned{};
  // 512 values are copied and 1024 added in pairs straight from the stored
  // (packed) form; any other length goes through the general rebinning.
  const bool direct = channels != nullptr && channels->visitValues([&rebinned](auto values) {
    constexpr std::size_t m = kSpectrumChannels;
    if (values.size() == m) {
      for (std::size_t i = 0; i < m; ++i) rebinned[i] = static_cast<float>(values[i]);
      return true;
    }
    if (values.size() == 2 * m) {
      for (std::size_t i = 0; i < m; ++i)
        rebinned[i] = static_cast<float>(values[2 * i]) + static_cast<float>(values[2 * i + 1]);
      return true;
    }
    return false;
  });
  if (!direct) {
    std::vector<float> scratch;
    std::span<const float> values;
    if (channels != nullptr) values = channels->floatValues(scratch);
    rebinSpectrum(values, std::span<float>(rebinned));
  }
  spectrum->setSpectrum(rebinned);
  return spectrum;
}

bool TExporterLVB::gatherRows(TLVB& lvb) {
  const auto& exported = exportedQuantities();
  std::vector<std::string> headers;
  headers.reserve(exported.size());
  std::unordered_map<const TRecordQuantity*, std::size_t> columnOf;
  for (std::size_t c = 0; c < exported.size(); ++c) {
    headers.push_back(exported[c]->qLabel());
    columnOf.emplace(exported[c], c);
  }

  TMPA_Grid grid(exported.size());
  TSpectra spectra;
  std::size_t rows = 0;
  std::size_t capacity = 0;
  const auto& measurements = lumvarProject()->measurements();
  const std::size_t count = measurements.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (terminated()) return false;
    if (rows % kRowBlock == 0)
      reportProgress(static_cast<float>(static_cast<double>(k) / static_cast<double>(count) / 3.0));
    if (rows == capacity) {
      // The grid and the spectra grow a block of rows at a time.
      capacity += kRowBlock;
      for (auto& column : grid) column.resize(capacity, 0.0);
      spectra.reserve(capacity);
    }
    const TRecordMeasurement& m = *measurements[k];
    if (!hasRequiredQuantities(m)) continue;
    for (const TRecordData* d : m.data()) {
      const TRecordQuantity* q = d->quantity();
      if (q == nullptr || q->isSpectrum()) continue;
      const auto column = columnOf.find(q);
      if (column != columnOf.end()) grid[column->second][rows] = d->value();
    }
    // Every row gets a spectrum, one of zeros when the measurement holds none.
    spectra.push_back(spectrumOf(m));
    ++rows;
  }
  for (auto& column : grid) column.resize(rows);
  lvb.setGrid(std::move(headers), std::move(grid));
  if (rows > 0) lvb.setSpectra(std::move(spectra));
  return true;
}

void TExporterLVB::stabilize(TLVB& lvb) {
  const auto& required = requiredQuantities();
  if (!required.empty() && required.front()->isSpectrum()) {
    // A terminated run stops the stabilization at its next report; the
    // caller tests terminated() and writes nothing.
    lvb.setProgress([this](int percentage, const std::string&) {
      if (terminated()) return false;
      reportProgress(static_cast<float>(1.0 / 3.0 + percentage / 300.0));
      return true;
    });
    lvb.RedoStabilization(kStabCounts, kStabLLD, kStabChi2, kStabMinLifetime, false);
    lvb.setProgress(nullptr);
    if (onStabilized && !terminated()) {
      StabilizationResult result;
      const int rows = std::min(lvb.rows(), lvb.getSpectra().count());
      result.gains.reserve(static_cast<std::size_t>(rows));
      result.failed.reserve(static_cast<std::size_t>(rows));
      for (int r = 0; r < rows; ++r) {
        result.gains.push_back(lvb.spectrum(r).A1());
        result.failed.push_back(lvb.IsTagged(r) ? 1 : 0);
      }
      onStabilized(result);
    }
  } else {
    TGammaTools& tools = lvb.gammaTools();
    tools.setStabPar(0, 0.0f);
    tools.setStabPar(1, 1.0f);
    tools.setStabPar(2, 0.0f);
  }
}

void TExporterLVB::finishTable(TLVB& lvb) {
  lvb.InsertCol(0, "Spectrum No");
  lvb.InsertCol(1, "Timestamp");
  const int rows = lvb.rows();
  for (int r = 0; r < rows; ++r) {
    lvb.setValue(0, r, r);
    lvb.setValue(1, r, lvb.spectrum(r).timeStamp());
  }
  lvb.resizeTags(rows);
  lvb.InitializeOutputGrid();
}

bool TExporterLVB::save(const TLVB& lvb) {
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
  lvb.serializeToStream(stream);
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
  auto lvb = std::make_unique<TLVB>();
  lvb->gammaTools().copyFrom(*calibration);
  calibration.reset();
  if (!gatherRows(*lvb)) return;
  if (terminated()) return;
  stabilize(*lvb);
  if (terminated()) return;
  finishTable(*lvb);
  save(*lvb);
}

}  // namespace klio
