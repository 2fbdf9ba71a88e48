#pragma once

#include <memory>
#include <string>

#include "json/Document.h"
#include "model/TRecordGeneric.h"

namespace klio {

// One sensor of the system (spectrometer, GPS receiver, depth counter, ...).
class TRecordSensor : public TRecordGeneric {
 public:
  TRecordSensor() = default;
  static std::unique_ptr<TRecordSensor> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordSensor>(value);
  }

  const std::string& eId() const { return FEId; }
  void setEId(std::string v) { FEId = std::move(v); }
  const std::string& objectVersion() const { return FObjectVersion; }
  void setObjectVersion(std::string v) { FObjectVersion = std::move(v); }
  const std::string& classID() const { return FClassID; }
  void setClassID(std::string v) { FClassID = std::move(v); }
  const std::string& name() const { return FName; }
  void setName(std::string v) { FName = std::move(v); }

  // The configuration block (a private deep copy); absent when none was set.
  json::Value sensorConfig() const { return FSensorConfig ? FSensorConfig->root() : json::Value(); }
  void setSensorConfig(json::Value value);  // deep copy
  void setSensorConfig(std::unique_ptr<json::Document> doc) { FSensorConfig = std::move(doc); }

  // FName if not empty, else FClassID if not empty, else "Unknown".
  std::string getLabel() const;
  // A new sensor read from this one's JSON text (FName is not copied).
  std::unique_ptr<TRecordSensor> clone() const;

  // Sensor rule: equal eId and equal classID (case-sensitive).
  bool isIdentical(const TRecordSensor& other) const;
  // Uses the sensor rule when `other` is a sensor, the textual rule otherwise.
  bool isIdentical(const TRecordGeneric& other) const override;

  // Writes "sensorConfig":null when no configuration is set.
  std::string asJSONString() const override;
  // "sensorConfig" is required; throws json::ReadError.
  bool readFromJSON(json::Value value) override;

 private:
  std::string FEId;
  std::string FObjectVersion;
  std::string FClassID;
  std::unique_ptr<json::Document> FSensorConfig;
  std::string FName;
};

}  // namespace klio
