/*
 * Writes a unit record as JSON text and reads it back, with all three keys required.
 */
#include "model/TRecordUnit.h"

#include "json/Read.h"
#include "json/Writer.h"

namespace klio {

std::string TRecordUnit::asJSONString() const {
  std::string out = "{";
  appendIdMember(out);
  out += "\"label\":\"";
  json::appendRecordEscaped(out, FLabel);
  out += "\",\"label_ex\":\"";
  json::appendRecordEscaped(out, FLabelEx);
  out += "\"}";
  return out;
}

bool TRecordUnit::readFromJSON(json::Value value) {
  // A missing key throws after the keys before it have already been stored, so a failed read can
  // leave the unit partly changed.
  json::readRequired(value, "id", FId);
  json::readRequired(value, "label", FLabel);
  json::readRequired(value, "label_ex", FLabelEx);
  return true;
}

}  // namespace klio
