#pragma once

// Bytes of a stored form written by hand in a test, little-endian, so that a
// reader is checked against the layout itself rather than against our writer.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "spectra/BinaryStream.h"

namespace klio::testing {

struct LittleEndianBytes {
  std::vector<std::uint8_t> b;

  template <typename T>
  LittleEndianBytes& le(T v) {
    std::uint8_t tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    b.insert(b.end(), tmp, tmp + sizeof(T));
    return *this;
  }
  LittleEndianBytes& byte(std::uint8_t v) { return le(v); }
  LittleEndianBytes& u16(std::uint16_t v) { return le(v); }
  LittleEndianBytes& i32(std::int32_t v) { return le(v); }
  LittleEndianBytes& f32(float v) { return le(v); }
  LittleEndianBytes& f64(double v) { return le(v); }
  LittleEndianBytes& raw(std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return *this;
  }
  LittleEndianBytes& raw(const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  LittleEndianBytes& text(std::string_view s) { return raw(s.data(), s.size()); }
  // A single-byte string: its 4-byte length, then its bytes.
  LittleEndianBytes& str(std::string_view s) { return i32(static_cast<std::int32_t>(s.size())).text(s); }
  LittleEndianBytes& fill(std::size_t n, std::uint8_t value) {
    b.insert(b.end(), n, value);
    return *this;
  }
  LittleEndianBytes& zeros(std::size_t n) { return fill(n, 0); }
  LittleEndianBytes& append(const LittleEndianBytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  std::size_t size() const { return b.size(); }
  BinaryStream stream() const { return BinaryStream::view(std::span<const std::uint8_t>(b)); }
};

}  // namespace klio::testing
