/*
 * Base record behaviour: an empty JSON text, identity by equal JSON text, a reparse of that text
 * and the optional id member.
 */
#include "model/TRecordGeneric.h"

#include <charconv>

namespace klio {

std::string TRecordGeneric::asJSONString() const { return std::string(); }

bool TRecordGeneric::isIdentical(const TRecordGeneric& other) const { return other.asJSONString() == asJSONString(); }

bool TRecordGeneric::readFromJSON(json::Value) { return true; }

std::unique_ptr<json::Document> TRecordGeneric::asJSONValue() const {
  auto doc = std::make_unique<json::Document>();
  if (!doc->tryParse(asJSONString())) return nullptr;
  return doc;
}

void TRecordGeneric::appendIdMember(std::string& out) const {
  if (FId < 0) return;
  // 16 bytes hold any int32 in decimal, which takes at most 11 characters with the sign.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, FId);
  out += "\"id\":";
  out.append(buf, r.ptr);
  out += ',';
}

}  // namespace klio
