#pragma once

// Date-time values are days since 1899-12-30 00:00 held in a double, the
// fraction being the time of day (no time zone).

#include <cstdint>
#include <string>

namespace klio {

using TDateTime = double;

inline constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime
inline constexpr double kMsPerDay = 86400000.0;
inline constexpr double kSecondsPerDay = 86400.0;

// vT (milliseconds since 1970-01-01) -> TDateTime, computed in long double and
// rounded once to double.
TDateTime msToDateTime(std::int64_t ms);
// TDateTime -> milliseconds, rounded to the nearest integer, halves to even;
// values beyond the 64-bit range give its nearest end, NaN gives 0.
std::int64_t dateTimeToMs(TDateTime dt);

// The local date and time now, to the millisecond.
TDateTime nowLocal();

// Broken-down parts of a TDateTime (proleptic Gregorian calendar).
struct DateTimeParts {
  int year, month, day, hour, minute, second, millisecond;
};
// True for the date-times of the years 1 to 9999 (-693593 <= dt < 2958466),
// the ones decodeDateTime takes.
bool isValidDateTime(TDateTime dt);
// Fails with klio::Error "Invalid date-time value" for any other (also NaN or
// infinite): a value read from a file is checked before it is shown.
DateTimeParts decodeDateTime(TDateTime dt);
TDateTime encodeDateTime(const DateTimeParts& parts);

// The first and the last day that dateTimeText shows as a date: 0001-01-01 and
// 9999-12-31.
inline constexpr double kFirstDateDay = -693593.0;
inline constexpr double kLastDateDay = 2958465.0;
// "YYYY-MM-DD hh:mm:ss.zzz" for people (summaries and listings); a value that
// is not finite or outside the days above as its shortest number text.
std::string dateTimeText(TDateTime dt);

}  // namespace klio
