#include "json/Read.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace klio::json {

namespace {

bool isIntegerText(std::string_view t) {
  for (char c : t)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

template <class T>
bool toInteger(Value v, T& out) {
  if (!v.isNumber()) return false;
  std::string_view t = v.numberText();
  if (!isIntegerText(t)) return false;
  T result{};
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), result);
  if (ec != std::errc() || ptr != t.data() + t.size()) return false;
  out = result;
  return true;
}

// Decimal exponent of the first significant digit of a valid JSON number
// text (so "0.001" gives -3 and "12e5" gives 6); used only to tell an
// underflow from an overflow when a conversion is out of range.
long decimalMagnitude(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long intDigits = 0;
  long leadingFractionZeros = 0;
  bool significantSeen = false;
  bool inFraction = false;
  long exponent = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.') {
      inFraction = true;
    } else if (c == 'e' || c == 'E') {
      long e = 0;
      std::from_chars(t.data() + i + 1 + (t[i + 1] == '+' ? 1 : 0), t.data() + t.size(), e);
      exponent = e;
      break;
    } else if (!inFraction) {
      if (c != '0' || significantSeen) {
        significantSeen = true;
        ++intDigits;
      }
    } else if (!significantSeen) {
      if (c == '0')
        ++leadingFractionZeros;
      else
        significantSeen = true;
    }
  }
  long magnitude = intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1);
  return magnitude + exponent;
}

template <class F>
bool toFloating(Value v, F& out) {
  if (!v.isNumber()) return false;
  std::string_view t = v.numberText();
  F result{};
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), result);
  if (ec == std::errc() && ptr == t.data() + t.size()) {
    out = result;
    return true;
  }
  if (ec == std::errc::result_out_of_range && decimalMagnitude(t) < 0) {
    // Below the smallest subnormal: the nearest value is a signed zero.
    out = t.front() == '-' ? -F(0) : F(0);
    return true;
  }
  return false;
}

}  // namespace

bool toInt32(Value v, std::int32_t& out) { return toInteger(v, out); }
bool toInt64(Value v, std::int64_t& out) { return toInteger(v, out); }
bool toUInt32(Value v, std::uint32_t& out) { return toInteger(v, out); }
bool toFloat(Value v, float& out) { return toFloating(v, out); }
bool toDouble(Value v, double& out) { return toFloating(v, out); }

bool toText(Value v, std::string& out) {
  if (v.isString()) {
    out.assign(v.stringValue());
    return true;
  }
  if (v.isNumber()) {
    out.assign(v.numberText());
    return true;
  }
  return false;
}

bool toBool(Value v, bool& out) {
  if (!v.isBool()) return false;
  out = v.boolValue();
  return true;
}

bool toFloatViaDouble(Value v, float& out) {
  double d;
  if (!toDouble(v, d)) return false;
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    // Beyond the float range after narrowing (the nearest float would be
    // infinite): round to the largest float when the value rounds to it.
    float f = static_cast<float>(d);
    if (std::isinf(f)) return false;
    out = f;
    return true;
  }
  out = static_cast<float>(d);
  return true;
}

namespace {
template <class T, class Conv>
ReadStatus readWith(Value object, std::string_view name, T& out, Conv conv) {
  Value m = object.find(name);
  if (!m.exists()) return ReadStatus::Absent;
  return conv(m, out) ? ReadStatus::Ok : ReadStatus::WrongKind;
}
}  // namespace

ReadStatus read(Value o, std::string_view n, std::int32_t& out) { return readWith(o, n, out, toInt32); }
ReadStatus read(Value o, std::string_view n, std::int64_t& out) { return readWith(o, n, out, toInt64); }
ReadStatus read(Value o, std::string_view n, std::uint32_t& out) { return readWith(o, n, out, toUInt32); }
ReadStatus read(Value o, std::string_view n, float& out) { return readWith(o, n, out, toFloat); }
ReadStatus read(Value o, std::string_view n, double& out) { return readWith(o, n, out, toDouble); }
ReadStatus read(Value o, std::string_view n, std::string& out) { return readWith(o, n, out, toText); }
ReadStatus read(Value o, std::string_view n, bool& out) { return readWith(o, n, out, toBool); }

void throwReadError(ReadStatus status, std::string_view name) {
  if (status == ReadStatus::Absent) throw ReadError("Missing member \"" + std::string(name) + "\"");
  throw ReadError("Invalid value of member \"" + std::string(name) + "\"");
}

void readFloatArray(Value array, float* out) {
  if (!array.isArray()) throw ReadError("Value is not an array");
  const Document& doc = *array.document();
  const Node& head = doc.node(array.index());
  if (head.count == 0) return;
  // Number elements are single nodes, so the elements of an array of numbers
  // are consecutive; the first element of another kind stops the read.
  const Node* n = &doc.node(array.index() + 1);
  const Node* const last = n + head.count;
  const char* const arena = doc.text(0, 0).data();
  for (; n != last; ++n) {
    if (n->kind != Kind::Number) throw ReadError("Array element is not a number");
    if (n->boolean) {
      // The parser has recorded the value of a small plain integer.
      *out++ = static_cast<float>(n->count);
      continue;
    }
    const char* t = arena + n->textOff;
    const char* const e = t + n->textLen;
    // Fast path: an integer of up to 18 digits. Its exact value converted to
    // double and then to float is what the general path gives as well (a
    // double holds such a value exactly or as its nearest double).
    const bool negative = *t == '-';
    t += negative;
    if (e - t <= 18) {
      std::uint64_t k = 0;
      for (; t != e; ++t) {
        const unsigned d = static_cast<unsigned char>(*t) - static_cast<unsigned>('0');
        if (d > 9) break;
        k = k * 10 + d;
      }
      if (t == e) {
        const float f = static_cast<float>(static_cast<double>(k));
        *out++ = negative ? -f : f;
        continue;
      }
    }
    float f;
    if (!toFloatViaDouble(Value(&doc, static_cast<std::uint32_t>(n - &doc.node(0))), f))
      throw ReadError("Array element is not a number");
    *out++ = f;
  }
}

}  // namespace klio::json
