/*
 * Checks the path helpers and the ASCII case helpers. The file name is the text after the last
 * slash, and the lowercased extension starts at the name's last dot, so a dot in a folder never
 * counts. replaceExtension swaps that extension or appends one when there is none, and the case
 * helpers change only the letters A to Z.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/AsciiCase.h"

namespace klio {
namespace {

TEST(Paths, FileNameExtensionAndItsReplacement) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* lowerExtension;
    const char* withLvj;
  };
  const Case cases[] = {
      {"/data/run.txt", "run.txt", ".txt", "/data/run.lvj"},
      {"/data/run", "run", "", "/data/run.lvj"},
      {"/data.d/run", "run", "", "/data.d/run.lvj"},  // a dot in the folder only
      {"/data/survey.2023.CSV", "survey.2023.CSV", ".csv", "/data/survey.2023.lvj"},
      {"run.", "run.", ".", "run.lvj"},
      {"run", "run", "", "run.lvj"},
      {"/data/", "", "", "/data/.lvj"},
      {"", "", "", ".lvj"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileNameOf(c.path), c.fileName) << c.path;
    EXPECT_EQ(lowerExtensionOf(c.path), c.lowerExtension) << c.path;
    EXPECT_EQ(replaceExtension(c.path, ".lvj"), c.withLvj) << c.path;
  }
  // An empty replacement removes the extension. fileStemOf drops the folder and only the last
  // extension, so "a.b.parser" gives "a.b".
  EXPECT_EQ(replaceExtension("/data/run.txt", ""), "/data/run");
  EXPECT_EQ(fileStemOf("/x.d/a.b.parser"), "a.b");
  EXPECT_EQ(fileStemOf("/x.d/plain"), "plain");
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(asciiLower("AbC-Z@[`{\xC3\x84"), "abc-z@[`{\xC3\x84");  // UTF-8 Ä unchanged
  EXPECT_TRUE(equalsIgnoringAsciiCase("OCF-abc", "ocf-ABC"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("abc", "abcd"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ outside ASCII
  EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));                // 0x40 and 0x60 are not letters
}

}  // namespace
}  // namespace klio
