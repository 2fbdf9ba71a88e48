/*
 * Describes a measured quantity with its sensor and unit links, range and accuracy, from which
 * setAccuracy derives the decimals and format used to write values. asJSONString and readFromJSON
 * write and read the record's members. clone goes through that text and then copies the links, and
 * identity compares label and sensor.
 */
#include "model/TRecordQuantity.h"

#include <cmath>
#include <limits>

#include "json/Read.h"
#include "json/Writer.h"
#include "model/TRecordSensor.h"
#include "model/TRecordUnit.h"
#include "platform/Format.h"

namespace klio {

void TRecordQuantity::setAccuracy(float a) {
  FAccuracy = a;
  FFloatFormat = "0.00";
  decimals_ = 2;
  // Zero, negative and NaN accuracies keep two decimals.
  if (!(a > 0)) return;
  long double l = std::log(static_cast<long double>(a)) / std::log(10.0L);
  long n = std::lround(l);
  // n is the accuracy's nearest power of ten. lround rounds halves away from zero, so exact halves
  // are turned to even: l = -2.5 gives 2 * lround(-1.25) = -2. Example: 0.05 gives l about -1.30,
  // n -1, one decimal and "0.0"; 5 gives n 1, no decimals and "0.".
  if (std::fabs(l - std::floor(l)) == 0.5L) n = 2 * std::lround(l / 2);  // halves to even
  decimals_ = n < 0 ? static_cast<int>(-n) : 0;
  FFloatFormat = "0.";
  FFloatFormat.append(static_cast<std::size_t>(decimals_), '0');
}

void TRecordQuantity::appendFormattedValue(std::string& out, double value) const {
  if (decimals_ >= 0)
    appendFixed(out, value, decimals_);
  else
    out += formatGeneralRecord(value);
}

bool TRecordQuantity::isSpectrum() const {
  const std::string& cls = FSensor->classID();
  return (cls == "Spectrometer" && FLabel == "Spectrum") || (cls == "Lumvar" && FLabel == "StabSpectrum");
}

bool TRecordQuantity::isIdentical(const TRecordQuantity& other) const {
  if (FLabel != other.FLabel) return false;
  // Two quantities without sensors match on the label alone; a quantity with a sensor never
  // matches one without.
  if (FSensor == nullptr || other.FSensor == nullptr) return FSensor == other.FSensor;
  return FSensor->isIdentical(*other.FSensor);
}

bool TRecordQuantity::isIdentical(const TRecordGeneric& other) const {
  // Comparing through a base reference still uses the quantity rule when the other record is a
  // quantity.
  if (auto* q = dynamic_cast<const TRecordQuantity*>(&other)) return isIdentical(*q);
  return TRecordGeneric::isIdentical(other);
}

std::unique_ptr<TRecordQuantity> TRecordQuantity::clone() const {
  auto q = std::make_unique<TRecordQuantity>();
  auto doc = asJSONValue();
  if (doc) q->readFromJSON(doc->root());
  // The text holds only ids, so the links are copied directly. They are set even when the text
  // fails to parse.
  q->FSensor = FSensor;
  q->FUnit = FUnit;
  return q;
}

namespace {
void appendFloat(std::string& out, float f) { out += formatGeneralRecord(static_cast<double>(f)); }
}  // namespace

std::string TRecordQuantity::asJSONString() const {
  std::string out = "{";
  appendIdMember(out);
  out += "\"measureLabel\":\"";
  json::appendRecordEscaped(out, FLabel);
  out += "\",\"measureDescriptor\":\"";
  json::appendRecordEscaped(out, FDescriptor);
  out += "\",";
  if (FSensor) {
    out += "\"sensor_id\":";
    out += std::to_string(FSensor->id());
    out += ',';
  }
  if (FUnit) {
    out += "\"unit_id\":";
    out += std::to_string(FUnit->id());
    out += ',';
  }
  out += "\"measureType\":\"";
  json::appendRecordEscaped(out, FType);
  out += "\",\"measureLow\":";
  appendFloat(out, FMinimum);
  out += ",\"measureHigh\":";
  appendFloat(out, FMaximum);
  out += ",\"measureResolution\":";
  appendFloat(out, FResolution);
  out += ",\"measureAccuracy\":";
  appendFloat(out, FAccuracy);
  out += ",\"synchronisation_method\":";
  out += std::to_string(static_cast<unsigned>(FSynchronisationMethod));
  out += '}';
  return out;
}

bool TRecordQuantity::readFromJSON(json::Value value) {
  FId = -1;
  FLabel = "Unknown";
  FDescriptor.clear();
  FType = "number";
  // Defaults come first, so a member absent from the JSON leaves its default, not the previous
  // value.
  FMinimum = std::numeric_limits<float>::lowest();
  FMaximum = std::numeric_limits<float>::max();
  FResolution = 1e-7f;
  float accuracy = 0.01f;
  std::uint32_t method = 0;
  json::readOptional(value, "id", FId);
  json::readOptional(value, "measureLabel", FLabel);
  json::readOptional(value, "measureDescriptor", FDescriptor);
  json::readOptional(value, "measureType", FType);
  json::readOptional(value, "measureLow", FMinimum);
  json::readOptional(value, "measureHigh", FMaximum);
  json::readOptional(value, "measureResolution", FResolution);
  json::readOptional(value, "measureAccuracy", accuracy);
  // Routed through setAccuracy so that the decimals and format follow the value read.
  setAccuracy(accuracy);
  json::readOptional(value, "synchronisation_method", method);
  // Only the low byte is kept: 257 becomes 1.
  FSynchronisationMethod = static_cast<TSynchronisationMethod>(method & 0xFF);
  return true;
}

}  // namespace klio
