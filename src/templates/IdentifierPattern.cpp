#include "templates/IdentifierPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/Error.h"

namespace klio {

namespace {

// The library's message for an error code.
std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

pcre2_code* compileOrThrow(std::string_view pattern) {
  if (pattern.empty()) throw Error("empty regular expression");
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &code, &offset, nullptr);
  if (!re) throw Error(pcreMessage(code) + " at offset " + std::to_string(offset));
  return re;
}

struct CodeDeleter {
  void operator()(pcre2_code* re) const { pcre2_code_free(re); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

// Match data of this thread, big enough for the whole match and two groups
// (a smaller vector than the pattern's groups still reports the whole match).
pcre2_match_data* threadMatchData() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(3, nullptr));
  if (!md) throw Error("out of memory for regular expression matching");
  return md.get();
}

struct MatchContextDeleter {
  void operator()(pcre2_match_context* mc) const { pcre2_match_context_free(mc); }
};

// The match context of identifier patterns: the step limit of
// IdentifierPattern. The matcher only reads it.
pcre2_match_context* limitedContext() {
  static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> mc(pcre2_match_context_create(nullptr));
    if (!mc) throw Error("out of memory for regular expression matching");
    pcre2_set_match_limit(mc.get(), IdentifierPattern::kMatchLimit);
    return mc;
  }();
  return context.get();
}

bool isLimitError(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
}

// Searches from `start` (with the library's default limits when `context` is
// null); answers the number of pairs set (>= 1), 0 for no match, or the
// negative PCRE2 code of a limit reached. Other errors are thrown.
int searchFrom(const pcre2_code* re, std::string_view subject, std::size_t start, pcre2_match_data* md,
               pcre2_match_context* context) {
  int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md, context);
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (isLimitError(rc)) return rc;
  if (rc < 0) throw Error(pcreMessage(rc));
  return rc == 0 ? 3 : rc;  // 0: more groups than pairs, all pairs set
}

// searchFrom for the fixed rewrites, with the library's default limits; a
// limit reached is an error.
int search(const pcre2_code* re, std::string_view subject, std::size_t start, pcre2_match_data* md) {
  const int rc = searchFrom(re, subject, start, md, nullptr);
  if (rc < 0) throw Error(pcreMessage(rc));
  return rc;
}

// One of the fixed rewrites: every match replaced by `replacement`, in which
// "\1" stands for the first group and every other character is literal.
class Rewrite {
 public:
  Rewrite(std::string_view pattern, std::string_view replacement)
      : re_(compileOrThrow(pattern)), replacement_(replacement) {}

  std::string apply(std::string_view subject) const {
    pcre2_match_data* md = threadMatchData();
    std::string out;
    std::size_t copied = 0;
    std::size_t start = 0;
    bool replaced = false;
    while (start <= subject.size()) {
      int pairs = search(re_.get(), subject, start, md);
      if (pairs == 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      out.append(subject.substr(copied, ov[0] - copied));
      for (std::size_t i = 0; i < replacement_.size(); ++i) {
        if (replacement_[i] == '\\' && i + 1 < replacement_.size() && replacement_[i + 1] == '1') {
          if (pairs > 1 && ov[2] != PCRE2_UNSET) out.append(subject.substr(ov[2], ov[3] - ov[2]));
          ++i;
        } else {
          out += replacement_[i];
        }
      }
      copied = ov[1];
      replaced = true;
      start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;  // step past an empty match
    }
    if (!replaced) return std::string(subject);
    out.append(subject.substr(copied));
    return out;
  }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> re_;
  std::string replacement_;
};

}  // namespace

std::string serialPattern(std::string_view identifier) {
  static const Rewrite rewrite("^([A-Za-z_]*_)[0-9]{4}$", "^\\1[0-9]{4}$");
  return rewrite.apply(identifier);
}

std::string serialPatternInJSON(std::string_view jsonText) {
  static const Rewrite rewrite("\"eID\":\"([A-Za-z_]*_)[0-9]{4}\"", "\"eID\":\"^\\1[0-9]{4}$\"");
  return rewrite.apply(jsonText);
}

std::string patternDisplayName(std::string_view stored) {
  static const Rewrite rewrite("\\^(.*)_\\[0-9\\]\\{4\\}\\$", "\\1_0000");
  return rewrite.apply(stored);
}

bool identifierMatches(std::string_view identifier, std::string_view stored, bool useRegEx) {
  if (!useRegEx) return identifier == stored;
  return IdentifierPattern(stored).matches(identifier);
}

// ---- IdentifierPattern ----

IdentifierPattern::IdentifierPattern(std::string_view stored) : source_(stored) { code_ = compileOrThrow(stored); }

IdentifierPattern::~IdentifierPattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

IdentifierPattern::Search IdentifierPattern::search(std::string_view identifier) const {
  pcre2_match_data* md = threadMatchData();
  const int rc = searchFrom(static_cast<const pcre2_code*>(code_), identifier, 0, md, limitedContext());
  if (rc < 0) return Search::stopped;
  if (rc == 0) return Search::noMatch;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  return ov[1] > ov[0] ? Search::match : Search::noMatch;
}

bool IdentifierPattern::matches(std::string_view identifier) const {
  const Search result = search(identifier);
  if (result == Search::stopped) throw Error("the pattern \"" + source_ + "\" took too long to match and was stopped");
  return result == Search::match;
}

// ---- IdentifierPatternCache ----

IdentifierPatternCache::IdentifierPatternCache() = default;
IdentifierPatternCache::~IdentifierPatternCache() = default;

const IdentifierPatternCache::Entry& IdentifierPatternCache::lookup(const std::string& stored) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(stored);
  if (it != entries_.end()) return *it->second;
  auto entry = std::make_unique<Entry>();
  try {
    entry->pattern = std::make_unique<IdentifierPattern>(stored);
  } catch (const Error& e) {
    entry->error = e.what();
  }
  // Entries are never removed while the cache is used, so the reference
  // stays valid after the lock is released (the map holds pointers).
  return *entries_.emplace(stored, std::move(entry)).first->second;
}

const IdentifierPattern& IdentifierPatternCache::compiled(const std::string& stored) const {
  const Entry& entry = lookup(stored);
  if (!entry.pattern) throw Error(entry.error);
  return *entry.pattern;
}

void IdentifierPatternCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace klio
