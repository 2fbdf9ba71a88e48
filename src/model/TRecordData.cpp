/*
 * Writes one measured value as JSON and reads it back. The value text comes from the quantity's
 * own formatting, so FQuantity must be set before any output call.
 */
#include "model/TRecordData.h"

#include "json/Read.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSet.h"

namespace klio {

std::string TRecordData::valueToJSON() const {
  std::string out;
  appendValueJSON(out);
  return out;
}

void TRecordData::appendValueJSON(std::string& out) const { FQuantity->appendFormattedValue(out, FValue); }

void TRecordData::readValueFromJSON(json::Value value) {
  double v = 0;
  if (json::toDouble(value.find("v"), v)) {
    FValue = v;
    return;
  }
  // v is reset so that the "value" fallback starts from the default 0, whatever the failed
  // conversion left in it.
  v = 0;
  json::readOptional(value, "value", v);
  FValue = v;
}

// With set id 2 and quantity id 5 this writes the id member, then "s":2, then "q":5,"v": and the
// formatted value, inside braces. "s" is left out when there is no set.
void TRecordData::appendJSON(std::string& out) const {
  out += '{';
  appendIdMember(out);
  if (FSet) {
    out += "\"s\":";
    out += std::to_string(FSet->id());
    out += ',';
  }
  out += "\"q\":";
  out += std::to_string(FQuantity->id());
  out += ",\"v\":";
  appendValueJSON(out);
  out += '}';
}

std::string TRecordData::asJSONString() const {
  std::string out;
  appendJSON(out);
  return out;
}

bool TRecordData::readFromJSON(json::Value value) {
  // -1 is kept when "id" is absent.
  FId = -1;
  json::readOptional(value, "id", FId);
  readValueFromJSON(value);
  return true;
}

}  // namespace klio
