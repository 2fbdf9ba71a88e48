#pragma once

// The KML 2.2 export, for Google Earth and GIS programs: the track as one
// LineString per survey line and a point for every row with a position,
// coloured by its total count rate.
//
// Document: five point styles "rate1" (lowest fifth of the count rates, blue)
// to "rate5" (highest fifth, red), the classes bounded by the 20, 40, 60 and
// 80 % quantiles of the rates of the points written, "rate0" (grey) for a
// point without a rate, and the line style "line". A folder "Survey lines"
// holds a Placemark "Line N" with a LineString of the line's positions (lines
// with fewer than two positions have none); a folder "Points" holds a
// Placemark per row: its TimeStamp, its class's style, ExtendedData "line"
// and "count_rate", and its Point.
//
// The total count rate: the spectrometer's "Total" counts (the sum of the
// spectrum's channels where there is none) divided by its "Livetime" in
// seconds (counts per second); without a live time quantity, the counts
// themselves. The spectrometer is the sensor of the first required (spectrum)
// quantity.
//
// File form: UTF-8 without byte-order mark, LF line ends; texts escaped for
// XML. Coordinates are longitude,latitude[,height].

#include <string>
#include <utility>
#include <vector>

#include "export/SurveyRows.h"
#include "export/TextRowExporter.h"

namespace klio {

class TExporterKML : public TextRowExporter {
 public:
  explicit TExporterKML(TLumvarProject* lumvarProject);
  ~TExporterKML() override;

  // "LAT,LON[,HEIGHT]"; empty, the default, takes the GPS sensor's.
  void setPositionNames(std::string names) { positionNames_ = std::move(names); }

  // The document's name (the file's stem when empty).
  void setDocumentName(std::string name) { documentName_ = std::move(name); }

  // The count rate of a measurement (NaN when it has none), and the class
  // (1 to 5) of a rate among the class bounds (0 for NaN).
  double countRate(const TRecordMeasurement& measurement) const;
  static int rateClass(double rate, const std::vector<double>& bounds);
  // The four class bounds of a set of rates (NaNs ignored; empty when no rate).
  static std::vector<double> classBounds(std::vector<double> rates);

 protected:
  bool appendHead(std::string& out) override;
  bool appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const override;
  void appendTail(std::string& out) override;

 private:
  void chooseRateQuantities();
  void appendCoordinates(std::string& out, const SurveyRows::Row& row) const;

  std::string positionNames_;
  SurveyRows survey_;
  std::vector<double> rates_;   // of every row (NaN without a position)
  std::vector<double> bounds_;  // of the rate classes
  int rateDecimals_ = 3;
  std::string documentName_;
  const TRecordQuantity* spectrum_ = nullptr;  // not owned
  const TRecordQuantity* total_ = nullptr;     // not owned
  const TRecordQuantity* livetime_ = nullptr;  // not owned
};

}  // namespace klio
