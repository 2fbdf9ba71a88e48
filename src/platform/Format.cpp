#include "platform/Format.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace klio {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A positive finite double as m * 2^q with m odd (m = 0 for zero).
struct Binary {
  std::uint64_t m;
  int q;
};

Binary decompose(double a) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int expBits = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int q;
  if (expBits == 0) {
    q = -1074;
  } else {
    m |= std::uint64_t{1} << 52;
    q = expBits - 1075;
  }
  if (m == 0) return {0, 0};
  const int tz = std::countr_zero(m);
  return {m >> tz, q + tz};
}

// Adds one unit in the last place to the decimal digits in [first, last),
// skipping a '.'; returns true when the carry runs out of the front (all nines).
bool incrementDigits(char* first, char* last) {
  for (char* p = last; p != first;) {
    --p;
    if (*p == '.') continue;
    if (*p != '9') {
      ++*p;
      return false;
    }
    *p = '0';
  }
  return true;
}

bool appendNonFinite(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NAN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

// Writes |value| rounded to n decimals, halves away from zero, to [first, ...).
// The buffer must hold 312 + n characters. Returns the end of the text.
char* writeFixedMagnitude(char* first, double a, int n) {
  // Fast path: a * 10^n is computed with one rounding (both factors exact), so
  // it lies within half an ulp of the exact product. Below 2^43 that error is at
  // most 2^-11; when the fraction is farther than 2^-10 from one half, rounding
  // the computed product gives the same integer as rounding the exact one.
  if (n <= 22) {
    const double p = a * kPow10[n];
    if (p < 8796093022208.0) {  // 2^43
      const double fl = std::floor(p);
      const double f = p - fl;  // exact: the low bits of p
      if (std::fabs(f - 0.5) > 0.0009765625) {
        auto r = static_cast<std::uint64_t>(fl) + (f > 0.5 ? 1 : 0);
        char digits[24];
        char* const dEnd = std::to_chars(digits, digits + sizeof digits, r).ptr;
        const int len = static_cast<int>(dEnd - digits);
        char* out = first;
        if (n == 0) {
          std::memcpy(out, digits, static_cast<std::size_t>(len));
          return out + len;
        }
        if (len <= n) {
          *out++ = '0';
          *out++ = '.';
          std::memset(out, '0', static_cast<std::size_t>(n - len));
          out += n - len;
          std::memcpy(out, digits, static_cast<std::size_t>(len));
          return out + len;
        }
        const int intLen = len - n;
        std::memcpy(out, digits, static_cast<std::size_t>(intLen));
        out += intLen;
        *out++ = '.';
        std::memcpy(out, digits + intLen, static_cast<std::size_t>(n));
        return out + n;
      }
    }
  }

  // Exact path. to_chars with a precision prints the exact binary value
  // correctly rounded, ties to even. A tie at n decimals needs an exact
  // expansion of exactly n + 1 decimals ending in 5: for a = m * 2^q with m odd
  // and q < 0 the expansion has exactly -q decimals, its last digit being 5.
  const Binary b = decompose(a);
  const bool tie = b.m != 0 && b.q < 0 && -b.q == n + 1;
  if (!tie) {
    return std::to_chars(first, first + 312 + n, a, std::chars_format::fixed, n).ptr;
  }
  // The n + 1 decimal text is exact; drop its final 5 and round the magnitude up.
  char* end = std::to_chars(first, first + 313 + n, a, std::chars_format::fixed, n + 1).ptr;
  assert(end[-1] == '5');
  --end;
  if (n == 0) --end;  // the '.'
  if (incrementDigits(first, end)) {
    std::memmove(first + 1, first, static_cast<std::size_t>(end - first));
    *first = '1';
    ++end;
  }
  return end;
}

bool allZeroDigits(const char* first, const char* last) {
  for (const char* p = first; p != last; ++p)
    if (*p != '0' && *p != '.') return false;
  return true;
}

void appendFixedImpl(std::string& out, double value, int decimals) {
  // Whole numbers below 2^32 (spectrum counts, as a rule) are written straight
  // from their digits; -0.0 gives "0" like every value that rounds to zero.
  if (value >= 0.0 && value < 4294967296.0 && decimals >= 0 && decimals <= 32) {
    auto k = static_cast<std::uint32_t>(value);
    if (static_cast<double>(k) == value) {
      char buf[48];
      char* const digitsEnd = buf + 10;
      char* p = digitsEnd;
      do {
        *--p = static_cast<char>('0' + k % 10);
        k /= 10;
      } while (k != 0);
      char* end = digitsEnd;
      if (decimals > 0) {
        *end++ = '.';
        std::memset(end, '0', static_cast<std::size_t>(decimals));
        end += decimals;
      }
      out.append(p, end);
      return;
    }
  }
  if (appendNonFinite(out, value)) return;
  if (decimals < 0) decimals = 0;
  const bool negative = std::signbit(value);
  const double a = std::fabs(value);
  constexpr int kStack = 384;
  const std::size_t need = 314 + static_cast<std::size_t>(decimals);
  char stackBuf[kStack];
  std::vector<char> heapBuf;
  char* buf = stackBuf;
  if (need > kStack) {
    heapBuf.resize(need);
    buf = heapBuf.data();
  }
  char* const end = writeFixedMagnitude(buf + 1, a, decimals);
  char* begin = buf + 1;
  // A value that rounds to zero is written without a minus sign.
  if (negative && !allZeroDigits(begin, end)) *--begin = '-';
  out.append(begin, end);
}

// General format: up to 15 significant digits of the exact value (halves away
// from zero), fixed notation for decimal exponents minExp..14, else "d.dddE-x".
std::string formatGeneral(double value, int minExp) {
  std::string out;
  if (appendNonFinite(out, value)) return out;
  if (value == 0) return "0";
  const double a = std::fabs(value);

  // 15 digits "d.dddddddddddddde+XX" correctly rounded, ties to even.
  char sci[40];
  char* sciEnd = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 14).ptr;

  // A genuine tie at 15 significant digits: the exact value has exactly 16
  // significant digits, the last one 5. For a = m * 2^q (m odd):
  // q < 0: the significant digits are those of m * 5^-q (odd, ends in 5);
  // q = 0 or 1: an integer below 2^54 whose digits we can inspect;
  // q >= 2: impossible (the 5^q factor could not fit beside 16 digits in m).
  const Binary b = decompose(a);
  bool tie = false;
  if (b.q < 0) {
    if (-b.q <= 22) {
      unsigned __int128 n = b.m;
      for (int i = 0; i < -b.q; ++i) n *= 5;
      tie = n >= 1000000000000000ULL && n < 10000000000000000ULL;
    }
  } else if (b.q <= 1) {
    std::uint64_t n = b.m << b.q;
    while (n % 10 == 0) n /= 10;
    tie = n >= 1000000000000000ULL && n < 10000000000000000ULL && n % 10 == 5;
  }

  char digits[20];
  int nd = 0;
  int exp10 = 0;
  if (tie) {
    sciEnd = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 15).ptr;
  }
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(sciEnd - sci)));
  for (const char* p = sci; p != e; ++p)
    if (*p != '.') digits[nd++] = *p;
  const char* expText = e + 1;
  if (*expText == '+') ++expText;
  std::from_chars(expText, sciEnd, exp10);
  if (tie) {
    --nd;  // the final 5
    if (incrementDigits(digits, digits + nd)) {
      digits[0] = '1';
      ++exp10;
    }
  }
  while (nd > 1 && digits[nd - 1] == '0') --nd;

  if (std::signbit(value)) out += '-';
  if (exp10 >= minExp && exp10 <= 14) {
    if (exp10 >= 0) {
      const int intDigits = exp10 + 1;
      if (nd <= intDigits) {
        out.append(digits, static_cast<std::size_t>(nd));
        out.append(static_cast<std::size_t>(intDigits - nd), '0');
      } else {
        out.append(digits, static_cast<std::size_t>(intDigits));
        out += '.';
        out.append(digits + intDigits, static_cast<std::size_t>(nd - intDigits));
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out.append(digits, static_cast<std::size_t>(nd));
    }
  } else {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(nd - 1));
    }
    out += 'E';
    char expBuf[8];
    out.append(expBuf, std::to_chars(expBuf, expBuf + sizeof expBuf, exp10).ptr);
  }
  return out;
}

}  // namespace

std::string formatFixed(double value, int decimals) {
  std::string out;
  appendFixedImpl(out, value, decimals);
  return out;
}

void appendFixed(std::string& out, double value, int decimals) { appendFixedImpl(out, value, decimals); }

namespace {

// The digits of every whole number below 10000, left-aligned in four bytes,
// and their count: a spectrum count is then one four-byte store.
struct SmallWholeTexts {
  char text[10000][4];
  unsigned char length[10000];
};

constexpr SmallWholeTexts makeSmallWholeTexts() {
  SmallWholeTexts t{};
  for (int k = 0; k < 10000; ++k) {
    const int n = k < 10 ? 1 : k < 100 ? 2 : k < 1000 ? 3 : 4;
    int r = k;
    for (int i = n - 1; i >= 0; --i) {
      t.text[k][i] = static_cast<char>('0' + r % 10);
      r /= 10;
    }
    for (int i = n; i < 4; ++i) t.text[k][i] = '0';
    t.length[k] = static_cast<unsigned char>(n);
  }
  return t;
}

constexpr SmallWholeTexts kSmallWhole = makeSmallWholeTexts();

// The numbers below 10000 right-aligned in four characters, blanks before
// ("   7", "9999"): written over a blank column's last four characters.
struct RightAlignedTexts {
  char text[10000][4];
};

constexpr RightAlignedTexts makeRightAlignedTexts() {
  RightAlignedTexts t{};
  for (int k = 0; k < 10000; ++k) {
    int r = k;
    for (int i = 3; i >= 0; --i) {
      t.text[k][i] = i == 3 || r != 0 ? static_cast<char>('0' + r % 10) : ' ';
      r /= 10;
    }
  }
  return t;
}

constexpr RightAlignedTexts kRightAligned = makeRightAlignedTexts();

// Writes a whole number below 2^32 at p; returns the end.
inline char* writeWhole(char* p, std::uint32_t k) {
  if (k < 10000) {
    std::memcpy(p, kSmallWhole.text[k], 4);
    return p + kSmallWhole.length[k];
  }
  const int n = k < 100000 ? 5 : k < 1000000 ? 6 : k < 10000000 ? 7 : k < 100000000 ? 8 : k < 1000000000 ? 9 : 10;
  char* e = p + n;
  do {
    *--e = static_cast<char>('0' + k % 10);
    k /= 10;
  } while (k != 0);
  return p + n;
}

}  // namespace

void appendFixedList(std::string& out, std::span<const float> values, int decimals, std::string_view delimiter) {
  if (values.empty()) return;
  const std::size_t d = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  const std::size_t dl = delimiter.size();
  const char d0 = dl > 0 ? delimiter[0] : '\0';
  // A number below 10000 with its delimiter needs at most perValue bytes (it
  // is stored as four bytes, then the decimals). The buffer always has room
  // for that for every value still to come, plus slack, so that the common
  // path never checks; the other paths make room for themselves.
  const std::size_t perValue = 5 + d + dl;
  const std::size_t slack = 16 + d + dl;
  std::size_t used = out.size();
  out.resize(used + values.size() * perValue + slack);
  char* p = out.data() + used;
  std::string other;  // values off the whole-number path
  const float* it = values.data();
  const float* const end = it + values.size();
  // Makes room for `extra` bytes besides those of the values after `it`.
  auto ensureRoom = [&](std::size_t extra) {
    const auto at = static_cast<std::size_t>(p - out.data());
    const std::size_t need = at + static_cast<std::size_t>(end - it) * perValue + slack + extra;
    if (need > out.size()) {
      out.resize(std::max(need, 2 * out.size()));
      p = out.data() + at;
    }
  };
  for (;;) {
    const float f = *it;
    // Whole numbers below 2^32 straight from their digits (-0 gives "0", as
    // every value that rounds to zero); NaN fails the range test.
    if (f >= 0.0f && f < 10000.0f && static_cast<float>(static_cast<std::uint32_t>(f)) == f) {
      const auto k = static_cast<std::uint32_t>(f);
      std::memcpy(p, kSmallWhole.text[k], 4);
      p += kSmallWhole.length[k];
      if (d > 0) {
        *p++ = '.';
        std::memset(p, '0', d);
        p += d;
      }
    } else if (f >= 10000.0f && f < 4294967296.0f && static_cast<float>(static_cast<std::uint32_t>(f)) == f) {
      ensureRoom(10 + d);
      p = writeWhole(p, static_cast<std::uint32_t>(f));
      if (d > 0) {
        *p++ = '.';
        std::memset(p, '0', d);
        p += d;
      }
    } else {
      other.clear();
      appendFixedImpl(other, f, decimals);
      ensureRoom(other.size());
      std::memcpy(p, other.data(), other.size());
      p += other.size();
    }
    if (++it == end) break;
    // Short copies by hand: a library call per byte or two costs more than
    // the number itself.
    if (dl == 1)
      *p++ = d0;
    else
      for (char c : delimiter) *p++ = c;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

namespace {

// The list writer for whole numbers (packed spectrum counts and their sums):
// no value leaves the table-and-digits path, so the room is made once.
template <class T>
void appendWholeList(std::string& out, std::span<const T> values, int decimals, std::string_view delimiter) {
  if (values.empty()) return;
  const std::size_t d = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  const std::size_t dl = delimiter.size();
  const char d0 = dl > 0 ? delimiter[0] : '\0';
  // Five digits at most below 65536, ten below 2^32 (a table entry is stored
  // as four bytes), the decimals with their point, the delimiter.
  constexpr std::size_t kDigits = sizeof(T) <= 2 ? 5 : 10;
  const std::size_t perValue = kDigits + (d > 0 ? d + 1 : 0) + dl;
  const std::size_t used = out.size();
  out.resize(used + values.size() * perValue);
  char* p = out.data() + used;
  const T* it = values.data();
  const T* const end = it + values.size();
  for (;;) {
    const std::uint32_t k = *it;
    if (sizeof(T) == 1 || k < 10000) {
      std::memcpy(p, kSmallWhole.text[k], 4);
      p += kSmallWhole.length[k];
    } else {
      p = writeWhole(p, k);
    }
    if (d > 0) {
      *p++ = '.';
      std::memset(p, '0', d);
      p += d;
    }
    if (++it == end) break;
    if (dl == 1)
      *p++ = d0;
    else
      for (char c : delimiter) *p++ = c;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

void appendFixedList(std::string& out, std::span<const std::uint8_t> values, int decimals, std::string_view delimiter) {
  appendWholeList(out, values, decimals, delimiter);
}

void appendFixedList(std::string& out, std::span<const std::uint16_t> values, int decimals,
                     std::string_view delimiter) {
  appendWholeList(out, values, decimals, delimiter);
}

void appendFixedList(std::string& out, std::span<const std::uint32_t> values, int decimals,
                     std::string_view delimiter) {
  appendWholeList(out, values, decimals, delimiter);
}

void appendFixedListPadded(std::string& out, std::span<const std::uint32_t> values, int decimals, int width) {
  if (values.empty()) return;
  const std::size_t d = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  const std::size_t fraction = d > 0 ? d + 1 : 0;
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  auto digitsOf = [](std::uint32_t k) {
    std::size_t digits = 1;
    for (; k >= 10; k /= 10) ++digits;
    return digits;
  };
  const std::size_t used = out.size();
  const std::size_t widest = digitsOf(*std::max_element(values.begin(), values.end())) + fraction;
  if (d == 0 && widest <= w && w <= 4) {
    // Narrow whole columns (every value below 10000): each value's four
    // right-aligned characters end at the end of its column. From the last
    // column to the first, so that the characters a value's four reach into
    // the columns before are written over by those columns' own; the first
    // columns, whose four would reach before the list (into other fields),
    // get only their own width.
    out.resize(used + values.size() * w);
    char* end = out.data() + out.size();
    std::size_t i = values.size();
    for (; i > 0 && i * w >= 4; end -= w) std::memcpy(end - 4, kRightAligned.text[values[--i]], 4);
    for (; i > 0; end -= w) std::memcpy(end - w, kRightAligned.text[values[--i]] + 4 - w, w);
    return;
  }
  if (widest <= w) {
    // Every value fits its column: the columns made blank at once, then each
    // value's digits written at the right end of its own.
    out.resize(used + values.size() * w, ' ');
    char* column = out.data() + used;
    for (std::uint32_t k : values) {
      char* e = column + w;
      if (d > 0) {
        e -= d;
        std::memset(e, '0', d);
        *--e = '.';
      }
      // Most counts are small: the last four characters of their
      // right-aligned text at once (fewer in a narrower column, which still
      // holds every value's digits), their blanks over blanks.
      if (k < 10000) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(e - column), 4);
        std::memcpy(e - n, kRightAligned.text[k] + 4 - n, n);
        column += w;
        continue;
      }
      do {
        *--e = static_cast<char>('0' + k % 10);
        k /= 10;
      } while (k != 0);
      column += w;
    }
    return;
  }
  out.resize(used + values.size() * std::max<std::size_t>(w, 10 + fraction));
  char* p = out.data() + used;
  for (std::uint32_t k : values) {
    const std::size_t digits = digitsOf(k);
    const std::size_t n = digits + fraction;
    if (n < w) {
      std::memset(p, ' ', w - n);
      p += w - n;
    }
    char* e = p + digits;
    do {
      *--e = static_cast<char>('0' + k % 10);
      k /= 10;
    } while (k != 0);
    p += digits;
    if (d > 0) {
      *p++ = '.';
      std::memset(p, '0', d);
      p += d;
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

int fixedFormatDecimals(std::string_view format) {
  if (format.size() < 2 || format[0] != '0' || format[1] != '.') return -1;
  for (std::size_t i = 2; i < format.size(); ++i)
    if (format[i] != '0') return -1;
  return static_cast<int>(format.size() - 2);
}

std::string formatWithFormat(double value, std::string_view format) {
  const int decimals = fixedFormatDecimals(format);
  // Any other format text (an empty one, for instance) falls back to the
  // general format.
  if (decimals < 0) return formatGeneralTable(value);
  return formatFixed(value, decimals);
}

std::string formatGeneralRecord(double value) { return formatGeneral(value, -4); }

std::string formatGeneralTable(double value) { return formatGeneral(value, -5); }

std::string formatInt(long long value) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace klio
