#include "platform/Codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace klio {
namespace {

TEST(Codepage, ToAscii7ReplacesEachCharacterAboveSeven) {
  EXPECT_EQ(toAscii7("abc"), "abc");
  EXPECT_EQ(toAscii7("Gr\xC3\xBC\xC3\x9F"
                     "e"),
            "Gr??e");  // two 2-byte characters
  EXPECT_EQ(toAscii7("\xE2\x82\xAC"
                     "5"),
            "?5");                               // a 3-byte character
  EXPECT_EQ(toAscii7("\xF0\x9F\x98\x80"), "?");  // a 4-byte character
  EXPECT_EQ(toAscii7("a\xFF"
                     "b"),
            "a?b");  // a stray byte
  EXPECT_EQ(toAscii7(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Codepage, Utf8ToCp1252) {
  EXPECT_EQ(utf8ToCp1252("plain"), "plain");
  EXPECT_EQ(utf8ToCp1252("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"), "\xE4\xF6\xFC\xDF");
  EXPECT_EQ(utf8ToCp1252("\xC2\xA0\xC3\xBF"), "\xA0\xFF");
  // The 0x80..0x9F block.
  EXPECT_EQ(utf8ToCp1252("\xE2\x82\xAC"), "\x80");  // euro sign
  EXPECT_EQ(utf8ToCp1252("\xE2\x80\x9E"), "\x84");  // double low-9 quotation mark
  EXPECT_EQ(utf8ToCp1252("\xC5\xB8"), "\x9F");      // Y with diaeresis
  EXPECT_EQ(utf8ToCp1252("\xE2\x84\xA2"), "\x99");  // trade mark
  // Not in the code page: one "?" per character.
  EXPECT_EQ(utf8ToCp1252("\xCE\xB3-ray"), "?-ray");  // Greek gamma
  EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80!"), "?!");
  EXPECT_EQ(utf8ToCp1252("\xC2\x80"), "?");  // U+0080 has no byte
  EXPECT_EQ(utf8ToCp1252("a\xC3"), "a?");    // truncated sequence
}

TEST(Codepage, Cp1252ToUtf8CoversEveryByte) {
  EXPECT_EQ(cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(cp1252ToUtf8("\x8A\x9A"), "\xC5\xA0\xC5\xA1");
  EXPECT_EQ(cp1252ToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(cp1252ToUtf8("\x81"), "\xC2\x81");  // undefined byte: the C1 control
  // Every byte survives the round trip through UTF-8.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = cp1252ToUtf8(all);
  EXPECT_TRUE(isValidUtf8(utf8));
  EXPECT_EQ(utf8ToCp1252(utf8), all);
}

TEST(Codepage, IsValidUtf8) {
  const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"long enough ascii text to pass the word loop", true},
      {"\xC3\xA4", true},
      {"\xE2\x82\xAC", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"abcdefgh\xE4"
       "bc",
       false},  // Windows-1252 "ä" after a word
      {"\xC3\xA4\xC3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Codepage, DecodeLegacyLine) {
  EXPECT_EQ(decodeLegacyLine("[{\"a\":1}]"), "[{\"a\":1}]");
  EXPECT_EQ(decodeLegacyLine("M\xC3\xBCller"), "M\xC3\xBCller");  // valid UTF-8 stays
  EXPECT_EQ(decodeLegacyLine("M\xFCller"), "M\xC3\xBCller");      // Windows-1252
  EXPECT_EQ(decodeLegacyLine("\x80 5"), "\xE2\x82\xAC 5");
}

TEST(Codepage, AppendUtf8Replacing) {
  std::string out = ">";
  appendUtf8Replacing(out,
                      "a\xC3\xA4\xFF"
                      "b");
  EXPECT_EQ(out,
            ">a\xC3\xA4\xEF\xBF\xBD"
            "b");
}

TEST(Codepage, Utf16ConversionsKeepSupplementaryCharactersAndReplaceBrokenUnits) {
  // Text with a 2-, a 3- and a 4-byte character (the last as a surrogate pair).
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const std::u16string utf16 = u"a\u00E9\u20AC\U0001F600z";
  EXPECT_EQ(utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(utf16ToUtf8(utf16), utf8);

  // Each byte of a broken sequence, and each unpaired surrogate, becomes U+FFFD.
  EXPECT_EQ(utf8ToUtf16("x\xE2\x82y"), u"x\uFFFD\uFFFDy");
  EXPECT_EQ(utf16ToUtf8(std::u16string{u'x', char16_t(0xD800), u'y'}), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace klio
