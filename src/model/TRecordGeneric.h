#pragma once

// The base of every record of a project: an identifier (-1 = none), the
// record's compact JSON text and reading from a parsed JSON object.

#include <cstdint>
#include <memory>
#include <string>

#include "json/Document.h"

namespace klio {

class TRecordGeneric {
 public:
  TRecordGeneric() = default;
  virtual ~TRecordGeneric() = default;

  std::int32_t id() const { return FId; }
  void setId(std::int32_t id) { FId = id; }

  // The record as compact JSON text; the base writes nothing.
  virtual std::string asJSONString() const;
  // True when both records write the same JSON text.
  virtual bool isIdentical(const TRecordGeneric& other) const;
  // Fills the record from a JSON object; the base does nothing and answers
  // true. Records throw json::ReadError (a klio::Error) on a missing required
  // member or a member of the wrong kind.
  virtual bool readFromJSON(json::Value value);

  // asJSONString() parsed; null when the text does not parse.
  std::unique_ptr<json::Document> asJSONValue() const;

 protected:
  TRecordGeneric(const TRecordGeneric&) = default;
  TRecordGeneric& operator=(const TRecordGeneric&) = default;
  // Appends `"id":<FId>,` when FId >= 0.
  void appendIdMember(std::string& out) const;

  std::int32_t FId = -1;
};

// create + readFromJSON; the read's exception propagates (no record then).
template <class T>
std::unique_ptr<T> createRecordFromJSON(json::Value value) {
  auto record = std::make_unique<T>();
  record->readFromJSON(value);
  return record;
}

}  // namespace klio
