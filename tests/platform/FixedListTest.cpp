#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/Format.h"

using namespace klio;

// The list writer gives, value by value, what appendFixed gives: whole
// numbers on their fast path, everything else through the exact conversion,
// also when a long text has to grow the buffer in the middle of the list.
TEST(AppendFixedList, SameTextsAsAppendFixed) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0,
                                     -0.0f,
                                     1,
                                     7,
                                     12,
                                     255,
                                     65535,
                                     16777216,
                                     2.5f,
                                     -2.5f,
                                     0.125f,
                                     1e10f,
                                     4294967040.f,
                                     3.4e38f,
                                     -3.4e38f,
                                     inf,
                                     -inf,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     0.0004f,
                                     -0.0004f,
                                     99};
  for (int decimals : {-1, 0, 1, 3, 8}) {
    for (const char* delimiter : {",", ";", "", " | "}) {
      std::string expected = "prefix";
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) expected += delimiter;
        appendFixed(expected, values[i], decimals);
      }
      std::string out = "prefix";
      appendFixedList(out, values, decimals, delimiter);
      EXPECT_EQ(out, expected) << decimals << " '" << delimiter << "'";
    }
  }
  std::string empty = "x";
  appendFixedList(empty, std::span<const float>{}, 2, ",");
  EXPECT_EQ(empty, "x");
  // A few texts from the examples: counts, and three decimals.
  std::string counts;
  const float c[] = {3, 0, 1};
  appendFixedList(counts, c, 0, ",");
  EXPECT_EQ(counts, "3,0,1");
  std::string three;
  const float t[] = {12.34567f, 2, -0.5f};
  appendFixedList(three, t, 3, ";");
  EXPECT_EQ(three, "12.346;2.000;-0.500");
}

// Every whole number around the short-text table's end and the digit-count
// steps, in long lists that make the buffer grow, with and without decimals.
TEST(AppendFixedList, WholeNumbersAcrossDigitCounts) {
  std::vector<float> values;
  for (int k = 0; k < 20000; ++k) values.push_back(static_cast<float>(k));
  for (float f : {99999.f, 100000.f, 999999.f, 1000000.f, 9999999.f, 10000000.f, 16777215.f, 4294967040.f})
    values.push_back(f);
  for (int i = 0; i < 300; ++i) values.push_back(123456.f + static_cast<float>(i) * 1024.f);  // longer texts in a row
  for (int decimals : {0, 2}) {
    for (const char* delimiter : {",", "; "}) {
      std::string expected;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) expected += delimiter;
        appendFixed(expected, values[i], decimals);
      }
      std::string out;
      appendFixedList(out, values, decimals, delimiter);
      EXPECT_EQ(out, expected) << decimals << " '" << delimiter << "'";
      // Long non-whole texts only: the common path's room is not enough.
      std::vector<float> big(500, 1.5e9f + 0.5f);
      big[0] = 3.4e38f;
      std::string e2, o2;
      for (std::size_t i = 0; i < big.size(); ++i) {
        if (i) e2 += delimiter;
        appendFixed(e2, big[i], decimals);
      }
      appendFixedList(o2, big, decimals, delimiter);
      EXPECT_EQ(o2, e2);
    }
  }
}

// Packed counts (bytes, 16-bit words) write the very texts of their float
// values, over the whole range of each form.
TEST(AppendFixedList, PackedFormsWriteTheTextsOfTheirFloats) {
  std::vector<std::uint8_t> bytes;
  for (int k = 0; k < 256; ++k) bytes.push_back(static_cast<std::uint8_t>(k));
  std::vector<std::uint16_t> words;
  for (int k = 0; k < 65536; k += 7) words.push_back(static_cast<std::uint16_t>(k));
  for (int k : {9999, 10000, 10001, 65534, 65535}) words.push_back(static_cast<std::uint16_t>(k));
  for (int decimals : {-1, 0, 3}) {
    for (const char* delimiter : {",", "", " | "}) {
      auto check = [&](const auto& packed) {
        const std::vector<float> floats(packed.begin(), packed.end());
        std::string expected = "p", out = "p";
        appendFixedList(expected, floats, decimals, delimiter);
        appendFixedList(out, std::span(packed), decimals, delimiter);
        EXPECT_EQ(out, expected) << decimals << " '" << delimiter << "' " << sizeof(packed[0]);
      };
      check(bytes);
      check(words);
    }
  }
  std::string out = "x";
  appendFixedList(out, std::span<const std::uint8_t>{}, 0, ",");
  const std::uint8_t three[] = {3, 0, 1};
  appendFixedList(out, three, 0, ",");
  EXPECT_EQ(out, "x3,0,1");
}

// Whole numbers below 2^32 (sums of counts): the list writer gives what
// appendFixed gives for each as a double, past the five digits of 16-bit
// counts; the padded writer puts each into its column, right-aligned.
TEST(AppendFixedList, WholeNumbersBelowTwoToThe32) {
  const std::vector<std::uint32_t> values = {0, 9, 10, 9999, 10000, 65535, 65536, 131070, 16777217, 4294967295u};
  for (int decimals : {0, 1, 3}) {
    std::string expected = "x";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) expected += " ";
      appendFixed(expected, static_cast<double>(values[i]), decimals);
    }
    std::string out = "x";
    appendFixedList(out, values, decimals, " ");
    EXPECT_EQ(out, expected) << decimals;
  }
  std::string sums = "x";
  const std::uint32_t s[] = {131070, 7, 1000000};
  appendFixedList(sums, s, 0, ",");
  EXPECT_EQ(sums, "x131070,7,1000000");

  struct Case {
    std::vector<std::uint32_t> values;
    int decimals;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {{1, 22, 333}, 0, 5, "|    1   22  333"},
      {{5, 12}, 3, 8, "|   5.000  12.000"},
      {{0}, 2, 4, "|0.00"},                           // exactly the width: no blank
      {{123456, 7}, 0, 4, "|123456   7"},             // too wide: written whole, the rest still aligned
      {{7, 123456, 8}, 1, 5, "|  7.0123456.0  8.0"},  // one too wide in the middle
      {{4294967295u, 1}, 0, 12, "|  4294967295           1"},
      {{3, 4}, 0, 0, "|34"},
      {{0, 7, 42, 99}, 0, 3, "|  0  7 42 99"},  // narrow columns of small counts
      {{3, 0, 9}, 0, 1, "|309"},                // one wide
      {{5}, 0, 3, "|  5"},                      // one narrow column after other text
      {{1, 22, 333, 4444}, 0, 4, "|   1  22 3334444"},
      {{5, 99, 100, 999}, 0, 2, "| 599100999"},    // two wide: the three-digit ones written whole
      {{1, 10, 100, 999}, 0, 3, "|  1 10100999"},  // three wide: exactly the width, no blank
      {{7, 80}, 1, 4, "| 7.080.0"},                // decimals leave two characters for the digits
      {{}, 0, 5, "|"},
  };
  for (const Case& c : cases) {
    std::string out = "|";
    appendFixedListPadded(out, c.values, c.decimals, c.width);
    EXPECT_EQ(out, c.text) << c.text;
  }
}
