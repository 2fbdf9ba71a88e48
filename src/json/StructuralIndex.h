#pragma once

// The one place that uses simdjson's internal interface: its stage 1, the
// structural indexer with the best SIMD kernel of this processor, and its
// string unescaper, through simdjson::internal::dom_parser_implementation.
// That class is not part of simdjson's public interface, so a library update
// may change it; StructuralIndex.cpp checks at compile time the members used
// here, and StructuralIndexTest checks their behaviour. Nothing else in the
// tree names simdjson's internals.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace simdjson::internal {
class dom_parser_implementation;
}

namespace klio::json {

class StructuralIndex {
 public:
  // Bytes behind a text that the indexer and the unescaper may read (and the
  // unescaper may write behind its result).
  static constexpr std::size_t kPadding = 64;

  // maxDepth: the deepest nesting the indexer is prepared for.
  explicit StructuralIndex(std::size_t maxDepth);
  ~StructuralIndex();
  StructuralIndex(const StructuralIndex&) = delete;
  StructuralIndex& operator=(const StructuralIndex&) = delete;

  // Indexes `length` bytes at `text`, which must be followed by kPadding
  // readable bytes. Validates the UTF-8 and finds the strings; throws
  // json::ParseError ("Invalid JSON: " + simdjson's message) otherwise.
  // Afterwards positions() lists, in order, the offset of every structural
  // character and of every scalar's first byte, followed by `length`.
  void index(const std::uint8_t* text, std::uint32_t length);
  std::uint32_t count() const;
  const std::uint32_t* positions() const;

  // Unescapes the string content beginning at `src` (behind its opening
  // quote) up to its closing quote into `dst`; answers the end of the
  // result, or null for an invalid escape.
  std::uint8_t* unescape(const std::uint8_t* src, std::uint8_t* dst) const;

 private:
  std::size_t maxDepth_;
  std::unique_ptr<simdjson::internal::dom_parser_implementation> indexer_;
};

}  // namespace klio::json
