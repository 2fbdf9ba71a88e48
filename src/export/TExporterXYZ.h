#pragma once

// The Geosoft XYZ export, read by the processing suites of the field: a
// header of "/" comment lines, the last of which names the columns, then for
// every survey line a record "Line N" followed by its rows.
//
// Columns (export/FieldTable.h, without the line, which the "Line" records
// carry): FIDUCIAL (the row's number from 1), DATE (YYYY/MM/DD), TIME
// (seconds after midnight), then every exported quantity with its
// decimals; an array field (the spectrum) as consecutive columns named
// "Spectrum[0]", "Spectrum[1]", ... (an array channel stored along the row).
// Columns are separated by one blank; "*" stands for a missing value.
//
// File form: 7-bit ASCII, CR LF line ends.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/RowValueIndex.h"
#include "export/SurveyRows.h"
#include "export/TextRowExporter.h"

namespace klio {

class FieldTable;

class TExporterXYZ : public TextRowExporter {
 public:
  explicit TExporterXYZ(TLumvarProject* lumvarProject);
  ~TExporterXYZ() override;

  // "LAT,LON[,HEIGHT]"; empty, the default, takes the GPS sensor's.
  void setPositionNames(std::string names) { positionNames_ = std::move(names); }

  // Channels of every array field: 512 (the default) rebins like the LVB
  // export; 0 keeps the arrays' own length.
  std::int32_t spectrumlength() const { return spectrumlength_; }
  void setSpectrumlength(std::int32_t channels) { spectrumlength_ = channels; }

 protected:
  bool appendHead(std::string& out) override;
  void prepareWorkers(std::size_t workers) override;
  bool appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const override;

 private:
  // What a formatting thread reuses from row to row.
  struct Scratch {
    std::vector<float> channels;
    std::vector<float> values;
    std::vector<std::uint32_t> counts;
    RowValueIndex row;
  };

  std::int32_t spectrumlength_ = 512;
  std::string positionNames_;
  SurveyRows survey_;
  std::unique_ptr<FieldTable> table_;
  mutable std::vector<Scratch> scratch_;  // one per formatting thread
};

}  // namespace klio
