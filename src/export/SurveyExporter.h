#pragma once

// The base of the exports for the tools of the field (GeoJSON, KML,
// ASEG-GDF2, Geosoft XYZ): the rows of the CSV export (every measurement that
// holds the required quantities, in project order) with their survey line
// (export/SurveyLines.h) and position (export/PositionQuantities.h).
//
// A run collects the rows first; position names that do not fit the project
// end it with an error before anything is written. The rows' text is then
// formatted in blocks on the format workers and written in row order
// (export/RowBlocks.h), so a format step may read anything here but writes
// only its output and its worker's scratch space.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "export/PositionQuantities.h"
#include "export/TExporterGeneric.h"
#include "platform/DateTime.h"

namespace klio {

class SafeOutputFile;
class TRecordDataArray;

class SurveyExporter : public TExporterGeneric {
 public:
  explicit SurveyExporter(TLumvarProject* lumvarProject) : TExporterGeneric(lumvarProject) {}

  // "LAT,LON[,HEIGHT]" (see PositionQuantities); empty, the default, chooses
  // the GPS sensor's quantities.
  const std::string& positionNames() const { return positionNames_; }
  void setPositionNames(std::string names) { positionNames_ = std::move(names); }

  struct Row {
    const TRecordMeasurement* measurement = nullptr;
    std::int32_t line = 1;
    bool located = false;
    double lat = 0, lon = 0, height = 0;  // height NaN without one
  };

  // "YYYY-MM-DDThh:mm:ss.zzz" (ISO 8601, the logger's own time, no zone);
  // empty for a date-time outside the years 1 to 9999.
  static std::string isoTime(TDateTime moment);

  // A number with the quantity's decimals (its general form when it has no
  // format); false for a value that is not finite, which writes nothing.
  static bool appendNumber(std::string& out, double value, int decimals);

 protected:
  // Collects the rows of the project; throws klio::Error for position names
  // that name no quantity.
  void collectRows();
  const std::vector<Row>& rows() const { return rows_; }
  const PositionQuantities& position() const { return position_; }
  std::int32_t lineCount() const { return rows_.empty() ? 0 : rows_.back().line; }
  std::size_t locatedRows() const { return locatedRows_; }

  // Formats rows [0, rows().size()) with `format` on the format workers
  // (worker: the index of the worker's scratch space, below workers()) and
  // writes them in order, reporting progress from `progressFrom` to
  // `progressTo`. False when a write failed or the run was terminated.
  using FormatRow = std::function<void(std::string& out, std::size_t row, std::size_t worker)>;
  bool writeRows(SafeOutputFile& file, const FormatRow& format, float progressFrom = 0.0f, float progressTo = 1.0f);
  // The number of format workers writeRows uses for this project.
  std::size_t workers() const;

  // The CSV export's column title of every exported quantity but the spectra
  // ("K40 (Bq/kg)"), made unique by " 2", " 3", ... where two
  // quantities share one; the names of properties and attributes.
  std::vector<std::pair<const TRecordQuantity*, std::string>> propertyColumns() const;

 private:
  std::string positionNames_;
  std::vector<Row> rows_;
  PositionQuantities position_;
  std::size_t locatedRows_ = 0;
};

}  // namespace klio
