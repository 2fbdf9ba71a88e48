#pragma once

// Typed reads of JSON values for the records, telling an absent member from a
// present member of the wrong kind.
//
// Conversions (the to* functions answer false when the value is absent or
// cannot be converted, leaving `out` unchanged):
//   integers  - a number written as an integer (optional minus, digits, no
//               fraction or exponent) within the type's range
//   float     - a number; the float nearest to the decimal text (converted
//               from the text directly, not through double); texts beyond the
//               float range fail, texts below it give 0 or a subnormal
//   double    - a number; the double nearest to the text; out of range fails
//   text      - a string, or a number giving its number text
//   bool      - true or false
// Strings never convert to numbers and null converts to nothing.
//
// read() looks a member up by name (the first member of that name) and
// answers Ok, Absent (no such member, or `object` is not an object) or
// WrongKind. readOptional() leaves `out` alone when the member is absent and
// throws ReadError on WrongKind; readRequired() throws on both.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/Document.h"

namespace klio::json {

enum class ReadStatus { Ok, Absent, WrongKind };

bool toInt32(Value v, std::int32_t& out);
bool toInt64(Value v, std::int64_t& out);
bool toUInt32(Value v, std::uint32_t& out);
bool toFloat(Value v, float& out);
bool toDouble(Value v, double& out);
bool toText(Value v, std::string& out);
bool toBool(Value v, bool& out);
// A number read as a double and then narrowed to float (the form measured
// values are stored in).
bool toFloatViaDouble(Value v, float& out);

ReadStatus read(Value object, std::string_view name, std::int32_t& out);
ReadStatus read(Value object, std::string_view name, std::int64_t& out);
ReadStatus read(Value object, std::string_view name, std::uint32_t& out);
ReadStatus read(Value object, std::string_view name, float& out);
ReadStatus read(Value object, std::string_view name, double& out);
ReadStatus read(Value object, std::string_view name, std::string& out);
ReadStatus read(Value object, std::string_view name, bool& out);

template <class T>
void readOptional(Value object, std::string_view name, T& out);
template <class T>
void readRequired(Value object, std::string_view name, T& out);

// Throws the ReadError of a failed read of member `name`.
[[noreturn]] void throwReadError(ReadStatus status, std::string_view name);

template <class T>
inline void readOptional(Value object, std::string_view name, T& out) {
  ReadStatus s = read(object, name, out);
  if (s == ReadStatus::WrongKind) throwReadError(s, name);
}
template <class T>
inline void readRequired(Value object, std::string_view name, T& out) {
  ReadStatus s = read(object, name, out);
  if (s != ReadStatus::Ok) throwReadError(s, name);
}

// Reads every element of `array` (which must be an array) as a double
// narrowed to float into out[0 .. array.size()-1]. Throws ReadError when an
// element is not a number or `array` is not an array. Small integers (the
// usual spectrum counts) take a fast path with the same result.
void readFloatArray(Value array, float* out);

}  // namespace klio::json
