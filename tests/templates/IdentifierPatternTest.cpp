/*
 * Checks the free identifier-pattern functions against tables of inputs and expected outputs.
 * These cover how a serial-numbered identifier is rewritten into an anchored all-serials pattern,
 * both alone and inside JSON; how a pattern is shown as a name; and how matching behaves in
 * regular-expression mode and in plain mode. Further tests check which expressions raise, that a
 * runaway search is cut off by the match limit, and that the pattern cache gives the same answers
 * when used repeatedly and from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "templates/IdentifierPattern.h"

using namespace klio;

namespace {

// One input and the text that the function under test is expected to return for it.
struct RewriteCase {
  const char* in;
  const char* out;
};

}  // namespace

TEST(IdentifierPattern, SerialPatternRewritesOnlyPrefixAndFourDigits) {
  // Judging by the cases, a rewrite happens only when the text ends in an underscore followed by
  // exactly four digits and the part before it contains no digit. Three or five digits, a missing
  // underscore, a digit in the prefix or a trailing blank all leave the text untouched, and an
  // empty prefix is allowed.
  const RewriteCase cases[] = {
      {"Detector_1234", "^Detector_[0-9]{4}$"},
      {"^Detector_[0-9]{4}$", "^Detector_[0-9]{4}$"},  // idempotent
      {"A_B_0042", "^A_B_[0-9]{4}$"},
      {"_0001", "^_[0-9]{4}$"},
      {"Detector_123", "Detector_123"},
      {"Detector_12345", "Detector_12345"},
      {"Detector1234", "Detector1234"},
      {"Det2_1234", "Det2_1234"},
      {"GPS_external", "GPS_external"},
      {"detector_1234 ", "detector_1234 "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(serialPattern(c.in), c.out) << c.in;
}

TEST(IdentifierPattern, SerialPatternInJSONRewritesEveryEIDMember) {
  // At any depth, only members keyed exactly "eID" with no blank after the colon are rewritten.
  // "xeID", "eID": "D_1234" and values that are already patterns stay as they are.
  const RewriteCase cases[] = {
      {R"({"classID":"Spectrometer","eID":"A_B_0042","sensorConfig":{"eID":"C_9999","x":1}})",
       R"({"classID":"Spectrometer","eID":"^A_B_[0-9]{4}$","sensorConfig":{"eID":"^C_[0-9]{4}$","x":1}})"},
      // other shapes, blanks and other keys stay as they are
      {R"({"eID":"GPS_external","eID": "D_1234","xeID":"E_1234"})",
       R"({"eID":"GPS_external","eID": "D_1234","xeID":"E_1234"})"},
      {R"({"eID":"D_12345"})", R"({"eID":"D_12345"})"},
      {R"({"eID":"^D_[0-9]{4}$"})", R"({"eID":"^D_[0-9]{4}$"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialPatternInJSON(c.in), c.out) << c.in;
}

TEST(IdentifierPattern, DisplayNameOfPatterns) {
  // [0-9]{4} turns into 0000 and every ^ and $ is dropped wherever it stands, even in the middle
  // of the text.
  const RewriteCase cases[] = {
      {"^Detector_[0-9]{4}$", "Detector_0000"}, {"^A_B_[0-9]{4}$", "A_B_0000"}, {"Detector_0815", "Detector_0815"},
      {"GPS_external", "GPS_external"},         {"x^A_[0-9]{4}$y", "xA_0000y"},  // the expression is not anchored
  };
  for (const auto& c : cases) EXPECT_EQ(patternDisplayName(c.in), c.out) << c.in;
}

TEST(IdentifierPattern, MatchingInBothModes) {
  struct Case {
    const char* identifier;
    const char* stored;
    bool regEx;
    bool plain;
  };
  // regEx is the expected answer when the stored text is used as an unanchored expression searched
  // in the identifier. plain is the expected answer when the two are compared as literal text.
  // Because "x*" against "abc" is expected to be false, a match of length zero does not count.
  const Case cases[] = {
      {"Detector_0815", "^Detector_[0-9]{4}$", true, false},
      {"Detector_08150", "^Detector_[0-9]{4}$", false, false},
      {"xDetector_0815", "^Detector_[0-9]{4}$", false, false},
      {"Detector_0815", "Detector_08", true, false},  // unanchored search
      {"Detector_0815", "Detector_0815", true, true},
      {"ABC", "abc", false, false},                   // case-sensitive
      {"GPSxexternal", "GPS.external", true, false},  // "." keeps its meaning
      {"GPS_external", "GPS.external", true, false},
      {"abc", "x*", false, false},  // only an empty match
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identifierMatches(c.identifier, c.stored, true), c.regEx) << c.identifier << " / " << c.stored;
    EXPECT_EQ(identifierMatches(c.identifier, c.stored, false), c.plain) << c.identifier << " / " << c.stored;
  }
}

TEST(IdentifierPattern, InvalidOrEmptyExpressionRaisesOnlyInRegExMode) {
  // Each of these raises in regular-expression mode, the empty expression included. Plain mode
  // only compares text and never raises.
  for (const char* stored : {"Detector_(", "[0-9", "", "a{2,1}"}) {
    EXPECT_THROW(identifierMatches("Detector_0815", stored, true), Error) << stored;
    EXPECT_NO_THROW(identifierMatches("Detector_0815", stored, false)) << stored;
  }
  try {
    // The message carries the reason given by the pattern compiler, which is checked only as a
    // substring.
    identifierMatches("x", "(abc", true);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing closing parenthesis"), std::string::npos) << e.what();
  }
}

// A search that backtracks without end is stopped at the match limit.
TEST(IdentifierPattern, RunawaySearchIsStopped) {
  // With nested quantifiers, thirty a's and a final "!" make the search backtrack exponentially.
  // search then reports stopped instead of running on, and matches turns that result into an
  // Error.
  const IdentifierPattern runaway("^(a+)+$");
  const std::string subject = std::string(30, 'a') + "!";
  EXPECT_EQ(runaway.search(subject), IdentifierPattern::Search::stopped);
  EXPECT_THROW(runaway.matches(subject), Error);
  EXPECT_EQ(runaway.search(std::string(30, 'a')), IdentifierPattern::Search::match);
  EXPECT_EQ(runaway.search("b"), IdentifierPattern::Search::noMatch);
  // An all-serials pattern on a long identifier needs few steps.
  const IdentifierPattern serials("^Detector_[0-9]{4}$");
  // Long subjects alone do not trip the limit: both of these searches on 100000 characters end
  // with a definite answer.
  EXPECT_EQ(serials.search(std::string(100000, 'D')), IdentifierPattern::Search::noMatch);
  EXPECT_EQ(IdentifierPattern("x").search(std::string(100000, 'y') + "x"), IdentifierPattern::Search::match);
}

TEST(IdentifierPatternCache, CompilesOnceAndRaisesEveryTime) {
  IdentifierPatternCache cache;
  EXPECT_TRUE(cache.compiled("^Detector_[0-9]{4}$").matches("Detector_0815"));
  EXPECT_FALSE(cache.compiled("^Detector_[0-9]{4}$").matches("Detector_081"));
  // An expression that fails to compile raises on every lookup, not just the first, so a cached
  // failure never turns into a silent no-match.
  EXPECT_THROW(cache.compiled("((").matches("x"), Error);
  EXPECT_THROW(cache.compiled("((").matches("x"), Error);
  EXPECT_THROW(cache.compiled("").matches("x"), Error);
}

TEST(IdentifierPatternCache, UsableFromSeveralThreads) {
  IdentifierPatternCache cache;
  std::vector<std::thread> threads;
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Seven patterns, one per digit 0..6, are shared by four threads, so the cache is filled
        // and read at the same time. Each identifier is built to match its own pattern, so all 500
        // lookups of every thread must hit. Each thread writes only its own element of hits.
        const char digit = static_cast<char>('0' + i % 7);
        std::string stored = "^S_[0-9]{4}$";
        stored[1] = digit;
        std::string id = "S_1234";
        id[0] = digit;
        if (cache.compiled(stored).matches(id)) ++hits[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 500);
}
