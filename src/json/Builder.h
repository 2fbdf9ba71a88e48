#pragma once

// Builds a Document programmatically, in document order:
//
//   Document doc;
//   Builder b(doc);                  // clears doc
//   b.beginObject();
//   b.key("Gain").string("34.5000");
//   b.key("Channels").number("512");
//   b.key("list").beginArray().number("1").null().endArray();
//   b.endObject();
//
// Inside an object every value must be preceded by key(); at top level exactly
// one value may be written. Misuse throws klio::Error. Number texts are taken
// as given and must be valid JSON numbers (checked; ParseError otherwise).

#include <cstdint>
#include <string_view>
#include <vector>

#include "json/Document.h"

namespace klio::json {

class Builder {
 public:
  // Starts a new document in `doc` (cleared, capacity kept).
  explicit Builder(Document& doc);

  Builder& beginObject();
  Builder& endObject();
  Builder& beginArray();
  Builder& endArray();
  // Name of the next member of the current object.
  Builder& key(std::string_view name);
  Builder& null();
  Builder& boolean(bool b);
  // A number given by its JSON text ("12", "-0.5", "1e-07").
  Builder& number(std::string_view text);
  Builder& number(long long v);
  Builder& string(std::string_view utf8);
  // A deep copy of an existing value (of any document, also this one's
  // finished parts are not allowed: pass values of other documents).
  Builder& value(Value v);

  // True when exactly one complete top-level value has been written.
  bool complete() const;

 private:
  void beforeValue();
  std::uint32_t addNode(Kind kind);
  void copySubtree(Value v);
  Document& doc_;
  std::vector<std::uint32_t> open_;  // indices of the open containers
  bool haveKey_ = false;
  std::uint32_t keyOff_ = 0, keyLen_ = 0;
};

// True when `text` is a valid JSON number.
bool isValidNumberText(std::string_view text);

}  // namespace klio::json
