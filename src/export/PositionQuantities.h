#pragma once

// The quantities that give a row its position: latitude and longitude in
// WGS 84 decimal degrees and, where there is one, a height in metres.
//
// Automatic choice: the quantities labelled "Lat" and "Lon" (any letter
// case) of a sensor of class "GPS" (any case; a sensor of another class when
// no GPS sensor has them), and the height "Height", else "HeightMSL", of the
// same sensor. Named choice ("LAT,LON" or "LAT,LON,HEIGHT"): each name is a
// quantity label, or SENSOR.LABEL with the sensor's eId, as `klio template
// show` writes them; an exact label wins over one that differs in case.

#include <string>
#include <vector>

namespace klio {

class TRecordMeasurement;
class TRecordQuantity;

class PositionQuantities {
 public:
  // Not owned; null when there is none.
  const TRecordQuantity* lat = nullptr;
  const TRecordQuantity* lon = nullptr;
  const TRecordQuantity* height = nullptr;

  bool found() const { return lat != nullptr && lon != nullptr; }

  // The choice among `quantities` (the columns of an export). `names` empty:
  // the automatic choice (found() tells whether there was one). Otherwise
  // throws klio::Error for a list that is not of two or three names or a name
  // without a quantity ("Position quantity "X" not found.").
  static PositionQuantities choose(const std::vector<TRecordQuantity*>& quantities, const std::string& names);

  // The position of a measurement: true when it holds finite values of
  // latitude (-90 to 90) and longitude (-180 to 180); height NaN without one.
  bool positionOf(const TRecordMeasurement& measurement, double& latitude, double& longitude, double& h) const;
};

}  // namespace klio
