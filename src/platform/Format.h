#pragma once

// Number texts used throughout the files the tool writes. All of them are
// independent of the locale: "." separator, no digit grouping.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace klio {

// Fixed format "0." followed by `decimals` zeros: the exact binary value rounded
// to `decimals` decimals, halves away from zero, at least one integer digit,
// no decimal point when `decimals` is 0. formatFixed(1234.5, 0) == "1235",
// formatFixed(0.125, 2) == "0.13". A negative value that rounds to zero is
// written without a minus sign ("0.00", never "-0.00"). NaN and infinities
// write "NAN", "INF" and "-INF" (in every format of this file).
std::string formatFixed(double value, int decimals);
void appendFixed(std::string& out, double value, int decimals);

// The values separated by `delimiter`, each exactly as appendFixed writes it;
// the hot path of spectrum texts (whole counts are written without a
// per-value append).
void appendFixedList(std::string& out, std::span<const float> values, int decimals, std::string_view delimiter);
// The same for whole numbers held as bytes or 16-bit words (packed spectra):
// the same text as for their float values.
void appendFixedList(std::string& out, std::span<const std::uint8_t> values, int decimals, std::string_view delimiter);
void appendFixedList(std::string& out, std::span<const std::uint16_t> values, int decimals, std::string_view delimiter);
// The same for any whole number below 2^32 (sums of counts): the text
// appendFixed writes for the value as a double.
void appendFixedList(std::string& out, std::span<const std::uint32_t> values, int decimals, std::string_view delimiter);
// Whole numbers as appendFixed writes them, each right-aligned in `width`
// characters (blanks before it; a longer text is written whole): the fixed
// columns of column formats.
void appendFixedListPadded(std::string& out, std::span<const std::uint32_t> values, int decimals, int width);

// The number of zeros of a "0.", "0.0", "0.00", ... format text (-1 when the
// text is not of that form).
int fixedFormatDecimals(std::string_view format);

// Formats with a "0.000"-style format text (see fixedFormatDecimals); any other
// text, an empty one included, gives formatGeneralTable.
std::string formatWithFormat(double value, std::string_view format);

// General format with up to 15 significant digits: the exact value rounded to
// 15 significant digits, trailing zeros dropped, "0" for zero; scientific
// notation "d.dddE-x" (no "+", no leading exponent zeros) outside the fixed range.
// An exact tie at the 16th digit (only possible for exactly representable
// 16-digit decimals such as 123456789012344.5) rounds away from zero. The fixed
// range is decided on the rounded value: the double just below 1e-4 rounds to
// 1.00000000000000E-4 and so prints as 0.0001 in records.
//
// Records (JSON texts of model records): fixed notation when |v| >= 1e-4 and the
// value has at most 15 integer digits.
std::string formatGeneralRecord(double value);
// Tables: fixed notation when |v| >= 1e-5 and at most 15 integer digits.
std::string formatGeneralTable(double value);

// The decimal integer text.
std::string formatInt(long long value);

}  // namespace klio
