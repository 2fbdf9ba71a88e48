/*
 * Builds a Document's flat preorder node vector one call at a time. Each value call goes through
 * addNode, which checks where the value may go, attaches any pending member name, counts the node
 * in the innermost open container and appends it. Begun containers stay on open_ until they are
 * ended; ending one sets its end index to the current node count, so iteration can skip the whole
 * subtree. Names, number texts and strings are appended to the document's arena and kept as offset
 * and length. copySubtree replays another document's value through these same calls.
 */
#include "json/Builder.h"

#include <string>

namespace klio::json {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Walks the JSON number grammar in order: optional minus, integer part, optional fraction,
// optional exponent, then requires all input consumed. For example, "-0.5" skips '-', takes '0',
// then '.' and '5', and ends with i == n.
bool isValidNumberText(std::string_view t) {
  std::size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero stands alone, so "01" stops at i = 1 and fails the final i == n check.
  if (t[i] == '0') {
    ++i;
  } else if (isDigit(t[i])) {
    while (i < n && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    // A fraction needs at least one digit: "1." and "1.e5" are rejected here.
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    // An exponent needs digits after its optional sign: "1e" and "1e+" are rejected.
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  return i == n;
}

Builder::Builder(Document& doc) : doc_(doc) { doc_.clear(); }

void Builder::beforeValue() {
  if (open_.empty()) {
    // Any node already present means the single top-level value has been written.
    if (!doc_.nodes_.empty()) throw Error("JSON builder: more than one top-level value");
    return;
  }
  const Node& parent = doc_.nodes_[open_.back()];
  if (parent.kind == Kind::Object && !haveKey_) throw Error("JSON builder: member value without a name");
}

std::uint32_t Builder::addNode(Kind kind) {
  beforeValue();
  auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
  Node n;
  n.kind = kind;
  // A leaf's subtree ends right after itself; endObject/endArray overwrite this for containers,
  // and the iterator's ++ jumps to end.
  n.end = index + 1;
  if (haveKey_) {
    n.nameOff = keyOff_;
    n.nameLen = keyLen_;
    haveKey_ = false;
  }
  // Only the direct parent is counted, so count is the number of children, not descendants.
  if (!open_.empty()) ++doc_.nodes_[open_.back()].count;
  doc_.nodes_.push_back(n);
  return index;
}

Builder& Builder::beginObject() {
  open_.push_back(addNode(Kind::Object));
  return *this;
}

Builder& Builder::beginArray() {
  open_.push_back(addNode(Kind::Array));
  return *this;
}

Builder& Builder::endObject() {
  // A pending key means a member name is still waiting for its value, so the object cannot be
  // closed yet.
  if (open_.empty() || doc_.nodes_[open_.back()].kind != Kind::Object || haveKey_)
    throw Error("JSON builder: endObject without a matching beginObject");
  doc_.nodes_[open_.back()].end = static_cast<std::uint32_t>(doc_.nodes_.size());
  open_.pop_back();
  return *this;
}

Builder& Builder::endArray() {
  if (open_.empty() || doc_.nodes_[open_.back()].kind != Kind::Array)
    throw Error("JSON builder: endArray without a matching beginArray");
  doc_.nodes_[open_.back()].end = static_cast<std::uint32_t>(doc_.nodes_.size());
  open_.pop_back();
  return *this;
}

Builder& Builder::key(std::string_view name) {
  if (open_.empty() || doc_.nodes_[open_.back()].kind != Kind::Object || haveKey_)
    throw Error("JSON builder: member name outside an object");
  // Offsets rather than pointers are kept because later appends may reallocate the arena.
  keyOff_ = static_cast<std::uint32_t>(doc_.arena_.size());
  keyLen_ = static_cast<std::uint32_t>(name.size());
  doc_.arena_.append(name);
  haveKey_ = true;
  return *this;
}

Builder& Builder::null() {
  addNode(Kind::Null);
  return *this;
}

Builder& Builder::boolean(bool b) {
  std::uint32_t i = addNode(Kind::Bool);
  doc_.nodes_[i].boolean = b;
  return *this;
}

Builder& Builder::number(std::string_view text) {
  if (!isValidNumberText(text)) throw ParseError("Invalid JSON: malformed number");
  std::uint32_t i = addNode(Kind::Number);
  Node& n = doc_.nodes_[i];
  n.textOff = static_cast<std::uint32_t>(doc_.arena_.size());
  n.textLen = static_cast<std::uint32_t>(text.size());
  doc_.arena_.append(text);
  return *this;
}

Builder& Builder::number(long long v) { return number(std::to_string(v)); }

Builder& Builder::string(std::string_view utf8) {
  std::uint32_t i = addNode(Kind::String);
  Node& n = doc_.nodes_[i];
  n.textOff = static_cast<std::uint32_t>(doc_.arena_.size());
  n.textLen = static_cast<std::uint32_t>(utf8.size());
  doc_.arena_.append(utf8);
  return *this;
}

Builder& Builder::value(Value v) {
  if (v.document() == &doc_) throw Error("JSON builder: cannot copy a value of the same document");
  copySubtree(v);
  return *this;
}

void Builder::copySubtree(Value v) {
  switch (v.kind()) {
    case Kind::Null:
      null();
      return;
    case Kind::Bool:
      boolean(v.boolValue());
      return;
    case Kind::Number: {
      // The number text is copied directly, without going through isValidNumberText again.
      std::uint32_t i = addNode(Kind::Number);
      std::string_view t = v.numberText();
      Node& n = doc_.nodes_[i];
      n.textOff = static_cast<std::uint32_t>(doc_.arena_.size());
      n.textLen = static_cast<std::uint32_t>(t.size());
      doc_.arena_.append(t);
      return;
    }
    case Kind::String:
      string(v.stringValue());
      return;
    case Kind::Array:
      beginArray();
      for (Value e : v.elements()) copySubtree(e);
      endArray();
      return;
    case Kind::Object:
      beginObject();
      for (Value m : v.members()) {
        // Every member, duplicates included, gets its name re-keyed before its value is copied.
        key(m.name());
        copySubtree(m);
      }
      endObject();
      return;
  }
}

// False for an empty document or while any container is still open.
bool Builder::complete() const { return open_.empty() && !doc_.nodes_.empty(); }

}  // namespace klio::json
