// simdjson's internal indexer behind json::StructuralIndex: what the document
// parser relies on, spelled out, so that a library update that changes it
// fails here by name rather than somewhere in the parser.
#include "json/StructuralIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/JsonError.h"

namespace klio::json {
namespace {

struct Indexed {
  std::vector<std::uint32_t> positions;  // with the end bound behind them
};

Indexed indexText(StructuralIndex& ix, const std::string& text) {
  std::string padded = text + std::string(StructuralIndex::kPadding, ' ');
  ix.index(reinterpret_cast<const std::uint8_t*>(padded.data()), static_cast<std::uint32_t>(text.size()));
  Indexed r;
  r.positions.assign(ix.positions(), ix.positions() + ix.count() + 1);
  return r;
}

TEST(StructuralIndex, ListsEveryStructuralCharacterAndScalarStartThenTheEnd) {
  StructuralIndex ix(64);
  struct Case {
    std::string text;
    std::vector<std::uint32_t> positions;
  };
  const Case cases[] = {
      // { " : [ 1 , 2 ] } and the end bound 11
      {R"({"a":[1,2]})", {0, 1, 4, 5, 6, 7, 8, 9, 10, 11}},
      // white space is skipped; a string with an escaped quote is one token
      {R"( [ "x\"y" , true ,null ] )", {1, 3, 10, 12, 17, 18, 23, 25}},
      {"-12.5e3", {0, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(indexText(ix, c.text).positions, c.positions) << c.text;

  // A longer text after a short one: the indexer grows.
  std::string longText = "[";
  for (int i = 0; i < 5000; ++i) longText += "1,";
  longText += "1]";
  const Indexed big = indexText(ix, longText);
  EXPECT_EQ(big.positions.size(), 10003u + 1);
  EXPECT_EQ(big.positions.back(), longText.size());
}

TEST(StructuralIndex, RejectsInvalidUtf8AndUnclosedStrings) {
  StructuralIndex ix(64);
  for (const std::string& bad : {std::string("[\"\xC3\x28\"]"), std::string("[\"open]")}) {
    try {
      indexText(ix, bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON: ", 0), 0u) << e.what();
    }
  }
}

TEST(StructuralIndex, UnescapesAStringUpToItsClosingQuote) {
  StructuralIndex ix(64);
  indexText(ix, "[]");  // the unescaper comes with the indexer
  struct Case {
    std::string escaped;  // the content behind the opening quote, with the closing quote
    const char* plain;    // null: an invalid escape
  };
  const Case cases[] = {
      {R"(a\nb\t\"\\\/c")", "a\nb\t\"\\/c"},
      {R"(\u00e9\ud83d\ude00")", "\xC3\xA9\xF0\x9F\x98\x80"},
      {R"(plain")", "plain"},
      {R"(bad \x")", nullptr},
      {R"(\ud83d")", nullptr},  // a lone high surrogate
  };
  for (const Case& c : cases) {
    const std::string src = c.escaped + std::string(StructuralIndex::kPadding, ' ');
    std::string dst(c.escaped.size() + StructuralIndex::kPadding, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(dst.data());
    const std::uint8_t* end = ix.unescape(reinterpret_cast<const std::uint8_t*>(src.data()), out);
    if (c.plain == nullptr) {
      EXPECT_EQ(end, nullptr) << c.escaped;
    } else {
      ASSERT_NE(end, nullptr) << c.escaped;
      EXPECT_EQ(std::string(dst.data(), static_cast<std::size_t>(end - out)), c.plain) << c.escaped;
    }
  }
}

}  // namespace
}  // namespace klio::json
