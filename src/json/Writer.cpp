#include "json/Writer.h"

#include <cstdint>

#include "json/Document.h"

namespace klio::json {

namespace {

const char kHex[] = "0123456789ABCDEF";

void appendU(std::string& out, std::uint32_t unit) {
  char buf[6] = {
      '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(buf, 6);
}

// Decodes one UTF-8 sequence at s[i]; answers the code point and advances i.
// A byte that does not start a valid sequence is taken as the code point of
// the same number (so nothing is lost, and the output stays pure ASCII).
std::uint32_t decodeUtf8(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  // Bounds-checked, so a sequence cut off at the end of s fails here and falls to the single-byte
  // path.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  // Lead bytes C0 and C1 are left out because they could only form overlong encodings. Example: C3
  // A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    std::uint32_t cp = ((b0 & 0x1Fu) << 6) | at(1);
    i += 2;
    return cp;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    std::uint32_t cp = ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
    // Rejects overlong forms below U+0800 and encoded surrogates, which fall through to the
    // single-byte path.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    std::uint32_t cp = ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    // Rejects overlong four-byte forms and values above U+10FFFF, such as those beginning F4 90.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  i += 1;
  return b0;
}

void appendIndent(std::string& out, int indent, int level) {
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// Needs a present value, since kind() is not valid on an absent one; the public entry points check
// exists(), and children are always present.
void writeCompact(std::string& out, Value v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += v.boolValue() ? "true" : "false";
      return;
    case Kind::Number:
      out += v.numberText();
      return;
    case Kind::String:
      appendQuotedString(out, v.stringValue());
      return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (Value e : v.elements()) {
        if (!first) out += ',';
        first = false;
        writeCompact(out, e);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (Value m : v.members()) {
        if (!first) out += ',';
        first = false;
        appendQuotedString(out, m.name());
        out += ':';
        writeCompact(out, m);
      }
      out += '}';
      return;
    }
  }
}

void writePretty(std::string& out, Value v, int indent, int level) {
  switch (v.kind()) {
    case Kind::Array:
    case Kind::Object: {
      bool isObject = v.kind() == Kind::Object;
      // Empty containers stay on one line, with no newline or indentation inside.
      if (v.size() == 0) {
        out += isObject ? "{}" : "[]";
        return;
      }
      out += isObject ? "{\n" : "[\n";
      bool first = true;
      for (Value c : v.children()) {
        if (!first) out += ",\n";
        first = false;
        appendIndent(out, indent, level + 1);
        if (isObject) {
          appendQuotedString(out, c.name());
          out += ": ";
        }
        writePretty(out, c, indent, level + 1);
      }
      // The closing bracket goes on its own line at the parent's level. With indent 4 and level 1,
      // that means four spaces before it.
      out += '\n';
      appendIndent(out, indent, level);
      out += isObject ? '}' : ']';
      return;
    }
    default:
      writeCompact(out, v);
  }
}

}  // namespace

void appendQuotedString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the run of characters that need no escape in one go.
    std::size_t j = i;
    while (j < s.size()) {
      auto c = static_cast<unsigned char>(s[j]);
      // DEL (127) does not stop the run and is copied as it is; every byte that stops it is a
      // control character, one of the three escaped ASCII characters, or a byte above 127.
      if (c < 32 || c > 127 || c == '"' || c == '\\' || c == '/') break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '/':
        out += "\\/";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 128) {  // other control characters and DEL
      if (c < 32)
        appendU(out, c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    // decodeUtf8 advances i past the whole sequence, between one and four bytes.
    std::uint32_t cp = decodeUtf8(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendU(out, 0xD800 + (cp >> 10));
      appendU(out, 0xDC00 + (cp & 0x3FF));
    } else {
      appendU(out, cp);
    }
  }
  out += '"';
}

void appendCompact(std::string& out, Value v) {
  // An absent value appends nothing, so toCompact of an absent value is the empty string rather
  // than null.
  if (v.exists()) writeCompact(out, v);
}

std::string toCompact(Value v) {
  std::string out;
  appendCompact(out, v);
  return out;
}

void appendPretty(std::string& out, Value v, int indent) {
  if (v.exists()) writePretty(out, v, indent, 0);
}

std::string toPretty(Value v, int indent) {
  std::string out;
  appendPretty(out, v, indent);
  return out;
}

void appendRecordEscaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size()) {
      auto c = static_cast<unsigned char>(s[j]);
      // Unlike appendQuotedString, only control characters, the double quote and the backslash
      // stop the run, so "/", DEL and UTF-8 bytes are copied unchanged.
      if (c < 32 || c == '"' || c == '\\') break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    // Every escape here consumes exactly one byte, so i is advanced at the read itself.
    auto c = static_cast<unsigned char>(s[i++]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        appendU(out, c);
        break;
    }
  }
}

std::string recordEscaped(std::string_view text) {
  std::string out;
  appendRecordEscaped(out, text);
  return out;
}

}  // namespace klio::json
