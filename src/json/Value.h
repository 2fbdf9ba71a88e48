#pragma once

// A read-only handle on one value of a parsed JSON document.
//
// A Value is two words (document pointer, node index) and is passed by value.
// It stays valid as long as its Document is neither changed nor destroyed.
// A default-constructed Value is "absent" (what find() answers for a missing
// member); every other accessor requires a present value.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace klio::json {

class Document;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// One node of a document's flat preorder tree. Children of an array or
// object follow their parent directly; `end` is the index one past the last
// node of the subtree, so siblings are reached without visiting children.
//
// A number node whose text is a plain non-negative integer of at most nine
// digits may carry its value: `boolean` is then set and `count` holds it (the
// parser records it; readers of arrays of counts use it).
struct Node {
  std::uint32_t end = 0;      // one past the last node of this subtree
  std::uint32_t count = 0;    // number of children (arrays and objects)
  std::uint32_t textOff = 0;  // number text or string value, in the text arena
  std::uint32_t textLen = 0;
  std::uint32_t nameOff = 0;  // member name when the parent is an object
  std::uint32_t nameLen = 0;
  Kind kind = Kind::Null;
  bool boolean = false;  // the value of a Bool; see above for a Number
};

class Value {
 public:
  Value() = default;
  Value(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}

  // False for the absent value.
  bool exists() const { return doc_ != nullptr; }
  explicit operator bool() const { return exists(); }

  Kind kind() const;
  bool isNull() const { return exists() && kind() == Kind::Null; }
  bool isBool() const { return exists() && kind() == Kind::Bool; }
  bool isNumber() const { return exists() && kind() == Kind::Number; }
  bool isString() const { return exists() && kind() == Kind::String; }
  bool isArray() const { return exists() && kind() == Kind::Array; }
  bool isObject() const { return exists() && kind() == Kind::Object; }

  // The number exactly as written in the text (numbers only).
  std::string_view numberText() const;
  // The unescaped UTF-8 string (strings only).
  std::string_view stringValue() const;
  bool boolValue() const;
  // Element or member count of an array or object; 0 for other kinds.
  std::size_t size() const;
  // Member name, when this value is a member of an object; empty otherwise.
  std::string_view name() const;

  // Iteration over the elements of an array or the members of an object (a
  // member is its value; its name is name()). Empty for other kinds.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    Iterator() = default;
    Iterator(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    Value operator*() const { return Value(doc_, index_); }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return index_ == o.index_; }
    bool operator!=(const Iterator& o) const { return index_ != o.index_; }

   private:
    const Document* doc_ = nullptr;
    std::uint32_t index_ = 0;
  };
  struct Range {
    Iterator first, last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
  };
  Range elements() const { return children(); }
  Range members() const { return children(); }
  Range children() const;

  // The i-th element or member (linear in i); absent when out of range.
  Value at(std::size_t i) const;

  // The FIRST member with this name (names compared byte for byte); absent
  // when there is none or this value is not an object. Duplicate members are
  // kept in the document; use findLast() for the last one.
  Value find(std::string_view name) const;
  Value findLast(std::string_view name) const;
  bool has(std::string_view name) const { return find(name).exists(); }

  // A deep copy of this value as the root of a new document.
  Document copy() const;

  const Document* document() const { return doc_; }
  std::uint32_t index() const { return index_; }

 private:
  const Node& node() const;
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

}  // namespace klio::json

#include "json/Document.h"
