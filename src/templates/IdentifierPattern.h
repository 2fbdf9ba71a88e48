#pragma once

// Stored identifiers of templates and how sensor identifiers are matched
// against them.
//
// A sensor identifier (eId) is often a class word, an underscore and a
// four-digit serial number ("Detector_0815"). A template may store an
// all-serials pattern in its place: "^" + prefix + "[0-9]{4}$", the prefix
// being letters and underscores ending with an underscore. All expressions are
// PCRE2 (8-bit, no options, case-sensitive).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace klio {

// "Detector_1234" -> "^Detector_[0-9]{4}$"; any identifier of another shape
// (patterns included) comes back unchanged.
std::string serialPattern(std::string_view identifier);
// The same rewrite for every member written exactly as "eID":"<prefix>_dddd"
// anywhere in a JSON text (nested objects included).
std::string serialPatternInJSON(std::string_view jsonText);
// "^Detector_[0-9]{4}$" -> "Detector_0000"; a plain identifier comes back
// unchanged.
std::string patternDisplayName(std::string_view stored);

// With useRegEx: the stored identifier, compiled as a regular expression
// without escaping, finds a non-empty match in the identifier (unanchored
// search). Without: the two are equal. Throws klio::Error with the library's
// message when useRegEx is set and the stored identifier is empty or does not
// compile, or when the search is stopped at the match limit. Compiles on every call: repeated matching goes through
// IdentifierPattern or IdentifierPatternCache.
bool identifierMatches(std::string_view identifier, std::string_view stored, bool useRegEx);

// One stored identifier compiled once. matches() may be called from several
// threads at the same time.
//
// A search is stopped after kMatchLimit steps of the matcher (PCRE2's match
// limit): an expression that backtracks without end ("(a+)+$" on a long run
// of "a"s) cannot hang a run. Identifier patterns need a few hundred steps.
class IdentifierPattern {
 public:
  static constexpr std::uint32_t kMatchLimit = 1'000'000;

  enum class Search { noMatch, match, stopped };

  // Throws klio::Error (the library's message) for an empty or invalid
  // expression.
  explicit IdentifierPattern(std::string_view stored);
  ~IdentifierPattern();
  IdentifierPattern(const IdentifierPattern&) = delete;
  IdentifierPattern& operator=(const IdentifierPattern&) = delete;

  // Whether the expression finds a non-empty match in the identifier, or
  // `stopped` when the search reached a limit of the matcher.
  Search search(std::string_view identifier) const;
  // True when the expression finds a non-empty match in the identifier.
  // Throws klio::Error when the search is stopped.
  bool matches(std::string_view identifier) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  void* code_ = nullptr;  // pcre2_code_8
};

// The compiled forms of the stored identifiers that have been matched, each
// compiled on its first use and kept. An expression that does not compile is
// remembered too and raises its error again on every use. Thread-safe.
class IdentifierPatternCache {
 public:
  IdentifierPatternCache();
  ~IdentifierPatternCache();

  // The compiled form of `stored`, kept until clear(); throws klio::Error
  // (the library's message) when it does not compile.
  const IdentifierPattern& compiled(const std::string& stored) const;
  void clear();

 private:
  struct Entry {
    std::unique_ptr<IdentifierPattern> pattern;  // null when compiling failed
    std::string error;
  };
  const Entry& lookup(const std::string& stored) const;

  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace klio
