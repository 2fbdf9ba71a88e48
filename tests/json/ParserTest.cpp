// The document parser against simdjson's own validating parser, and the
// boundaries of its fast paths (numbers, strings without escapes, runs of
// numbers in arrays, the recorded values of small integers).

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "json/Document.h"
#include "json/Read.h"
#include "json/Writer.h"

using namespace klio::json;

namespace {

enum class Verdict { Accepts, Rejects, NumberOutOfRange };

// simdjson converts numbers while it parses and so also rejects well-formed
// numbers beyond the double range; the document keeps number texts and
// accepts them. Such verdicts are told apart.
Verdict simdjsonVerdict(simdjson::dom::parser& parser, const std::string& text) {
  simdjson::padded_string padded(text);
  simdjson::dom::element e;
  const simdjson::error_code error = parser.parse(padded).get(e);
  if (error == simdjson::SUCCESS) return Verdict::Accepts;
  if (error == simdjson::NUMBER_ERROR) return Verdict::NumberOutOfRange;
  return Verdict::Rejects;
}

}  // namespace

// Random edits of small documents: every text is accepted exactly when
// simdjson's DOM parser (which validates the whole text) accepts it.
TEST(JsonParser, AcceptsExactlyWhatSimdjsonAccepts) {
  const std::string seeds[] = {
      R"([{"eID":"SPECTRO_1","vT":1577836800123,"v":{"Livetime":0.99871,"Total":10234,"Spectrum":[0,12,-3,7]}}])",
      R"({"a":[true,false,null],"b":{"c":"x\"y\\z\u00e9"},"d":-0.5e-3,"e":[],"f":{}})",
      R"( [ 1 , 2.0 , -0 , 3E+2 , "s" , [ [ ] ] ] )",
      R"("just a string")",
      R"(-12.5e7)",
      R"([[[{"k":[1,2,{"z":null}]}]]])",
  };
  const char alphabet[] = "[]{}:,\" \t\n\\-+.0123456789eEtrufalsn\x01\xC3\xA9x";
  std::mt19937 rng(20240611);
  simdjson::dom::parser reference;
  Document d;
  int accepted = 0, rejected = 0;
  for (const std::string& seed : seeds) {
    ASSERT_TRUE(d.tryParse(seed)) << seed;
    for (int round = 0; round < 600; ++round) {
      std::string text = seed;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t pos = rng() % text.size();
        const char c = alphabet[rng() % (sizeof(alphabet) - 1)];
        switch (rng() % 3) {
          case 0:
            text.erase(pos, 1);
            break;
          case 1:
            text.insert(pos, 1, c);
            break;
          default:
            text[pos] = c;
            break;
        }
      }
      const bool ours = d.tryParse(text);
      const Verdict verdict = simdjsonVerdict(reference, text);
      if (verdict != Verdict::NumberOutOfRange) {
        EXPECT_EQ(ours, verdict == Verdict::Accepts) << text;
      }
      EXPECT_EQ(d.empty(), !ours) << text;
      (ours ? accepted : rejected)++;
    }
  }
  // Both outcomes are exercised in quantity.
  EXPECT_GT(accepted, 200);
  EXPECT_GT(rejected, 1000);
}

TEST(JsonParser, GrammarEdgeCases) {
  const char* good[] = {
      "0",
      "-0",
      "0.0",
      "-0.0e0",
      "1e5",
      "1E+5",
      "1e-5",
      "-1.5E-3",
      "123456789012345678901234567890",
      " \t\r\n[ 1 ,\n2\t]\r\n",
      "[[],{},[[]],{\"\":{}}]",
      "{\"a\":1,\"a\":2}",
      "\"\"",
      "[\"\"]",
      "[true,false,null]",
  };
  const char* bad[] = {
      "[-01]",
      "[00]",
      "[1e+]",
      "[1.e5]",
      "[0x1]",
      "[1,,2]",
      "[,1]",
      "{\"a\":}",
      "{,}",
      "{\"a\"}",
      "{\"a\":1",
      "[\"a\" \"b\"]",
      "[tru]",
      "[truee]",
      "[true false]",
      "[nul]",
      "{\"a\":1 \"b\":2}",
      "{1:2}",
      "[\f1]",
      "[1]x",
      "[1,]",
      "{\"a\":1,}",
      "[1\"a\"]",
      "[\"a\"1]",
      "[-]",
      "[--1]",
      "[1e5.0]",
      "[.0]",
      "[Infinity]",
      "{\"a\" : 1 ,}",
      "[1]\n[2]",
      "]",
  };
  Document d;
  for (const char* text : good) EXPECT_TRUE(d.tryParse(text)) << text;
  for (const char* text : bad) EXPECT_FALSE(d.tryParse(text)) << text;
}

TEST(JsonParser, StringsWithAndWithoutEscapes) {
  // Names and strings without escapes are views into the input copy; with
  // escapes they are unescaped behind it. Long strings cross the block size
  // of the vector unescaper.
  const std::string longPlain(200, 'p');
  std::string longEscaped(130, 'q');
  longEscaped += "\\n\\u00e9";
  longEscaped += std::string(70, 'r');
  longEscaped += "\\\"";
  const std::string text = "{\"plain\":\"abc\",\"esc\\u0061ped\":\"" + longEscaped + "\",\"long\":\"" + longPlain +
                           "\" , \"k\\\\\" : [\"\\\\\",\"x\\/y\",\"\"]}";
  Document d;
  d.parse(text);
  Value root = d.root();
  std::vector<std::string> names;
  for (Value m : root.members()) names.emplace_back(m.name());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", "escaped", "long", "k\\"}));
  EXPECT_EQ(root.find("plain").stringValue(), "abc");
  EXPECT_EQ(root.find("escaped").stringValue(), std::string(130, 'q') + "\n\xC3\xA9" + std::string(70, 'r') + "\"");
  EXPECT_EQ(root.find("long").stringValue(), longPlain);
  Value list = root.find("k\\");
  EXPECT_EQ(list.at(0).stringValue(), "\\");
  EXPECT_EQ(list.at(1).stringValue(), "x/y");
  EXPECT_EQ(list.at(2).stringValue(), "");
  // Invalid escapes and lone surrogates are rejected.
  for (const char* bad : {R"(["\q"])", R"(["\u12"])", R"(["\ud800"])", R"(["\udc00"])", R"(["\ud800\u0041"])"})
    EXPECT_FALSE(d.tryParse(bad)) << bad;
}

TEST(JsonParser, ReusedDocumentGrowsAndShrinks) {
  Document d;
  d.parse("[1]");
  std::string big = "[";
  for (int i = 0; i < 40000; ++i) big += (i ? ",\"s" : "\"s") + std::to_string(i) + "\\t\"";
  big += "]";
  d.parse(big);
  EXPECT_EQ(d.root().size(), 40000u);
  EXPECT_EQ(d.root().at(39999).stringValue(), "s39999\t");
  d.parse(R"({"a":[2]})");
  EXPECT_EQ(toCompact(d.root()), R"({"a":[2]})");
  EXPECT_FALSE(d.tryParse(big.substr(0, big.size() - 1)));
  d.parse("7");
  EXPECT_EQ(d.root().numberText(), "7");
}

// readFloatArray gives, element for element, what toFloatViaDouble gives:
// the parser's recorded small integers, the plain-integer path and the
// general conversion all meet at their boundaries.
TEST(JsonParser, FloatArrayFastPathsMatchTheGeneralConversion) {
  const char* texts[] = {
      "0",
      "-0",
      "7",
      "99999",
      "100000",
      "999999999",
      "1000000000",
      "-999999999",
      "16777216",
      "16777217",
      "16777219",
      "2147483647",
      "4294967295",
      "4294967296",
      "123456789012345678",
      "1234567890123456789",
      "-123456789012345678",
      "99999999999999999999",
      "0.0",
      "-0.0",
      "1e2",
      "1E0",
      "2.5",
      "0.1",
      "3.4028235e38",
      "-1e-50",
  };
  std::string text = "[";
  for (const char* t : texts) text += std::string(text.size() > 1 ? "," : "") + t;
  text += "]";
  Document d = Document::fromText(text);
  const std::size_t n = sizeof(texts) / sizeof(texts[0]);
  ASSERT_EQ(d.root().size(), n);
  std::vector<float> out(n);
  readFloatArray(d.root(), out.data());
  std::size_t i = 0;
  for (Value e : d.root().elements()) {
    float expect = 0;
    ASSERT_TRUE(toFloatViaDouble(e, expect)) << texts[i];
    EXPECT_EQ(std::memcmp(&out[i], &expect, sizeof(float)), 0) << texts[i] << ": " << out[i] << " vs " << expect;
    ++i;
  }
  EXPECT_TRUE(std::signbit(out[1]));  // "-0"

  // A number beyond the float range fails the whole read.
  d.parse("[1,1e39]");
  EXPECT_THROW(readFloatArray(d.root(), out.data()), ReadError);
  d.parse("[1,[2]]");
  EXPECT_THROW(readFloatArray(d.root(), out.data()), ReadError);
  // Builder-made numbers carry no recorded value and take the text path.
  Document copy = Document::fromText("[12,-3,4.5]").root().copy();
  readFloatArray(copy.root(), out.data());
  EXPECT_EQ(out[0], 12.0f);
  EXPECT_EQ(out[1], -3.0f);
  EXPECT_EQ(out[2], 4.5f);
}

TEST(JsonParser, LongArraysOfCounts) {
  for (std::size_t count : {65535u, 65536u}) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) text += i % 7 ? "," : " ,\n ";
      text += std::to_string(i % 100000);
    }
    text += "]";
    Document d = Document::fromText(text);
    ASSERT_EQ(d.root().size(), count);
    std::vector<float> out(count);
    readFloatArray(d.root(), out.data());
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], static_cast<float>(i % 100000)) << i;
  }
}
