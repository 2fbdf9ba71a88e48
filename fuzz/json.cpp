// The JSON document against simdjson's own parse of the same text: both must
// accept or both reject (simdjson limited to our nesting depth; numbers that
// simdjson refuses for their range are not compared). An accepted
// document written compactly parses again to the same compact text.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "json/Document.h"
#include "json/Writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static klio::json::Document doc;
  const bool ours = doc.tryParse(text);

  static simdjson::dom::parser parser = [] {
    simdjson::dom::parser p;
    klio::fuzz::require(p.allocate(std::size_t{1} << 20, klio::json::Document::kMaxDepth) == simdjson::SUCCESS,
                        "simdjson parser allocated");
    return p;
  }();
  const simdjson::padded_string padded(text);
  simdjson::dom::element element;
  const simdjson::error_code theirs = parser.parse(padded).get(element);
  // A number simdjson cannot hold as a 64-bit value is its verdict on range,
  // not on syntax; we keep number texts as written.
  if (theirs == simdjson::CAPACITY || theirs == simdjson::NUMBER_ERROR) return 0;
  klio::fuzz::require(ours == (theirs == simdjson::SUCCESS), "accept/reject agrees with simdjson");

  if (ours) {
    const std::string compact = klio::json::toCompact(doc.root());
    static klio::json::Document again;
    klio::fuzz::require(again.tryParse(compact), "compact text parses again");
    klio::fuzz::require(klio::json::toCompact(again.root()) == compact, "compact text is stable");
  }
  return 0;
}
