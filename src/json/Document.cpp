#include "json/Document.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "json/Builder.h"
#include "json/StructuralIndex.h"

namespace klio::json {

namespace {

constexpr std::size_t kPadding = StructuralIndex::kPadding;

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// One open array or object while parsing.
struct OpenContainer {
  std::uint32_t node;
  std::uint32_t count;
  bool object;
};

struct Document::ParserState {
  // simdjson's stage 1 (the structural indexer, with the best SIMD kernel of
  // this processor): it validates UTF-8, finds the strings and control
  // characters in them, and lists the positions of every structural
  // character and every scalar's first byte.
  StructuralIndex indexer{Document::kMaxDepth + 1};
  std::vector<OpenContainer> open;
};

// Builds the node vector from simdjson's structural index in one pass over
// the tokens, validating the grammar as it goes (the indexer does not).
//
// The input is copied to the front of the document's arena, followed by
// simdjson's padding; numbers, and strings and names without escapes, are
// views into that copy. Unescaped strings are appended behind the padding.
class DocumentParser {
 public:
  explicit DocumentParser(Document& doc) : doc_(doc), st_(*doc.parser_) {}

  void run(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 2 * kPadding) fail("document too large");
    const auto len = static_cast<std::uint32_t>(text.size());
    std::string& arena = doc_.arena_;
    // Input, padding, and room for unescaped strings (never longer than
    // their escaped form), so the arena rarely grows while parsing.
    arena.reserve(2 * std::size_t(len) + 2 * kPadding);
    arena.assign(text);
    arena.append(kPadding, ' ');
    StructuralIndex& ix = st_.indexer;
    ix.index(reinterpret_cast<const std::uint8_t*>(arena.data()), len);
    const std::uint32_t n = ix.count();
    // The indexer puts `len` behind the last index, so idx[i + 1] is the end
    // bound of token i for every token.
    const std::uint32_t* idx = ix.positions();
    // Every value begins at a structural index, so n nodes are enough; they
    // are written through a cursor and the vector is cut to size at the end.
    auto& nodes = doc_.nodes_;
    nodes.resize(n);
    Node* const first = nodes.data();
    Node* out = first;
    std::uint32_t used = 0;  // nodes written (out - first)
    std::vector<OpenContainer>& open = st_.open;
    open.clear();
    base_ = arena.data();

    std::uint32_t i = 0;
    std::uint32_t nameOff = 0, nameLen = 0;
    char c;

  value:
    if (i >= n) fail("unexpected end");
    c = base_[idx[i]];
    switch (c) {
      case '{':
      case '[': {
        if (open.size() >= static_cast<std::size_t>(Document::kMaxDepth)) fail("nesting too deep");
        const bool object = c == '{';
        const std::uint32_t self = used++;
        *out++ = Node{used, 0, 0, 0, nameOff, nameLen, object ? Kind::Object : Kind::Array, false};
        open.push_back(OpenContainer{self, 0, object});
        ++i;
        if (i < n && base_[idx[i]] == (object ? '}' : ']')) {
          ++i;
          goto close;
        }
        if (object) goto member;
        nameOff = nameLen = 0;
        goto value;
      }
      case '"': {
        std::uint32_t off, slen;
        string(idx[i], idx[i + 1], off, slen);
        *out = Node{++used, 0, off, slen, nameOff, nameLen, Kind::String, false};
        ++out;
        break;
      }
      case 't':
        literal(idx[i], idx[i + 1], "true", 4);
        *out = Node{++used, 0, 0, 0, nameOff, nameLen, Kind::Bool, true};
        ++out;
        break;
      case 'f':
        literal(idx[i], idx[i + 1], "false", 5);
        *out = Node{++used, 0, 0, 0, nameOff, nameLen, Kind::Bool, false};
        ++out;
        break;
      case 'n':
        literal(idx[i], idx[i + 1], "null", 4);
        *out = Node{++used, 0, 0, 0, nameOff, nameLen, Kind::Null, false};
        ++out;
        break;
      default: {
        if (c != '-' && !isDigit(c)) fail("unexpected character");
        const std::uint32_t start = idx[i];
        const NumberToken t = number(start, idx[i + 1]);
        *out = Node{++used, t.value, start, t.len, nameOff, nameLen, Kind::Number, t.small};
        ++out;
        break;
      }
    }
    ++i;

  next:
    // A value has just been completed: it counts in its container, which
    // continues with a comma or ends with its closing bracket.
    if (open.empty()) goto done;
    {
      OpenContainer& top = open.back();
      ++top.count;
      if (i >= n) fail("unexpected end");
      c = base_[idx[i]];
      if (c == ',') {
        ++i;
        if (top.object) goto member;
        // A run of numbers in an array (a spectrum) is taken here, without
        // the general dispatch. idx[n] and idx[n + 1] hold the input length,
        // where the padding stands, so peeking one token ahead is safe.
        std::uint32_t count = top.count;
        for (;;) {
          const std::uint32_t start = idx[i];
          const char d = base_[start];
          if (d != '-' && !isDigit(d)) break;
          const NumberToken t = number(start, idx[i + 1]);
          *out = Node{++used, t.value, start, t.len, 0, 0, Kind::Number, t.small};
          ++out;
          ++count;
          const char sep = base_[idx[i + 1]];
          i += 2;
          if (sep == ',') continue;
          if (sep != ']' || i > n) fail("expected a comma or a closing bracket");
          top.count = count;
          goto close;
        }
        top.count = count;
        nameOff = nameLen = 0;
        goto value;
      }
      if (c != (top.object ? '}' : ']')) fail("expected a comma or a closing bracket");
      ++i;
    }

  close : {
    const OpenContainer& top = open.back();
    Node& node = first[top.node];
    node.count = top.count;
    node.end = used;
    open.pop_back();
    goto next;
  }

  member:
    // A member name, a colon, then the member's value.
    if (i + 1 >= n || base_[idx[i]] != '"') fail("expected a member name");
    string(idx[i], idx[i + 1], nameOff, nameLen);
    if (base_[idx[i + 1]] != ':') fail("expected a colon");
    i += 2;
    goto value;

  done:
    if (i != n) fail("trailing content");
    nodes.resize(used);
  }

 private:
  [[noreturn]] static void fail(const char* what) { throw ParseError(std::string("Invalid JSON: ") + what); }

  // Only white space may stand between the end of a token and the next
  // structural index `bound`.
  void onlySpaceUntil(std::uint32_t pos, std::uint32_t bound) const {
    for (; pos < bound; ++pos)
      if (!isSpace(base_[pos])) fail("unexpected character");
  }

  struct NumberToken {
    std::uint32_t len;
    std::uint32_t value;  // the value when `small`
    bool small;           // a plain non-negative integer of at most 9 digits
  };

  // A number token at `start`. The character at the next structural index
  // `bound` is never part of a number (it is an operator, a quote, the
  // padding, or follows white space), so the digit loops need no bound of
  // their own.
  NumberToken number(std::uint32_t start, std::uint32_t bound) const {
    const char* p = base_ + start;
    const bool negative = *p == '-';
    p += negative;
    const char* const digits = p;
    std::uint64_t k = 0;  // wraps for long digit runs; used only when small
    if (*p == '0') {
      ++p;
    } else if (isDigit(*p)) {
      do {
        k = k * 10 + static_cast<unsigned>(*p - '0');
        ++p;
      } while (isDigit(*p));
    } else {
      fail("malformed number");
    }
    bool small = !negative && p - digits <= 9;
    if (*p == '.') {
      ++p;
      if (!isDigit(*p)) fail("malformed number");
      do ++p;
      while (isDigit(*p));
      small = false;
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!isDigit(*p)) fail("malformed number");
      do ++p;
      while (isDigit(*p));
      small = false;
    }
    const auto end = static_cast<std::uint32_t>(p - base_);
    onlySpaceUntil(end, bound);
    return NumberToken{end - start, small ? static_cast<std::uint32_t>(k) : 0, small};
  }

  // true, false or null at `start` (the padding behind the input makes the
  // comparison safe near its end; a shorter token ends in an operator or
  // white space, which the comparison meets first).
  void literal(std::uint32_t start, std::uint32_t bound, const char* word, std::uint32_t len) const {
    if (std::memcmp(base_ + start, word, len) != 0) fail("malformed literal");
    onlySpaceUntil(start + len, bound);
  }

  // A string token from its opening quote at `start` to the next structural
  // index `bound`: the indexer has found its closing quote, so the token is
  // the quoted text followed by nothing but white space.
  void string(std::uint32_t start, std::uint32_t bound, std::uint32_t& off, std::uint32_t& len) {
    std::uint32_t end = bound;
    while (end > start && isSpace(base_[end - 1])) --end;
    if (end < start + 2 || base_[end - 1] != '"') fail("malformed string");
    const std::uint32_t rawOff = start + 1, rawLen = end - 1 - rawOff;
    if (std::memchr(base_ + rawOff, '\\', rawLen) == nullptr) {
      off = rawOff;
      len = rawLen;
      return;
    }
    // Escapes: simdjson unescapes (and validates) into the arena behind the
    // input; it may store up to a padding's worth beyond the result.
    std::string& arena = doc_.arena_;
    const std::size_t at = arena.size();
    arena.resize(at + rawLen + kPadding);
    base_ = arena.data();
    auto* dst = reinterpret_cast<std::uint8_t*>(arena.data() + at);
    std::uint8_t* dstEnd = st_.indexer.unescape(reinterpret_cast<const std::uint8_t*>(base_ + rawOff), dst);
    if (dstEnd == nullptr) fail("invalid escape in string");
    arena.resize(at + static_cast<std::size_t>(dstEnd - dst));
    off = static_cast<std::uint32_t>(at);
    len = static_cast<std::uint32_t>(dstEnd - dst);
  }

  Document& doc_;
  Document::ParserState& st_;
  const char* base_ = nullptr;  // the arena's data (the input copy first)
};

Document::Document() = default;
Document::~Document() = default;
Document::Document(const Document& other) : nodes_(other.nodes_), arena_(other.arena_) {}
Document& Document::operator=(const Document& other) {
  if (this != &other) {
    nodes_ = other.nodes_;
    arena_ = other.arena_;
  }
  return *this;
}
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;

void Document::clear() {
  nodes_.clear();
  arena_.clear();
}

void Document::parse(std::string_view text) {
  clear();
  if (!parser_) parser_ = std::make_unique<ParserState>();
  try {
    DocumentParser(*this).run(text);
  } catch (...) {
    clear();
    throw;
  }
}

bool Document::tryParse(std::string_view text) noexcept {
  try {
    parse(text);
    return true;
  } catch (...) {
    clear();
    return false;
  }
}

Document Document::fromText(std::string_view text) {
  Document d;
  d.parse(text);
  return d;
}

Value Value::findLast(std::string_view name) const {
  Value found;
  if (!exists() || node().kind != Kind::Object) return found;
  for (Value m : children())
    if (m.name() == name) found = m;
  return found;
}

Value Value::at(std::size_t i) const {
  for (Value v : children()) {
    if (i == 0) return v;
    --i;
  }
  return Value();
}

Document Value::copy() const {
  Document d;
  if (exists()) {
    Builder b(d);
    b.value(*this);
  }
  return d;
}

}  // namespace klio::json
