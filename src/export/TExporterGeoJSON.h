#pragma once

// The GeoJSON export (RFC 7946), for GIS programs such as QGIS: one
// FeatureCollection with a Point feature per row that has a position.
//
// A feature's geometry is [longitude, latitude] or [longitude, latitude,
// height] in WGS 84 decimal degrees (metres for the height), with the
// position quantities' decimals. Its properties: "time" (ISO 8601, the
// logger's time), "line" (the survey line) and one member per exported
// quantity but the spectra, named by its CSV column title, its value with the
// CSV decimals (an array as a JSON array), null where the row has none.
//
// File form: UTF-8 without byte-order mark, LF line ends, one feature per
// line between the collection's first and last line. Rows without a position
// are left out (export/SurveyRows.h).

#include <string>
#include <utility>
#include <vector>

#include "export/SurveyRows.h"
#include "export/TextRowExporter.h"

namespace klio {

class TExporterGeoJSON : public TextRowExporter {
 public:
  explicit TExporterGeoJSON(TLumvarProject* lumvarProject);
  ~TExporterGeoJSON() override;

  // "LAT,LON[,HEIGHT]"; empty, the default, takes the GPS sensor's.
  void setPositionNames(std::string names) { positionNames_ = std::move(names); }

 protected:
  bool appendHead(std::string& out) override;
  bool appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const override;
  void appendTail(std::string& out) override;

 private:
  std::string positionNames_;
  SurveyRows survey_;
  // The member names, quoted and escaped.
  std::vector<std::pair<const TRecordQuantity*, std::string>> columns_;
};

}  // namespace klio
