/*
 * choose() picks the latitude, longitude and optional height quantities, either by default labels
 * with GPS sensors preferred or from a comma-separated list of names, and positionOf() reads the
 * first value of each from a measurement. Values are matched to the chosen quantities by pointer,
 * so those must come from the quantities the measurements refer to. A position is given only for
 * finite coordinates within the latitude and longitude ranges.
 */
#include "export/PositionQuantities.h"

#include <cmath>
#include <limits>

#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSensor.h"
#include "platform/AsciiCase.h"
#include "platform/Error.h"

namespace klio {

namespace {

bool isGpsSensor(const TRecordQuantity& q) {
  // The sensor class is compared ignoring ASCII case; a quantity without a sensor is never GPS.
  return q.sensor() != nullptr && equalsIgnoringAsciiCase(q.sensor()->classID(), "GPS");
}

const TRecordQuantity* byLabel(const std::vector<TRecordQuantity*>& quantities, std::string_view label,
                               const TRecordQuantity* sameSensorAs, bool gpsOnly) {
  for (const TRecordQuantity* q : quantities) {
    // The first match in quantity order wins; spectrum quantities are skipped whatever their
    // label.
    if (q->isSpectrum() || !equalsIgnoringAsciiCase(q->qLabel(), label)) continue;
    if (gpsOnly && !isGpsSensor(*q)) continue;
    // Keeps Lon and Height on the sensor of the Lat already chosen.
    if (sameSensorAs != nullptr && q->sensor() != sameSensorAs->sensor()) continue;
    return q;
  }
  return nullptr;
}

const TRecordQuantity* byName(const std::vector<TRecordQuantity*>& quantities, const std::string& name) {
  // Three passes over every quantity: the exact label, then eId, a dot and the exact label
  // ("G1.Lat" matches label Lat of a sensor whose eId is G1), then the label ignoring case; no
  // match throws.
  for (const TRecordQuantity* q : quantities)
    if (q->qLabel() == name) return q;
  for (const TRecordQuantity* q : quantities) {
    if (q->sensor() != nullptr && name.size() > q->sensor()->eId().size() &&
        name.compare(0, q->sensor()->eId().size(), q->sensor()->eId()) == 0 && name[q->sensor()->eId().size()] == '.' &&
        name.substr(q->sensor()->eId().size() + 1) == q->qLabel())
      return q;
  }
  for (const TRecordQuantity* q : quantities)
    if (equalsIgnoringAsciiCase(q->qLabel(), name)) return q;
  throw Error("Position quantity \"" + name + "\" not found.");
}

}  // namespace

PositionQuantities PositionQuantities::choose(const std::vector<TRecordQuantity*>& quantities,
                                              const std::string& names) {
  PositionQuantities p;
  if (names.empty()) {
    // GPS sensors are tried first; when a GPS Lat has no Lon on its sensor, the second pass takes
    // the first Lat of any sensor.
    for (bool gpsOnly : {true, false}) {
      p.lat = byLabel(quantities, "Lat", nullptr, gpsOnly);
      if (p.lat == nullptr) continue;
      p.lon = byLabel(quantities, "Lon", p.lat, false);
      if (p.lon != nullptr) break;
    }
    // When found() says no pair was found, an empty choice is returned.
    if (!p.found()) return {};
    // Height falls back to HeightMSL, both on Lat's sensor; with neither it stays null.
    p.height = byLabel(quantities, "Height", p.lat, false);
    if (p.height == nullptr) p.height = byLabel(quantities, "HeightMSL", p.lat, false);
    return p;
  }
  // Splits on every comma and keeps empty parts: "Lat,Lon," gives three parts, the last one empty.
  std::vector<std::string> parts(1);
  for (char c : names) {
    if (c == ',')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() < 2 || parts.size() > 3)
    throw Error("The position needs two or three quantity names (LAT,LON[,HEIGHT]), not \"" + names + "\".");
  p.lat = byName(quantities, parts[0]);
  p.lon = byName(quantities, parts[1]);
  if (parts.size() == 3) p.height = byName(quantities, parts[2]);
  return p;
}

bool PositionQuantities::positionOf(const TRecordMeasurement& measurement, double& latitude, double& longitude,
                                    double& h) const {
  // Set first, so h is NaN on every false return and whenever no height is read.
  h = std::numeric_limits<double>::quiet_NaN();
  if (!found()) return false;
  // The first value of each of the (up to) three quantities, in one walk
  // over the row's values instead of one per quantity.
  const TRecordData* la = nullptr;
  const TRecordData* lo = nullptr;
  const TRecordData* he = nullptr;
  for (const TRecordData* d : measurement.data()) {
    const TRecordQuantity* q = d->quantity();
    if (q == lat && la == nullptr) la = d;
    if (q == lon && lo == nullptr) lo = d;
    if (q == height && he == nullptr) he = d;
    // Stops early once lat and lon, and height when one was chosen, have their values.
    if (la != nullptr && lo != nullptr && (he != nullptr || height == nullptr)) break;
  }
  // A missing or array value for either coordinate gives no position.
  if (la == nullptr || lo == nullptr || la->isArray() || lo->isArray()) return false;
  latitude = la->value();
  longitude = lo->value();
  // A non-finite coordinate, a latitude beyond 90 or a longitude beyond 180 rejects the row;
  // latitude 91.2 returns false.
  if (!(std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
        std::fabs(longitude) <= 180))
    return false;
  // A missing, array or non-finite height only leaves h NaN; the position still counts.
  if (he != nullptr && !he->isArray() && std::isfinite(he->value())) h = he->value();
  return true;
}

}  // namespace klio
