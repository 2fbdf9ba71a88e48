#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/TRecordGeneric.h"
#include "model/TSynchronisationMethod.h"

namespace klio {

class TRecordSensor;
class TRecordUnit;

// One quantity that a sensor measures.
class TRecordQuantity : public TRecordGeneric {
 public:
  TRecordQuantity() = default;  // all zero/empty; floatFormat empty
  static std::unique_ptr<TRecordQuantity> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordQuantity>(value);
  }

  TRecordSensor* sensor() const { return FSensor; }
  void setSensor(TRecordSensor* s) { FSensor = s; }
  TRecordUnit* qUnit() const { return FUnit; }
  void setQUnit(TRecordUnit* u) { FUnit = u; }

  const std::string& qLabel() const { return FLabel; }
  void setQLabel(std::string v) { FLabel = std::move(v); }
  const std::string& descriptor() const { return FDescriptor; }
  void setDescriptor(std::string v) { FDescriptor = std::move(v); }
  const std::string& qType() const { return FType; }
  void setQType(std::string v) { FType = std::move(v); }

  float minimum() const { return FMinimum; }
  void setMinimum(float v) { FMinimum = v; }
  float maximum() const { return FMaximum; }
  void setMaximum(float v) { FMaximum = v; }
  float resolution() const { return FResolution; }
  void setResolution(float v) { FResolution = v; }
  float accuracy() const { return FAccuracy; }
  // Sets the accuracy and derives the float format from it.
  void setAccuracy(float a);

  // "0." followed by n zeros (or "0.00" for accuracies not above 0); empty
  // until the accuracy is first set.
  const std::string& floatFormat() const { return FFloatFormat; }
  // The number of decimals of floatFormat(), -1 while it is empty.
  int floatDecimals() const { return decimals_; }
  // Appends a value written with the float format (general 15-digit format
  // while the format is empty).
  void appendFormattedValue(std::string& out, double value) const;

  TSynchronisationMethod synchronisationMethod() const { return FSynchronisationMethod; }
  void setSynchronisationMethod(TSynchronisationMethod m) { FSynchronisationMethod = m; }

  // Sensor class "Spectrometer" with label "Spectrum", or sensor class
  // "Lumvar" with label "StabSpectrum". Requires a sensor.
  bool isSpectrum() const;

  // Same sensor by the sensor rule and equal labels.
  bool isIdentical(const TRecordQuantity& other) const;
  bool isIdentical(const TRecordGeneric& other) const override;
  // A new quantity read from this one's JSON text, with the same sensor and
  // unit references.
  std::unique_ptr<TRecordQuantity> clone() const;

  std::string asJSONString() const override;
  // Throws json::ReadError on a member of the wrong kind.
  bool readFromJSON(json::Value value) override;

 private:
  TRecordSensor* FSensor = nullptr;
  std::string FLabel;
  std::string FFloatFormat;
  std::string FDescriptor;
  std::string FType;
  float FMinimum = 0;
  float FMaximum = 0;
  float FResolution = 0;
  float FAccuracy = 0;
  TSynchronisationMethod FSynchronisationMethod = TSynchronisationMethod::smInterpolate;
  int decimals_ = -1;
  TRecordUnit* FUnit = nullptr;
};

}  // namespace klio
