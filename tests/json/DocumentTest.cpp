#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/Builder.h"
#include "json/Document.h"
#include "json/Read.h"
#include "json/Writer.h"

using namespace klio::json;

TEST(JsonDocument, KeepsMemberOrderDuplicatesAndNumberText) {
  Document d = Document::fromText(R"( {"b":1.50,"a":-0,"b":1e-07,"c":[1, 2.0 ,3E+2]} )");
  Value root = d.root();
  ASSERT_TRUE(root.isObject());
  std::vector<std::string> names, texts;
  for (Value m : root.members()) {
    names.emplace_back(m.name());
    if (m.isNumber()) texts.emplace_back(m.numberText());
  }
  // Number texts are kept exactly, so 1.50 keeps its trailing zero and -0 its sign.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b", "c"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"1.50", "-0", "1e-07"}));
  EXPECT_EQ(root.find("b").numberText(), "1.50");       // first duplicate
  EXPECT_EQ(root.findLast("b").numberText(), "1e-07");  // last duplicate
  // A missing name gives a value whose exists() is false, not an exception.
  EXPECT_FALSE(root.find("zz").exists());
  EXPECT_EQ(root.find("c").size(), 3u);
  EXPECT_EQ(root.find("c").at(2).numberText(), "3E+2");
  EXPECT_EQ(toCompact(root), R"({"b":1.50,"a":-0,"b":1e-07,"c":[1,2.0,3E+2]})");
}

// Each text breaks the grammar: empty or blank input, truncation, missing or extra separators,
// leading zeros, bare dots and exponents, a second root, bad escapes, a byte that is not UTF-8,
// NaN and a leading plus.
TEST(JsonDocument, RejectsInvalidText) {
  const char* bad[] = {
      "",        "   ",       "{",     "[1,]", "[1 2]",      "{\"a\" 1}", "[01]",  "[1.]",
      "[-]",     "[.5]",      "[1e]",  "tru",  "nul",        "[1] 2",     "{} {}", "1 2",
      "\"a\" x", "[\"\\x\"]", "[\"a]", "[1]]", "{\"a\":1,}", "\"\xff\"",  "[NaN]", "[+1]",
  };
  Document d;
  for (const char* text : bad) {
    EXPECT_THROW(d.parse(text), ParseError) << text;
    // After a failure the document is empty, and tryParse reports the same failure as false
    // instead of throwing.
    EXPECT_TRUE(d.empty()) << text;
    EXPECT_FALSE(d.tryParse(text)) << text;
  }
}

TEST(JsonDocument, ParsesScalarRootsAndEscapes) {
  struct Case {
    const char* text;
    Kind kind;
    std::string compact;
  } cases[] = {
      {" 12.5 ", Kind::Number, "12.5"},
      {"true", Kind::Bool, "true"},
      {"null", Kind::Null, "null"},
      {R"("a\"b\\c\/d\u00e9\ud83d\ude00\n")", Kind::String, R"("a\"b\\c\/d\u00E9\uD83D\uDE00\n")"},
      {"[]", Kind::Array, "[]"},
      {"{}", Kind::Object, "{}"},
  };
  // One document is reused, and each parse replaces the root. Escapes are written back with
  // upper-case hex, and a surrogate pair stays a pair.
  Document d;
  for (const Case& c : cases) {
    d.parse(c.text);
    EXPECT_EQ(d.root().kind(), c.kind) << c.text;
    EXPECT_EQ(toCompact(d.root()), c.compact) << c.text;
  }
  d.parse(R"(["\u00e9\ud83d\ude00"])");
  EXPECT_EQ(d.root().at(0).stringValue(), "\xC3\xA9\xF0\x9F\x98\x80");
}

// kMaxDepth levels parse, one more is rejected, and 100000 open brackets fail with ParseError
// rather than nesting without bound.
TEST(JsonDocument, BoundsNestingDepth) {
  std::string ok(Document::kMaxDepth, '[');
  ok += std::string(Document::kMaxDepth, ']');
  Document d;
  EXPECT_NO_THROW(d.parse(ok));
  std::string deep(Document::kMaxDepth + 1, '[');
  deep += std::string(Document::kMaxDepth + 1, ']');
  EXPECT_THROW(d.parse(deep), ParseError);
  std::string hostile(100000, '[');
  EXPECT_THROW(d.parse(hostile), ParseError);
}

TEST(JsonDocument, ReuseAndCopySurviveTheSource) {
  Document d = Document::fromText(R"({"cfg":{"Gain":"34.5000","Channels":512,"Path":"/x"},"n":1})");
  // copy gives an independent document, so parsing d again does not change it, and the copied root
  // carries no member name.
  Document copy = d.root().find("cfg").copy();
  d.parse("[1,2,3]");
  EXPECT_EQ(toCompact(copy.root()), R"({"Gain":"34.5000","Channels":512,"Path":"\/x"})");
  EXPECT_EQ(copy.root().name(), "");
  Document assigned;
  assigned = copy;
  EXPECT_EQ(toCompact(assigned.root()), toCompact(copy.root()));
  EXPECT_EQ(toCompact(d.root()), "[1,2,3]");
}

TEST(JsonWriter, CompactEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", R"("q\"b\\s\/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001F\x7f\""},
      {std::string("\0", 1), R"("\u0000")"},
      {"\xC3\xA9", R"("\u00E9")"},
      {"\xE2\x82\xAC", R"("\u20AC")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendQuotedString(out, c.in);
    EXPECT_EQ(out, c.out);
    Document d = Document::fromText(out);  // and it parses back
    EXPECT_EQ(d.root().stringValue(), c.in);
  }
}

TEST(JsonWriter, RecordEscapingParsesBack) {
  std::string text = "a\"b\\c/\xC3\xA9\n\t\x01";
  // recordEscaped escapes quotes, backslashes and controls but leaves the slash and UTF-8 bytes as
  // they are; wrapped in quotes, it parses back to the original.
  EXPECT_EQ(recordEscaped(text), "a\\\"b\\\\c/\xC3\xA9\\n\\t\\u0001");
  Document d = Document::fromText("\"" + recordEscaped(text) + "\"");
  EXPECT_EQ(d.root().stringValue(), text);
}

TEST(JsonWriter, PrettyIndentsByFour) {
  // Empty objects and arrays stay on one line as {} and [].
  Document d = Document::fromText(R"({"a":1,"b":[true,null],"c":{},"d":[]})");
  EXPECT_EQ(toPretty(d.root()),
            "{\n"
            "    \"a\": 1,\n"
            "    \"b\": [\n"
            "        true,\n"
            "        null\n"
            "    ],\n"
            "    \"c\": {},\n"
            "    \"d\": []\n"
            "}");
}

TEST(JsonBuilder, BuildsAndRejectsMisuse) {
  Document d;
  Builder b(d);
  b.beginObject();
  // key returns the builder, so the value call follows in the same chain; value copies a whole
  // subtree from another document.
  b.key("s").string("x/y");
  b.key("n").number("1e-07");
  b.key("i").number(-3LL);
  b.key("a").beginArray().boolean(false).null().endArray();
  Document other = Document::fromText(R"({"k":[1,{"z":2}]})");
  b.key("copy").value(other.root());
  b.endObject();
  EXPECT_TRUE(b.complete());
  EXPECT_EQ(toCompact(d.root()), R"({"s":"x\/y","n":1e-07,"i":-3,"a":[false,null],"copy":{"k":[1,{"z":2}]}})");
  EXPECT_EQ(d.root().find("copy").find("k").at(1).find("z").numberText(), "2");

  Document e;
  Builder b2(e);
  b2.beginObject();
  EXPECT_THROW(b2.number("1"), klio::Error);  // member without a name
  EXPECT_THROW(b2.endArray(), klio::Error);
  b2.key("x");
  // Number texts are checked against the JSON grammar, so "01" fails as a parse error, not as
  // misuse.
  EXPECT_THROW(b2.number("01"), ParseError);
  // A key while the previous key still waits for its value is rejected.
  EXPECT_THROW(b2.key("y"), klio::Error);
  b2.number("1").endObject();
  EXPECT_THROW(b2.null(), klio::Error);  // second top-level value
}

TEST(JsonRead, TypedReadsTellAbsentFromWrongKind) {
  Document d = Document::fromText(
      R"({"i":-12,"big":4294967296,"f":1.5,"e":1e3,"s":"7","t":true,"n":null,"o":{},"u":3,"neg":-1,
          "acc":0.1,"tiny":1e-50,"huge":1e39,"vT":1577836800123})");
  // Integer reads accept only in-range integer texts: 4294967296 is too big for int32, and 1.5 and
  // 1e3 are not plain integers.
  Value o = d.root();
  std::int32_t i = 99;
  EXPECT_EQ(read(o, "i", i), ReadStatus::Ok);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(read(o, "missing", i), ReadStatus::Absent);
  EXPECT_EQ(read(o, "big", i), ReadStatus::WrongKind);
  EXPECT_EQ(read(o, "f", i), ReadStatus::WrongKind);
  EXPECT_EQ(read(o, "e", i), ReadStatus::WrongKind);
  EXPECT_EQ(read(o, "s", i), ReadStatus::WrongKind);  // text never converts to a number
  // On any status other than Ok the target keeps its earlier value.
  EXPECT_EQ(i, -12);
  std::int64_t l = 0;
  EXPECT_EQ(read(o, "vT", l), ReadStatus::Ok);
  EXPECT_EQ(l, 1577836800123);
  std::uint32_t u = 0;
  EXPECT_EQ(read(o, "u", u), ReadStatus::Ok);
  EXPECT_EQ(u, 3u);
  // A negative number does not fit an unsigned target.
  EXPECT_EQ(read(o, "neg", u), ReadStatus::WrongKind);
  float f = 0;
  EXPECT_EQ(read(o, "acc", f), ReadStatus::Ok);
  EXPECT_EQ(f, 0.1f);
  // 1e-50 underflows to 0 and counts as Ok, while 1e39 is beyond float and is WrongKind, though it
  // fits a double.
  EXPECT_EQ(read(o, "tiny", f), ReadStatus::Ok);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(read(o, "huge", f), ReadStatus::WrongKind);
  double x = 0;
  EXPECT_EQ(read(o, "huge", x), ReadStatus::Ok);
  EXPECT_EQ(x, 1e39);
  std::string s;
  // Reading a number into a string gives its original text, but booleans, null and objects are
  // WrongKind.
  EXPECT_EQ(read(o, "f", s), ReadStatus::Ok);
  EXPECT_EQ(s, "1.5");
  EXPECT_EQ(read(o, "t", s), ReadStatus::WrongKind);
  EXPECT_EQ(read(o, "n", s), ReadStatus::WrongKind);
  EXPECT_EQ(read(o, "o", s), ReadStatus::WrongKind);
  bool b = false;
  EXPECT_EQ(read(o, "t", b), ReadStatus::Ok);
  EXPECT_TRUE(b);
  EXPECT_EQ(read(o, "i", b), ReadStatus::WrongKind);

  std::int32_t keep = 5;
  readOptional(o, "missing", keep);
  EXPECT_EQ(keep, 5);
  // readOptional leaves absent members alone but throws ReadError on a wrong kind; readRequired
  // throws on both.
  EXPECT_THROW(readOptional(o, "s", keep), ReadError);
  EXPECT_THROW(readRequired(o, "missing", keep), ReadError);
  EXPECT_THROW(readRequired(o, "s", keep), klio::Error);
}

TEST(JsonRead, FloatFromTextDirectlyNotThroughDouble) {
  // 1.00000005960464477539062 lies exactly halfway between two floats; the
  // extra digits put it just above: direct conversion rounds up, while going
  // through the double 1.0000000596046448 (the nearest double) rounds to even.
  Document d = Document::fromText("[1.000000059604644775390625000001]");
  float direct = 0, viaDouble = 0;
  ASSERT_TRUE(toFloat(d.root().at(0), direct));
  ASSERT_TRUE(toFloatViaDouble(d.root().at(0), viaDouble));
  EXPECT_EQ(direct, 1.00000011920928955078125f);
  EXPECT_EQ(viaDouble, 1.0f);
}

TEST(JsonRead, FloatArray) {
  // The buffer below is sized to the eight elements, and 0.1 is compared against the float of the
  // double 0.1.
  Document d = Document::fromText("[0,7,1234567,12345678,-3,2.5,1e2,0.1]");
  float out[8];
  readFloatArray(d.root(), out);
  const float expect[8] = {0, 7, 1234567, 12345678, -3, 2.5f, 100, static_cast<float>(0.1)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  d.parse(R"([1,"abc"])");
  // A non-number element or a root that is not an array throws ReadError.
  EXPECT_THROW(readFloatArray(d.root(), out), ReadError);
  d.parse(R"({"v":1})");
  EXPECT_THROW(readFloatArray(d.root(), out), ReadError);
}
