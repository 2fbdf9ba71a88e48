/*
 * Holds a sensor's class, eID, version and optional configuration document, and reads them from
 * and writes them to the record's JSON. clone goes through that text, and identity rests on eID
 * and class alone.
 */
#include "model/TRecordSensor.h"

#include "json/Read.h"
#include "json/Writer.h"

namespace klio {

void TRecordSensor::setSensorConfig(json::Value value) {
  if (!value.exists()) {
    FSensorConfig.reset();
    return;
  }
  FSensorConfig = std::make_unique<json::Document>(value.copy());
}

std::string TRecordSensor::getLabel() const {
  if (!FName.empty()) return FName;
  if (!FClassID.empty()) return FClassID;
  return "Unknown";
}

std::unique_ptr<TRecordSensor> TRecordSensor::clone() const {
  auto doc = asJSONValue();
  auto s = std::make_unique<TRecordSensor>();
  // A text that does not parse yields a default sensor.
  if (doc) s->readFromJSON(doc->root());
  return s;
}

bool TRecordSensor::isIdentical(const TRecordSensor& other) const {
  // The id, version and configuration play no part.
  return FEId == other.FEId && FClassID == other.FClassID;
}

bool TRecordSensor::isIdentical(const TRecordGeneric& other) const {
  if (auto* s = dynamic_cast<const TRecordSensor*>(&other)) return isIdentical(*s);
  return TRecordGeneric::isIdentical(other);
}

std::string TRecordSensor::asJSONString() const {
  std::string out = "{";
  appendIdMember(out);
  out += "\"classID\":\"";
  json::appendRecordEscaped(out, FClassID);
  out += "\",\"eID\":\"";
  json::appendRecordEscaped(out, FEId);
  out += "\",\"objectVersion\":\"";
  json::appendRecordEscaped(out, FObjectVersion);
  out += "\",\"sensorConfig\":";
  // An absent or empty configuration is written as null.
  if (FSensorConfig && !FSensorConfig->empty())
    json::appendCompact(out, FSensorConfig->root());
  else
    out += "null";
  out += '}';
  return out;
}

bool TRecordSensor::readFromJSON(json::Value value) {
  FId = -1;
  FClassID.clear();
  FEId.clear();
  FObjectVersion.clear();
  json::readOptional(value, "id", FId);
  // Any id below 0 means "none": the writer leaves it out but writes the
  // sensor's id into its quantities' "sensor_id", so a sensor read with -12
  // would come back as -1 after one writing.
  if (FId < 0) FId = -1;
  json::readOptional(value, "classID", FClassID);
  json::readOptional(value, "eID", FEId);
  json::readOptional(value, "objectVersion", FObjectVersion);
  json::Value config = value.find("sensorConfig");
  // sensorConfig is required though it comes last, so the members read above are already changed
  // when its absence throws.
  if (!config.exists()) json::throwReadError(json::ReadStatus::Absent, "sensorConfig");
  setSensorConfig(config);
  return true;
}

}  // namespace klio
