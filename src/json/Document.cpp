#include "json/Document.h"

#include <simdjson.h>

#include <utility>

#include "json/Builder.h"

namespace klio::json {

namespace ond = simdjson::ondemand;

struct Document::ParserState {
  ond::parser parser;
  std::string padded;  // the input copy with simdjson's padding behind it
};

// Walks a simdjson on-demand document completely and fills the node vector.
class DocumentParser {
 public:
  explicit DocumentParser(Document& doc) : doc_(doc) {}

  void run(std::string_view text) {
    Document::ParserState& st = *doc_.parser_;
    st.padded.clear();
    st.padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    st.padded.append(text);
    simdjson::padded_string_view input(st.padded.data(), text.size(), st.padded.capacity());
    ond::document d;
    check(st.parser.iterate(input).get(d));
    ond::json_type type;
    check(d.type().get(type));
    switch (type) {
      case ond::json_type::array: {
        ond::array a;
        check(d.get_array().get(a));
        walkArray(a, 1, 0, 0);
        break;
      }
      case ond::json_type::object: {
        ond::object o;
        check(d.get_object().get(o));
        walkObject(o, 1, 0, 0);
        break;
      }
      default:
        rootScalar(d, type, trim(text));
        return;
    }
    if (!atEnd(d)) fail("trailing content");
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw ParseError(std::string("Invalid JSON: ") + what);
  }
  static void check(simdjson::error_code e) {
    if (e != simdjson::SUCCESS) throw ParseError(std::string("Invalid JSON: ") + simdjson::error_message(e));
  }
  static bool atEnd(ond::document& d) {
    // current_location() answers OUT_OF_BOUNDS once every token is consumed.
    return d.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
  }

  std::uint32_t addText(std::string_view s) {
    auto off = static_cast<std::uint32_t>(doc_.arena_.size());
    doc_.arena_.append(s);
    return off;
  }

  std::uint32_t addNode(Kind kind, std::uint32_t nameOff, std::uint32_t nameLen) {
    auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
    Node& n = doc_.nodes_.emplace_back();
    n.kind = kind;
    n.nameOff = nameOff;
    n.nameLen = nameLen;
    n.end = index + 1;
    return index;
  }

  void addNumber(std::string_view raw, std::uint32_t nameOff, std::uint32_t nameLen) {
    raw = trim(raw);
    if (!isValidNumberText(raw)) fail("malformed number");
    std::uint32_t i = addNode(Kind::Number, nameOff, nameLen);
    std::uint32_t off = addText(raw);
    Node& n = doc_.nodes_[i];
    n.textOff = off;
    n.textLen = static_cast<std::uint32_t>(raw.size());
  }

  void addString(std::string_view s, std::uint32_t nameOff, std::uint32_t nameLen) {
    std::uint32_t i = addNode(Kind::String, nameOff, nameLen);
    std::uint32_t off = addText(s);
    Node& n = doc_.nodes_[i];
    n.textOff = off;
    n.textLen = static_cast<std::uint32_t>(s.size());
  }

  void rootScalar(ond::document& d, ond::json_type type, std::string_view whole) {
    switch (type) {
      case ond::json_type::number:
        // The whole (trimmed) text must be the number: nothing may follow it.
        addNumber(whole, 0, 0);
        return;
      case ond::json_type::string: {
        std::string_view s;
        check(d.get_string().get(s));
        addString(s, 0, 0);
        break;
      }
      case ond::json_type::boolean: {
        bool b;
        check(d.get_bool().get(b));
        std::uint32_t i = addNode(Kind::Bool, 0, 0);
        doc_.nodes_[i].boolean = b;
        break;
      }
      case ond::json_type::null: {
        bool isNull = false;
        check(d.is_null().get(isNull));
        if (!isNull) fail("malformed null");
        addNode(Kind::Null, 0, 0);
        break;
      }
      default:
        fail("unexpected value");
    }
    if (!atEnd(d)) fail("trailing content");
  }

  void walkValue(ond::value v, int depth, std::uint32_t nameOff, std::uint32_t nameLen) {
    ond::json_type type;
    check(v.type().get(type));
    switch (type) {
      case ond::json_type::array: {
        ond::array a;
        check(v.get_array().get(a));
        walkArray(a, depth + 1, nameOff, nameLen);
        return;
      }
      case ond::json_type::object: {
        ond::object o;
        check(v.get_object().get(o));
        walkObject(o, depth + 1, nameOff, nameLen);
        return;
      }
      case ond::json_type::number:
        addNumber(v.raw_json_token(), nameOff, nameLen);
        return;
      case ond::json_type::string: {
        std::string_view s;
        check(v.get_string().get(s));
        addString(s, nameOff, nameLen);
        return;
      }
      case ond::json_type::boolean: {
        bool b;
        check(v.get_bool().get(b));
        std::uint32_t i = addNode(Kind::Bool, nameOff, nameLen);
        doc_.nodes_[i].boolean = b;
        return;
      }
      case ond::json_type::null: {
        bool isNull = false;
        check(v.is_null().get(isNull));
        if (!isNull) fail("malformed null");
        addNode(Kind::Null, nameOff, nameLen);
        return;
      }
    }
    fail("unexpected value");
  }

  void walkArray(ond::array& a, int depth, std::uint32_t nameOff, std::uint32_t nameLen) {
    if (depth > Document::kMaxDepth) fail("nesting too deep");
    std::uint32_t self = addNode(Kind::Array, nameOff, nameLen);
    std::uint32_t count = 0;
    for (auto element : a) {
      ond::value v;
      check(element.get(v));
      walkValue(v, depth, 0, 0);
      ++count;
    }
    Node& n = doc_.nodes_[self];
    n.count = count;
    n.end = static_cast<std::uint32_t>(doc_.nodes_.size());
  }

  void walkObject(ond::object& o, int depth, std::uint32_t nameOff, std::uint32_t nameLen) {
    if (depth > Document::kMaxDepth) fail("nesting too deep");
    std::uint32_t self = addNode(Kind::Object, nameOff, nameLen);
    std::uint32_t count = 0;
    for (auto field : o) {
      std::string_view key;
      check(field.unescaped_key().get(key));
      std::uint32_t off = addText(key);
      ond::value v;
      check(field.value().get(v));
      walkValue(v, depth, off, static_cast<std::uint32_t>(key.size()));
      ++count;
    }
    Node& n = doc_.nodes_[self];
    n.count = count;
    n.end = static_cast<std::uint32_t>(doc_.nodes_.size());
  }

  Document& doc_;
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
