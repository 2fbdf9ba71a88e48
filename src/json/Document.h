#pragma once

// A parsed (or built) JSON document: a flat node vector in preorder plus an
// arena holding member names, number texts and strings (stored as offsets, so
// the arena may grow). Objects keep their members in input order, duplicates
// included; numbers keep the text they were written with. A parsed document's
// arena begins with the padded input copy: numbers, and names and strings
// without escapes, point into it; unescaped strings follow it.
//
// A Document is meant to be reused: parse() and clear() keep the capacity of
// the node vector, the arena and the simdjson structural indexer, so parsing
// line after line does not allocate in steady state.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/JsonError.h"
#include "json/Value.h"

namespace klio::json {

class Builder;

namespace detail {
// The node vector's allocator: construction without arguments leaves the
// storage as it is (a Node is a plain aggregate), so the parser can size the
// vector up front at no cost and then write each node it keeps exactly once.
template <class T>
struct NodeAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = NodeAllocator<U>;
  };
  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
}  // namespace detail

class Document {
 public:
  // Nesting deeper than this (arrays and objects) is rejected by parse().
  static constexpr int kMaxDepth = 256;

  Document();
  ~Document();
  Document(const Document& other);  // deep copy (no parser state)
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;

  // Parses one JSON text (leading and trailing white space allowed, nothing
  // else after the value). Throws ParseError; the document is then empty.
  void parse(std::string_view text);
  // As parse(), answering false instead of throwing.
  bool tryParse(std::string_view text) noexcept;
  static Document fromText(std::string_view text);

  // Empties the document, keeping its capacity.
  void clear();
  bool empty() const { return nodes_.empty(); }
  // The root value; absent when the document is empty.
  Value root() const { return empty() ? Value() : Value(this, 0); }

  std::size_t nodeCount() const { return nodes_.size(); }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  std::string_view text(std::uint32_t off, std::uint32_t len) const {
    return std::string_view(arena_.data() + off, len);
  }

 private:
  friend class Builder;
  friend class DocumentParser;
  std::vector<Node, detail::NodeAllocator<Node>> nodes_;
  std::string arena_;
  // Padded input copy and the simdjson parser, made on first parse().
  struct ParserState;
  std::unique_ptr<ParserState> parser_;
};

// ---- inline parts of Value (they need Document) ----

inline const Node& Value::node() const { return doc_->node(index_); }
inline Kind Value::kind() const { return node().kind; }
inline std::string_view Value::numberText() const {
  const Node& n = node();
  return doc_->text(n.textOff, n.textLen);
}
inline std::string_view Value::stringValue() const {
  const Node& n = node();
  return doc_->text(n.textOff, n.textLen);
}
inline bool Value::boolValue() const { return node().boolean; }
inline std::size_t Value::size() const {
  const Node& n = node();
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.count : 0;
}
inline std::string_view Value::name() const {
  const Node& n = node();
  return doc_->text(n.nameOff, n.nameLen);
}
inline Value::Iterator& Value::Iterator::operator++() {
  index_ = doc_->node(index_).end;
  return *this;
}
inline Value::Range Value::children() const {
  if (!exists()) return Range{};
  const Node& n = node();
  if ((n.kind != Kind::Array && n.kind != Kind::Object) || n.count == 0)
    return Range{Iterator(doc_, n.end), Iterator(doc_, n.end)};
  return Range{Iterator(doc_, index_ + 1), Iterator(doc_, n.end)};
}
inline Value Value::find(std::string_view name) const {
  if (!exists() || node().kind != Kind::Object) return Value();
  for (Value m : children())
    if (m.name() == name) return m;
  return Value();
}

}  // namespace klio::json
