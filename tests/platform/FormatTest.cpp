/*
 * Tests the decimal formatting helpers against hand-picked cases and against a reference built
 * from glibc's exact expansion of each double. formatFixed and appendFixed round the exact binary
 * value to a fixed count of decimals, with halves going away from zero. The general formatters
 * keep 15 significant digits and switch to an E exponent outside a range that differs between the
 * record and table forms. fixedFormatDecimals reads the decimal count from a format string, and
 * formatWithFormat uses that count or falls back to the general text. The random tests use fixed
 * seeds, so every run checks the same values.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace klio {
namespace {

// One row of the fixed table: the double, the decimal count passed to formatFixed, and the exact
// text it must give.
struct FixedCase {
  double value;
  int decimals;
  const char* expected;
};

TEST(FormatFixed, RoundsTheExactValueHalvesAwayFromZero) {
  const FixedCase cases[] = {
      // Exact ties round away from zero (printf would round them to even).
      {1234.5, 0, "1235"},
      {2.5, 0, "3"},
      {0.5, 0, "1"},
      {-0.5, 0, "-1"},
      {-2.5, 0, "-3"},
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},
      {0.375, 2, "0.38"},
      {9.5, 0, "10"},
      {99.95, 1, "100.0"},  // 99.9500000000000028...: above the tie
      {0.0625, 3, "0.063"},
      {999.9995, 3, "1000.000"},  // 999.9995000000000118...
      // Not ties: the exact binary value decides.
      {0.15, 1, "0.1"},    // 0.1499999999999999944...
      {0.35, 1, "0.3"},    // 0.3499999999999999778...
      {1.005, 2, "1.00"},  // 1.00499999999999989...
      {2.675, 2, "2.67"},
      {0.45, 1, "0.5"},  // 0.4500000000000000111...
      // Examples of the value texts.
      {12.34567, 3, "12.346"},
      {2, 3, "2.000"},
      {-0.5, 3, "-0.500"},
      {7, 0, "7"},
      {12.5, 2, "12.50"},
      // At least one integer digit, padding of small values.
      {0.001, 3, "0.001"},
      {0.0004, 3, "0.000"},
      {0.0005, 3, "0.001"},  // 0.000500000000000000010...
      {0.00999999977648258, 2, "0.01"},
      {0, 2, "0.00"},
      {0, 0, "0"},
      // A value that rounds to zero loses its minus sign.
      {-0.0, 2, "0.00"},
      {-0.001, 2, "0.00"},
      {-0.4, 0, "0"},
      {-0.5000001, 0, "-1"},
      // Big values and many decimals (beyond the fast path).
      {1e15 + 0.5, 0, "1000000000000001"},
      {4503599627370495.5, 0, "4503599627370496"},
      {4503599627370494.5, 0, "4503599627370495"},
      {123456789012.345678, 4, "123456789012.3457"},
      {1e20, 2, "100000000000000000000.00"},
      {3.4028234663852886e38, 0, "340282346638528859811704183484516925440"},
      {0.1, 20, "0.10000000000000000555"},
      {1e-7, 7, "0.0000001"},
      {5e-324, 3, "0.000"},
      {1.0 / 3.0, 17, "0.33333333333333331"},
      // Spectrum counts and concentrations.
      {1234, 0, "1234"},
      {65535, 0, "65535"},
      {12.345, 2, "12.35"},  // 12.3450000000000006394...
      {-273.15, 2, "-273.15"},
  };
  for (const auto& c : cases) {
    // An entry without an expected text is passed over rather than compared.
    if (c.expected == nullptr) continue;
    // The message prints the value and the decimal count, so a failing row can be found in the
    // table.
    EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected) << c.value << " with " << c.decimals;
  }
  // -1.5e300 is an integer whose exact decimal form has 301 digits, so the text with its minus
  // sign is 302 characters. The prefix shows that the digits past the 17th come from the exact
  // binary value and are not padded zeros.
  const std::string huge = formatFixed(-1.5e300, 0);  // all 301 digits of the exact value
  EXPECT_EQ(huge.size(), 302u);
  EXPECT_EQ(huge.substr(0, 24), "-15000000000000000787571");
  // 0.5 is exact, so with 200 decimals each of the 199 digits after the 5 is zero.
  EXPECT_EQ(formatFixed(0.5, 200), "0.5" + std::string(199, '0'));
}

TEST(FormatFixed, NonFiniteValues) {
  // Non-finite values ignore the decimal count and give upper-case names, and negative infinity
  // keeps its sign.
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "NAN");
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 2), "INF");
  EXPECT_EQ(formatFixed(-std::numeric_limits<double>::infinity(), 0), "-INF");
}

TEST(FormatFixed, AppendKeepsWhatIsThere) {
  std::string s = "[";
  // appendFixed adds to the end of the string without clearing it. 1.25 with one decimal is an
  // exact tie and rounds away from zero to 1.3, and -3 with zero decimals gives -3.
  appendFixed(s, 1.25, 1);
  s += ',';
  appendFixed(s, -3, 0);
  EXPECT_EQ(s, "[1.3,-3");
}

// Reference: glibc prints the complete exact expansion when asked for enough
// decimals (a double has at most 1074); round that digit string by hand.
std::string referenceFixed(double value, int decimals) {
  // The buffer holds the integer part of any double plus decimals+1080 fraction digits for the 0
  // to 9 decimals the random test asks for.
  std::vector<char> buf(2000);
  // The magnitude is printed with 1080 more decimals than asked, which covers the whole exact
  // fraction of a double. The digits past the kept ones are therefore the exact remainder, and the
  // sign is added back at the end.
  std::snprintf(buf.data(), buf.size(), "%.*f", decimals + 1080, std::fabs(value));
  std::string s(buf.data());
  const std::size_t dot = s.find('.');
  // digits is the integer part followed by the first `decimals` fraction digits with no dot. For
  // example, 12.345 with 2 decimals gives "1234", and the next digit is 5.
  std::string digits = s.substr(0, dot) + s.substr(dot + 1, static_cast<std::size_t>(decimals));
  // Because the expansion is exact, a next digit of 5 or more means at least half a unit. Ties
  // therefore round up in magnitude, which is away from zero.
  const bool up = s[dot + 1 + static_cast<std::size_t>(decimals)] >= '5';
  if (up) {
    // The carry runs left through trailing 9s and turns them to 0. If every digit was 9, a leading
    // 1 is inserted: 9.5 with 0 decimals goes from "9" to "0" and then to "10".
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[static_cast<std::size_t>(i)];
  }
  // The integer part is everything except the last `decimals` digits, so a carry that grew the
  // string lands here. For 99.95 with 1 decimal, "999" becomes "1000", which splits into "100" and
  // "0".
  std::string out = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  if (decimals > 0) {
    out += '.';
    out.append(digits, digits.size() - static_cast<std::size_t>(decimals));
  }
  // The minus sign comes back only if a nonzero digit survives, so -0.0 and -0.001 with 2 decimals
  // both give "0.00".
  if (std::signbit(value) && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

TEST(FormatFixed, AgreesWithExactExpansionOnRandomValues) {
  // The fixed seed makes every run check the same 20000 values, cycling through four kinds chosen
  // by i % 4.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int> decimalsDist(0, 9);
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  std::uniform_int_distribution<long long> ints(-100000000, 100000000);
  for (int i = 0; i < 20000; ++i) {
    const int n = decimalsDist(rng);
    double v;
    switch (i % 4) {
      case 0:
        v = uniform(rng);
        break;
      // Exact ties and near-ties: k / 2^j for small j.
      case 1:
        // The divisor is 2^(i % 12), from 1 to 2048. Because the integers stay far below 2^53,
        // every quotient is exact in binary.
        v = static_cast<double>(ints(rng)) / static_cast<double>(1 << (i % 12));
        break;
      // Decimal-looking values as they come from text.
      case 2:
        // Dividing by 10^(i % 8) rounds, so the double lies just above or just below the decimal
        // that the text suggests.
        v = static_cast<double>(ints(rng)) / std::pow(10.0, i % 8);
        break;
      default:
        // ldexp scales the uniform value by 2^(i % 120 - 60), spreading magnitudes from about
        // 2^-60 to 2^59 times the uniform range.
        v = std::ldexp(uniform(rng), (i % 120) - 60);
        break;
    }
    // ASSERT stops at the first mismatch. The value is printed in hexfloat so that it can be
    // copied back exactly.
    ASSERT_EQ(formatFixed(v, n), referenceFixed(v, n)) << std::hexfloat << v << " with " << n;
  }
}

TEST(FixedFormatDecimals, CountsTheZerosOfTheFormat) {
  // Only "0." followed by zeros is accepted, and the result is the count of zeros. A "0" without a
  // dot, any "#", a missing leading 0 or an empty string gives -1.
  EXPECT_EQ(fixedFormatDecimals("0."), 0);
  EXPECT_EQ(fixedFormatDecimals("0.0"), 1);
  EXPECT_EQ(fixedFormatDecimals("0.000"), 3);
  EXPECT_EQ(fixedFormatDecimals("0.0000000"), 7);
  EXPECT_EQ(fixedFormatDecimals(""), -1);
  EXPECT_EQ(fixedFormatDecimals("0"), -1);
  EXPECT_EQ(fixedFormatDecimals("0.0#"), -1);
  EXPECT_EQ(fixedFormatDecimals("#.00"), -1);
  EXPECT_EQ(fixedFormatDecimals(".00"), -1);
}

TEST(FormatWithFormat, UsesTheFormatOrFallsBackToGeneral) {
  // An accepted format sets the decimals: "0." gives 0, so 1234.5 ties up to 1235. Any other
  // format, empty or not, gives the 15-digit general text.
  EXPECT_EQ(formatWithFormat(12.5, "0.00"), "12.50");
  EXPECT_EQ(formatWithFormat(1234.5, "0."), "1235");
  EXPECT_EQ(formatWithFormat(12.5, ""), "12.5");
  EXPECT_EQ(formatWithFormat(0.1, "junk"), "0.1");
}

// The expected text from the record formatter and from the table formatter. Among these cases the
// two differ only at a rounded exponent of -5, as with 0.00009 and 0.00001.
struct GeneralCase {
  double value;
  const char* record;
  const char* table;
};

TEST(FormatGeneral, FifteenDigitsOfTheExactValue) {
  const GeneralCase cases[] = {
      // Widened 4-byte floats print their exact value.
      {double(0.01f), "0.00999999977648258", "0.00999999977648258"},
      {double(1e-7f), "1.0000000116861E-7", "1.0000000116861E-7"},
      {double(FLT_MAX), "3.40282346638529E38", "3.40282346638529E38"},
      {double(-FLT_MAX), "-3.40282346638529E38", "-3.40282346638529E38"},
      {double(0.001f), "0.00100000004749745", "0.00100000004749745"},
      {1, "1", "1"},
      {34.5, "34.5", "34.5"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {-2.25, "-2.25", "-2.25"},
      {0.1, "0.1", "0.1"},
      {1.0 / 3.0, "0.333333333333333", "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667", "0.666666666666667"},
      {1e38, "1E38", "1E38"},
      {double(1e38f), "9.99999968028569E37", "9.99999968028569E37"},
      {1.5e-7, "1.5E-7", "1.5E-7"},
      // Lower threshold: records switch below 1e-4, tables below 1e-5.
      {0.0001, "0.0001", "0.0001"},
      {0.00012345, "0.00012345", "0.00012345"},
      {0.00009, "9E-5", "0.00009"},
      {0.00001, "1E-5", "0.00001"},
      {0.0000099, "9.9E-6", "9.9E-6"},
      // The exponent of the rounded value decides: the double below 1e-4,
      // 9.99999999999999912e-5, rounds to 1.00000000000000E-4.
      {std::nextafter(0.0001, 0.0), "0.0001", "0.0001"},
      // Upper threshold: at most 15 integer digits.
      {999999999999999.0, "999999999999999", "999999999999999"},
      {1e15, "1E15", "1E15"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15", "1.23456789012346E15"},
      {9999999999999999.0, "1E16", "1E16"},
      {999999999999999.9, "1E15", "1E15"},  // rounds up into the next decade
      {100, "100", "100"},
      {1e14, "100000000000000", "100000000000000"},
      {12345.678, "12345.678", "12345.678"},
      {5e-324, "4.94065645841247E-324", "4.94065645841247E-324"},
      {DBL_MAX, "1.79769313486232E308", "1.79769313486232E308"},
      // Genuine ties at the 16th digit (exactly representable) round away from zero.
      {123456789012344.5, "123456789012345", "123456789012345"},
      {-123456789012344.5, "-123456789012345", "-123456789012345"},
      {1234567890123445.0, "1.23456789012345E15", "1.23456789012345E15"},
      {0.5000000000000005, "0.500000000000001", "0.500000000000001"},  // not exact: above the tie
      {999999999999999.5, "1E15", "1E15"},
  };
  for (const auto& c : cases) {
    // Both forms are checked for every value, and hexfloat shows the exact input on failure.
    EXPECT_EQ(formatGeneralRecord(c.value), c.record) << std::hexfloat << c.value;
    EXPECT_EQ(formatGeneralTable(c.value), c.table) << std::hexfloat << c.value;
  }
}

// Reference: the exact expansion from glibc, rounded by hand to 15 digits.
std::string referenceGeneral(double value, int minExp) {
  // Zero of either sign gives "0" before anything is printed.
  if (value == 0) return "0";
  std::vector<char> buf(1200);
  // %.1100e prints the exact magnitude as d.ddd...e±XX. The 1100 fraction digits are more than any
  // double's exact expansion needs, and the 1200-byte buffer holds them together with the
  // exponent.
  std::snprintf(buf.data(), buf.size(), "%.1100e", std::fabs(value));
  const std::string s(buf.data());
  // The leading digit s[0] and the 14 digits after the dot, s[2] to s[15], make 15 significant
  // digits. s[16] is the 16th digit and decides the rounding.
  std::string digits = s.substr(0, 1);
  digits.append(s, 2, 14);
  int exp10 = std::stoi(s.substr(s.find('e') + 1));
  // As in referenceFixed, a 16th digit of 5 or more is at least half a unit of the 15th, so the
  // value rounds up in magnitude.
  if (s[16] >= '5') {
    int i = 14;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    // A carry through all 15 digits keeps 15 digits by dropping the last zero and raises the
    // exponent. For example, 999999999999999.9 becomes "1000..." with exponent 15 and prints as
    // 1E15.
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exp10;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // value < 0 is false for -0.0, but zero has already returned.
  std::string out = value < 0 ? "-" : "";
  // Plain notation is used for rounded exponents from minExp to 14, which allows at most 15
  // integer digits. minExp is -4 for records and -5 for tables.
  if (exp10 >= minExp && exp10 <= 14) {
    if (exp10 < 0) {
      out += "0.";
      // An exponent e below zero needs -e-1 zeros after "0.". For example, 0.00012345 has exponent
      // -4, giving "0." + "000" + "12345".
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    } else {
      // Digits are padded with zeros up to the units place. 1e14 has the single digit "1" at
      // exponent 14, which is padded to 15 digits with no fraction.
      digits.resize(std::max(digits.size(), static_cast<std::size_t>(exp10 + 1)), '0');
      out += digits.substr(0, static_cast<std::size_t>(exp10 + 1));
      if (digits.size() > static_cast<std::size_t>(exp10 + 1)) {
        out += '.';
        out.append(digits, static_cast<std::size_t>(exp10 + 1));
      }
    }
  } else {
    // The E form is one digit, an optional fraction, then E and the decimal exponent, which is
    // signed only when negative, as in "9.9E-6".
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exp10);
  }
  return out;
}

TEST(FormatGeneral, AgreesWithExactExpansionOnRandomValues) {
  // Three kinds of values are chosen by i % 3: doubles across nearly the whole exponent range,
  // values rounded to float and widened back, and 16-digit integers that are divided by 10 when
  // bit 2 of i is set.
  std::mt19937_64 rng(777);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-330, 310);
  std::uniform_int_distribution<long long> sixteenDigits(1000000000000000LL, 9999999999999999LL);
  for (int i = 0; i < 20000; ++i) {
    double v;
    if (i % 3 == 0) {
      // Exponents from -330 to 310 can overflow to infinity, which is skipped below, or underflow
      // to zero, which is compared as "0".
      v = mantissa(rng) * std::pow(10.0, exponent(rng));
    } else if (i % 3 == 1) {
      // With e % 38 the power stays between 1e-37 and 1e37, so the product fits a float. It is
      // rounded to float and widened back, as a float reading would be.
      v = static_cast<float>(mantissa(rng) * std::pow(10.0f, exponent(rng) % 38));
    } else {
      // Ties: integers and halves with 16 digits.
      v = static_cast<double>(sixteenDigits(rng) | 5) / ((i & 4) ? 10.0 : 1.0);
    }
    // Infinite values are skipped here because non-finite values have their own test.
    if (!std::isfinite(v)) continue;
    // Records switch to E below exponent -4 and tables below -5, matching the two minExp values.
    ASSERT_EQ(formatGeneralRecord(v), referenceGeneral(v, -4)) << std::hexfloat << v;
    ASSERT_EQ(formatGeneralTable(v), referenceGeneral(v, -5)) << std::hexfloat << v;
  }
}

TEST(FormatGeneral, NonFiniteValues) {
  // NaN is written in upper case, as in the fixed form.
  EXPECT_EQ(formatGeneralRecord(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(formatGeneralTable(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FormatInt, Decimal) {
  EXPECT_EQ(formatInt(0), "0");
  EXPECT_EQ(formatInt(-42), "-42");
  // The full positive range of a 64-bit integer prints, including its maximum.
  EXPECT_EQ(formatInt(9223372036854775807LL), "9223372036854775807");
}

}  // namespace
}  // namespace klio
