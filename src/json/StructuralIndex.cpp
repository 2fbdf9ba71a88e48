/*
 * Runs only two parts of simdjson's internal parser: stage 1, which validates UTF-8, finds the
 * strings and lists structural offsets, and the string unescaper. The indexer object is created on
 * the first index() call and reused by later calls, which grow its capacity only when a longer
 * text arrives. count() and positions() expose what the latest index() produced. The
 * static_asserts fix at compile time the exact member types and signatures this code calls.
 */
#include "json/StructuralIndex.h"

#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "json/JsonError.h"

namespace klio::json {

namespace {

using Indexer = simdjson::internal::dom_parser_implementation;

// What this file relies on. A simdjson update that changes any of it stops
// the build here instead of misbehaving at run time.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "simdjson's internal indexer was checked with simdjson 3; review StructuralIndex.cpp");
// The caller guarantees kPadding bytes behind each text, so this keeps simdjson's reads past the
// end inside that promised tail.
static_assert(StructuralIndex::kPadding >= simdjson::SIMDJSON_PADDING, "simdjson needs more padding");
static_assert(std::is_same_v<decltype(std::declval<Indexer&>().n_structural_indexes), std::uint32_t>,
              "simdjson changed the count of structural indexes");
static_assert(std::is_same_v<decltype(std::declval<Indexer&>().structural_indexes), std::unique_ptr<std::uint32_t[]>>,
              "simdjson changed the list of structural indexes");
static_assert(std::is_same_v<decltype(std::declval<Indexer&>().stage1(std::declval<const std::uint8_t*>(),
                                                                      std::size_t{}, simdjson::stage1_mode::regular)),
                             simdjson::error_code>,
              "simdjson changed stage1");
static_assert(std::is_same_v<decltype(std::declval<const Indexer&>().parse_string(std::declval<const std::uint8_t*>(),
                                                                                  std::declval<std::uint8_t*>())),
                             std::uint8_t*>,
              "simdjson changed parse_string");
static_assert(std::is_same_v<decltype(std::declval<const Indexer&>().capacity()), std::size_t>,
              "simdjson changed capacity");
static_assert(std::is_same_v<decltype(std::declval<Indexer&>().set_capacity(std::size_t{})), simdjson::error_code>,
              "simdjson changed set_capacity");
static_assert(std::is_same_v<decltype(simdjson::get_active_implementation()->create_dom_parser_implementation(
                                 std::size_t{}, std::size_t{}, std::declval<std::unique_ptr<Indexer>&>())),
                             simdjson::error_code>,
              "simdjson changed create_dom_parser_implementation");

// Every simdjson failure, including one from creating or resizing the indexer, reaches callers as
// ParseError carrying simdjson's message.
void check(simdjson::error_code e) {
  if (e != simdjson::SUCCESS) throw ParseError(std::string("Invalid JSON: ") + simdjson::error_message(e));
}

}  // namespace

StructuralIndex::StructuralIndex(std::size_t maxDepth) : maxDepth_(maxDepth) {}

StructuralIndex::~StructuralIndex() = default;

// Example: a first 100-byte text creates an indexer of capacity 4096; a later 5000-byte text grows
// it to max(5000, 2 * 4096) = 8192, and texts up to 8192 bytes then reuse it as it is.
void StructuralIndex::index(const std::uint8_t* text, std::uint32_t length) {
  // Grow in steps so that slowly lengthening lines do not reallocate each
  // time; at least one page's worth to begin with.
  const std::size_t want = std::max<std::size_t>(length, 4096);
  if (!indexer_) {
    check(simdjson::get_active_implementation()->create_dom_parser_implementation(want, maxDepth_, indexer_));
  } else if (indexer_->capacity() < length) {
    check(indexer_->set_capacity(std::max<std::size_t>(want, 2 * indexer_->capacity())));
  }
  // Regular mode treats the text as one whole document; on success n_structural_indexes and
  // structural_indexes describe this text until the next call.
  check(indexer_->stage1(text, length, simdjson::stage1_mode::regular));
}

// Before the first index() there is no indexer, so the count is 0 and positions() is null.
std::uint32_t StructuralIndex::count() const { return indexer_ ? indexer_->n_structural_indexes : 0; }

const std::uint32_t* StructuralIndex::positions() const {
  return indexer_ ? indexer_->structural_indexes.get() : nullptr;
}

// indexer_ is dereferenced without a check, so index() must have run at least once before this is
// called.
std::uint8_t* StructuralIndex::unescape(const std::uint8_t* src, std::uint8_t* dst) const {
  return indexer_->parse_string(src, dst);
}

}  // namespace klio::json
