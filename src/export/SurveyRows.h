#pragma once

// The rows of the exports for the tools of the field (GeoJSON, KML,
// ASEG-GDF2, Geosoft XYZ): the rows of the CSV export (every measurement that
// holds the exporter's required quantities, in project order) with their
// survey line (export/SurveyLines.h) and position
// (export/PositionQuantities.h), gathered before the rows are written; the
// formatting threads then only read them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/PositionQuantities.h"
#include "platform/DateTime.h"

namespace klio {

class TExporterGeneric;
class TRecordMeasurement;
class TRecordQuantity;

class SurveyRows {
 public:
  struct Row {
    const TRecordMeasurement* measurement = nullptr;  // not owned
    std::int32_t line = 1;
    bool located = false;
    double lat = 0, lon = 0, height = 0;  // height NaN without one
  };

  // The rows of the exporter's project. positionNames: "LAT,LON[,HEIGHT]"
  // (see PositionQuantities), empty for the GPS sensor's; throws klio::Error
  // for names that fit no exported quantity.
  // rowFlags: the exporter's flags of the measurements that are rows (one
  // per measurement of its project). lookup: whether indexOf will be asked
  // (the exporters that walk the project's measurements); the others save
  // the index's building.
  enum class Lookup { none, byMeasurement };
  void collect(const TExporterGeneric& exporter, const std::vector<std::uint8_t>& rowFlags,
               const std::string& positionNames, Lookup lookup);

  const std::vector<Row>& rows() const { return rows_; }
  // The index of a measurement's row (one that has a row), after a collect
  // with Lookup::byMeasurement.
  std::size_t indexOf(const TRecordMeasurement& measurement) const { return index_.at(&measurement); }
  const PositionQuantities& position() const { return position_; }
  std::int32_t lineCount() const { return rows_.empty() ? 0 : rows_.back().line; }
  std::size_t locatedRows() const { return locatedRows_; }

  // The CSV export's column title of every quantity but the spectra
  // ("K40 (Bq/kg)"), made unique by " 2", " 3", ... where two quantities
  // share one: the names of properties and attributes.
  static std::vector<std::pair<const TRecordQuantity*, std::string>> propertyColumns(
      const std::vector<TRecordQuantity*>& quantities);
  // "YYYY-MM-DDThh:mm:ss.zzz" (ISO 8601, the logger's own time, no zone);
  // empty for a date-time outside the years 1 to 9999.
  static std::string isoTime(TDateTime moment);
  // A number with the quantity's decimals (its general form when it has no
  // format); false for a value that is not finite, which writes nothing.
  static bool appendNumber(std::string& out, double value, int decimals);

 private:
  std::vector<Row> rows_;
  std::unordered_map<const TRecordMeasurement*, std::size_t> index_;
  PositionQuantities position_;
  std::size_t locatedRows_ = 0;
};

}  // namespace klio
