/*
 * Converts a TDateTime (a count of days held in a double) to and from Unix milliseconds, calendar
 * parts and text. kUnixEpochDays is the day number of 1970-01-01, so msToDateTime(0) gives exactly
 * that value. Arithmetic runs in long double and rounds ties to even, so the result does not
 * depend on the current rounding mode.
 */
#include "platform/DateTime.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/Error.h"

namespace klio {

namespace {

constexpr std::int64_t kMsPerDayInt = 86400000;
constexpr std::int64_t kUnixEpochDay = static_cast<std::int64_t>(kUnixEpochDays);

// Nearest integer, halves to the even neighbour, independent of the
// floating-point rounding mode.
long double roundHalfEven(long double x) {
  const long double fl = std::floor(x);
  const long double diff = x - fl;
  // For example 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, and fmod(-3, 2) is -1,
  // which is not zero, so the result is -2.
  if (diff > 0.5L) return fl + 1;
  if (diff < 0.5L) return fl;
  return std::fmod(fl, 2.0L) == 0 ? fl : fl + 1;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (the well-known era-based conversion).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start on March 1, which puts any leap day at the end of a year, so January and February
  // count in the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // This is the day of the year counted from March 1: March 1 gives 0 and January 1 gives
  // (153*10+2)/5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Check for 1970-01-01: y=1969, era=4, yoe=369, doe=135080, and 4*146097+135080-719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

}  // namespace

TDateTime msToDateTime(std::int64_t ms) {
  // Dividing in long double keeps millisecond precision until the single final rounding to double.
  return static_cast<double>(static_cast<long double>(ms) / 86400000.0L + static_cast<long double>(kUnixEpochDays));
}

std::int64_t dateTimeToMs(TDateTime dt) {
  // NaN maps to 0, which is the Unix epoch.
  if (std::isnan(dt)) return 0;
  const long double ms =
      roundHalfEven((static_cast<long double>(dt) - static_cast<long double>(kUnixEpochDays)) * 86400000.0L);
  // 2^63 is exact in long double; every value below it converts.
  if (ms >= 9223372036854775808.0L) return std::numeric_limits<std::int64_t>::max();
  // Values at or below -2^63 clamp to the smallest int64.
  if (ms <= -9223372036854775808.0L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

// The upper bound covers the whole of the last day, up to but not including its following
// midnight.
bool isValidDateTime(TDateTime dt) { return dt >= kFirstDateDay && dt < kLastDateDay + 1; }

TDateTime nowLocal() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t utcMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(utcMs / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  // Adding the zone offset (tm_gmtoff) to the UTC milliseconds gives the local wall-clock time.
  return msToDateTime(utcMs + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
}

// The integral part of a date-time is the day and the absolute value of its
// fraction the time of day, also for days before 1899-12-30 (-1.25 is
// 1899-12-29 06:00).
DateTimeParts decodeDateTime(TDateTime dt) {
  if (!isValidDateTime(dt)) throw Error("Invalid date-time value");
  const long double x = dt;
  std::int64_t day = static_cast<std::int64_t>(std::trunc(x));
  std::int64_t msOfDay = static_cast<std::int64_t>(roundHalfEven(std::fabs(x - std::trunc(x)) * 86400000.0L));
  // Rounding can reach a full day (e.g. 0.99999999999 of a day rounds to 86400000 ms); that case
  // rolls over to 00:00 of the next day.
  if (msOfDay >= kMsPerDayInt) {
    msOfDay -= kMsPerDayInt;
    day += 1;
  }
  DateTimeParts parts{};
  // Subtracting kUnixEpochDay turns the day number into days since 1970-01-01, the origin
  // civilFromDays expects.
  civilFromDays(day - kUnixEpochDay, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(msOfDay / 3600000);
  parts.minute = static_cast<int>(msOfDay / 60000 % 60);
  parts.second = static_cast<int>(msOfDay / 1000 % 60);
  parts.millisecond = static_cast<int>(msOfDay % 1000);
  return parts;
}

TDateTime encodeDateTime(const DateTimeParts& parts) {
  const std::int64_t day =
      daysFromCivil(parts.year, static_cast<unsigned>(parts.month), static_cast<unsigned>(parts.day)) + kUnixEpochDay;
  const long double time = ((parts.hour * 60.0L + parts.minute) * 60.0L + parts.second) * 1000.0L + parts.millisecond;
  const long double fraction = time / 86400000.0L;
  // Negative days subtract the time, mirroring decodeDateTime: day -1 at 06:00 gives -1.25.
  return static_cast<double>(day >= 0 ? day + fraction : day - fraction);
}

std::string dateTimeText(TDateTime dt) {
  // Values that are not finite or fall outside the calendar range are written as a plain number,
  // so this function does not reach the throw in decodeDateTime.
  if (!std::isfinite(dt) || dt < kFirstDateDay || dt > kLastDateDay) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, dt);
    return std::string(buf, r.ptr);
  }
  const DateTimeParts p = decodeDateTime(dt);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return buf;
}

}  // namespace klio
