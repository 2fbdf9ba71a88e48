/*
 * Serializes a set record to JSON text and reads it back, and compares two sets field by field.
 * clone goes through that text, so only what asJSONString writes and readFromJSON reads reaches
 * the copy.
 */
#include "model/TRecordSet.h"

#include "json/Read.h"
#include "json/Writer.h"

namespace klio {

bool TRecordSet::isIdentical(const TRecordSet& o) const {
  // The id, the parent and the script take no part in this comparison, so two sets that differ
  // only there count as identical.
  return FLabel == o.FLabel && FDescription == o.FDescription && FRaw == o.FRaw && FSynchronized == o.FSynchronized &&
         FProcessed == o.FProcessed;
}

bool TRecordSet::isIdentical(const TRecordGeneric& other) const {
  if (auto* s = dynamic_cast<const TRecordSet*>(&other)) return isIdentical(*s);
  return TRecordGeneric::isIdentical(other);
}

std::unique_ptr<TRecordSet> TRecordSet::clone() const {
  auto s = std::make_unique<TRecordSet>();
  auto doc = asJSONValue();
  // The parent is written as its id, but readFromJSON never reads "parent", so the clone has none.
  // When asJSONValue yields nothing, the clone keeps the constructor's state, with id 0.
  if (doc) s->readFromJSON(doc->root());
  return s;
}

std::string TRecordSet::asJSONString() const {
  std::string out = "{";
  appendIdMember(out);
  // The parent's id is written only when a parent is set; otherwise the key is left out.
  if (FParent) {
    out += "\"parent\":";
    out += std::to_string(FParent->id());
    out += ',';
  }
  out += "\"label\":\"";
  json::appendRecordEscaped(out, FLabel);
  out += "\",\"description\":\"";
  json::appendRecordEscaped(out, FDescription);
  out += "\",\"raw\":";
  out += FRaw ? "true" : "false";
  out += ",\"synchronized\":";
  out += FSynchronized ? "true" : "false";
  out += ",\"processed\":";
  out += FProcessed ? "true" : "false";
  out += ",\"script\":\"";
  json::appendRecordEscaped(out, FScript);
  out += "\"}";
  return out;
}

bool TRecordSet::readFromJSON(json::Value value) {
  // Every field is reset before reading, so a key absent from value never keeps an earlier value.
  // Raw starts true here, while a newly constructed set starts false. FParent is left as it is.
  FId = -1;
  FLabel.clear();
  FDescription.clear();
  FRaw = true;
  FSynchronized = false;
  FProcessed = false;
  FScript.clear();
  json::readOptional(value, "id", FId);
  json::readOptional(value, "label", FLabel);
  json::readOptional(value, "description", FDescription);
  json::readOptional(value, "raw", FRaw);
  json::readOptional(value, "synchronized", FSynchronized);
  json::readOptional(value, "processed", FProcessed);
  json::readOptional(value, "script", FScript);
  return true;
}

}  // namespace klio
