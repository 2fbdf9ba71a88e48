#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Error.h"

namespace klio {
namespace {

TEST(DateTime, MillisecondsToDateTime) {
  EXPECT_EQ(msToDateTime(0), 25569.0);
  EXPECT_EQ(msToDateTime(86400000), 25570.0);
  EXPECT_EQ(msToDateTime(-25569LL * 86400000), 0.0);
  // 2020-01-01 00:00:00 UTC.
  EXPECT_EQ(msToDateTime(1577836800000LL), 43831.0);
  // Rounded once: the long double quotient, not the double one, is rounded.
  const long double exact = 1577836800123.0L / 86400000.0L + 25569.0L;
  EXPECT_EQ(msToDateTime(1577836800123LL), static_cast<double>(exact));
}

TEST(DateTime, RoundTripsMilliseconds) {
  for (const std::int64_t ms : {0LL, 1LL, -1LL, 999LL, 1577836800123LL, 1577836800999LL, 4102444799999LL,
                                -2208988800000LL, 253402300799999LL}) {
    EXPECT_EQ(dateTimeToMs(msToDateTime(ms)), ms) << ms;
  }
}

TEST(DateTime, DateTimeToMsRoundsHalvesToEven) {
  // 86400000 = 2^10 * 84375, so an odd multiple of 2^-11 day is an exact
  // half millisecond: 2^-11 day = 42187.5 ms, 3 * 2^-11 day = 126562.5 ms.
  EXPECT_EQ(dateTimeToMs(25569.0 + std::ldexp(1.0, -11)), 42188);
  EXPECT_EQ(dateTimeToMs(25569.0 + 3 * std::ldexp(1.0, -11)), 126562);
  EXPECT_EQ(dateTimeToMs(25569.0 - std::ldexp(1.0, -11)), -42188);
  EXPECT_EQ(dateTimeToMs(25569.0 - 3 * std::ldexp(1.0, -11)), -126562);
  // 2^-10 day = 84375 ms exactly.
  EXPECT_EQ(dateTimeToMs(25569.0 + std::ldexp(1.0, -10)), 84375);
}

TEST(DateTime, DecodeAndEncode) {
  // Each date-time and its serial day count, converted both ways.
  const struct {
    DateTimeParts parts;
    TDateTime serial;
  } cases[] = {
      {{2020, 1, 1, 0, 0, 0, 123}, msToDateTime(1577836800123LL)},
      {{2024, 2, 29, 23, 59, 59, 999}, msToDateTime(1709251199999LL)},
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1970, 1, 1, 12, 0, 0, 0}, 25569.5},
      // Before the base date the fraction still counts forward within the day.
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
  };
  const auto fields = [](const DateTimeParts& p) {
    return std::vector<int>{p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(fields(decodeDateTime(c.serial)), fields(c.parts));
    EXPECT_NEAR(encodeDateTime(c.parts), c.serial, 0.4 / 86400000.0);
  }
}

TEST(DateTime, DecodeCarriesARoundedMidnight) {
  const DateTimeParts p = decodeDateTime(25569.0 - 1e-10);  // 1969-12-31 23:59:59.99999
  EXPECT_EQ(p.year, 1970);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 0);
  EXPECT_EQ(p.millisecond, 0);
}

TEST(DateTime, DecodingIsRangeChecked) {
  // The calendar's ends decode; anything beyond them, a value read from a
  // damaged file for instance, is refused instead of overflowing.
  const DateTimeParts first = decodeDateTime(-693593.0);
  EXPECT_EQ(first.year, 1);
  EXPECT_EQ(first.month, 1);
  EXPECT_EQ(first.day, 1);
  const DateTimeParts last = decodeDateTime(2958465.5);
  EXPECT_EQ(last.year, 9999);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
  EXPECT_EQ(last.hour, 12);
  for (double bad : {2.7e154, -2.7e154, 2958466.0, -693593.5, std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_FALSE(isValidDateTime(bad)) << bad;
    EXPECT_THROW(decodeDateTime(bad), Error) << bad;
  }
  // Milliseconds saturate at the ends of their range.
  EXPECT_EQ(dateTimeToMs(2.7e154), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(dateTimeToMs(-2.7e154), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(dateTimeToMs(std::nan("")), 0);
  EXPECT_GT(dateTimeToMs(msToDateTime(std::numeric_limits<std::int64_t>::max())),
            std::int64_t{9'000'000'000'000'000'000});
}

TEST(DateTime, NowLocalIsNearTheSystemClock) {
  const double utc = msToDateTime(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // Within the largest time-zone offsets.
  EXPECT_LT(std::fabs(nowLocal() - utc), 15.0 / 24.0);
}

}  // namespace
}  // namespace klio
