#include "templates/TemplateMatcher.h"

#include <algorithm>
#include <limits>

#include "model/TRecordSensor.h"
#include "platform/Error.h"
#include "templates/IdentifierPattern.h"
#include "templates/TRecordTemplateQuantity.h"

namespace klio {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kSerialTail = "[0-9]{4}$";

// Characters with a meaning in the pattern dialect outside a class (and the
// closing brackets, which are literal only in some places).
bool isLiteral(std::string_view text) {
  return !text.empty() && text.find_first_of("\\^$.[]|()?*+{}") == std::string_view::npos;
}

bool isPrefixChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The prefix of an all-serials pattern "^<prefix>[0-9]{4}$" (letters and
// underscores ending with an underscore); empty for any other text.
std::string_view serialPrefix(std::string_view text) {
  if (text.size() < 1 + 1 + kSerialTail.size() || text.front() != '^' || !text.ends_with(kSerialTail)) return {};
  const std::string_view prefix = text.substr(1, text.size() - 1 - kSerialTail.size());
  if (prefix.back() != '_' || !std::all_of(prefix.begin(), prefix.end(), isPrefixChar)) return {};
  return prefix;
}

// The text that an all-serials pattern's prefix would have to be for eId to
// match: eId without its last four digits. "$" also matches before a final
// line feed, so one is dropped first. Empty when eId cannot match any.
std::string_view serialKeyOf(std::string_view eId) {
  if (!eId.empty() && eId.back() == '\n') eId.remove_suffix(1);
  if (eId.size() < 5 || !std::all_of(eId.end() - 4, eId.end(), isDigit)) return {};
  return eId.substr(0, eId.size() - 4);
}

std::string groupKey(std::string_view classID, std::string_view label) {
  std::string key = std::to_string(classID.size());
  key += ':';
  key += classID;
  key += label;
  return key;
}

}  // namespace

struct TemplateMatcher::Stored {
  enum class Kind { exact, literal, serials, pattern, invalid };
  Kind kind = Kind::exact;
  std::string text;
  const IdentifierPattern* pattern = nullptr;  // Kind::pattern; owned by the cache
  std::string error;                           // Kind::invalid
  mutable std::atomic<bool> stopped{false};    // Kind::pattern: reached the match limit
};

// The members of one group (the sensors of a class, or the entries of a class
// and label), by position in the template's list; for each text only its
// first position counts.
struct TemplateMatcher::Group {
  std::unordered_map<std::string, std::size_t> exact;           // exact and literal texts
  std::vector<std::pair<const Stored*, std::size_t>> literals;  // in list order
  std::size_t longestLiteral = 0;
  std::unordered_map<std::string, std::size_t> serials;         // prefix
  std::vector<std::pair<const Stored*, std::size_t>> patterns;  // in list order

  void add(const Stored& s, std::size_t position) {
    switch (s.kind) {
      case Stored::Kind::exact:
        exact.emplace(s.text, position);
        break;
      case Stored::Kind::literal:
        if (exact.emplace(s.text, position).second) {
          literals.emplace_back(&s, position);
          longestLiteral = std::max(longestLiteral, s.text.size());
        }
        break;
      case Stored::Kind::serials:
        serials.emplace(std::string(serialPrefix(s.text)), position);
        break;
      case Stored::Kind::pattern:
        patterns.emplace_back(&s, position);
        break;
      case Stored::Kind::invalid:
        break;
    }
  }
};

TemplateMatcher::TemplateMatcher(const std::vector<std::unique_ptr<TRecordSensor>>& sensors,
                                 const std::vector<std::unique_ptr<TRecordTemplateQuantity>>& quantities,
                                 const std::string& synchronizer, bool useRegEx, IdentifierPatternCache& patterns,
                                 StoppedHandler onStopped)
    : useRegEx_(useRegEx), patterns_(patterns), onStopped_(std::move(onStopped)) {
  if (!synchronizer.empty()) classify(synchronizer);
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    const TRecordSensor& s = *sensors[i];
    auto& group = sensorsByClass_[s.classID()];
    if (!group) group = std::make_unique<Group>();
    group->add(classify(s.eId()), i);
  }
  entries_.reserve(quantities.size());
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    const TRecordTemplateQuantity& q = *quantities[i];
    entries_.push_back(&q);
    const TRecordSensor* s = q.sensor();
    if (s == nullptr) continue;
    auto& group = quantitiesByKey_[groupKey(s->classID(), q.qLabel())];
    if (!group) group = std::make_unique<Group>();
    group->add(classify(s->eId()), i);
  }
}

TemplateMatcher::~TemplateMatcher() = default;

TemplateMatcher::Stored& TemplateMatcher::classify(const std::string& text) {
  auto it = storedByText_.find(text);
  if (it != storedByText_.end()) return *it->second;
  auto s = std::make_unique<Stored>();
  s->text = text;
  if (!useRegEx_) {
    s->kind = Stored::Kind::exact;
  } else if (isLiteral(text)) {
    s->kind = Stored::Kind::literal;
  } else if (!serialPrefix(text).empty()) {
    s->kind = Stored::Kind::serials;
  } else {
    try {
      s->pattern = &patterns_.compiled(text);
      s->kind = Stored::Kind::pattern;
    } catch (const Error& e) {
      s->kind = Stored::Kind::invalid;
      s->error = e.what();
    }
  }
  Stored& result = *s;
  storedByText_.emplace(text, s.get());
  stored_.push_back(std::move(s));
  return result;
}

// One stored identifier against eId, as IdentifierPattern would answer
// (equality without useRegEx); a search stopped at the limit is reported
// the first time and answers false.
bool TemplateMatcher::search(const Stored& stored, std::string_view eId) const {
  switch (stored.kind) {
    case Stored::Kind::exact:
      return eId == stored.text;
    case Stored::Kind::literal:
      return eId.find(stored.text) != std::string_view::npos;
    case Stored::Kind::serials:
      return serialKeyOf(eId) == serialPrefix(stored.text);
    case Stored::Kind::invalid:
      return false;
    case Stored::Kind::pattern:
      break;
  }
  if (stored.stopped.load(std::memory_order_relaxed)) return false;
  switch (stored.pattern->search(eId)) {
    case IdentifierPattern::Search::match:
      return true;
    case IdentifierPattern::Search::noMatch:
      return false;
    case IdentifierPattern::Search::stopped:
      break;
  }
  if (!stored.stopped.exchange(true) && onStopped_) onStopped_(stored.text, eId);
  return false;
}

// The smallest position in the group whose stored identifier matches eId.
std::size_t TemplateMatcher::first(const Group& group, std::string_view eId) const {
  std::size_t best = kNone;
  const auto take = [&best](const std::unordered_map<std::string, std::size_t>& map, std::string_view key) {
    auto it = map.find(std::string(key));
    if (it != map.end()) best = std::min(best, it->second);
  };
  if (!useRegEx_) {
    take(group.exact, eId);
    return best;
  }
  // Literals: a stored text contained in eId. Scanning them costs one search
  // each, looking up eId's substrings one lookup each: the cheaper way.
  if (!group.literals.empty()) {
    std::size_t substrings = 0;
    for (std::size_t start = 0; start < eId.size(); ++start)
      substrings += std::min(group.longestLiteral, eId.size() - start);
    if (group.literals.size() <= substrings) {
      for (const auto& [s, position] : group.literals)
        if (eId.find(s->text) != std::string_view::npos) {
          best = position;  // the first in list order
          break;
        }
    } else {
      for (std::size_t start = 0; start < eId.size(); ++start)
        for (std::size_t n = 1; n <= std::min(group.longestLiteral, eId.size() - start); ++n)
          take(group.exact, eId.substr(start, n));
    }
  }
  if (!group.serials.empty()) {
    const std::string_view key = serialKeyOf(eId);
    if (!key.empty()) take(group.serials, key);
  }
  for (const auto& [s, position] : group.patterns) {
    if (position >= best) break;
    if (search(*s, eId)) {
      best = position;
      break;
    }
  }
  return best;
}

bool TemplateMatcher::hasSensor(std::string_view classID, std::string_view eId) const {
  auto it = sensorsByClass_.find(std::string(classID));
  return it != sensorsByClass_.end() && first(*it->second, eId) != kNone;
}

const TRecordTemplateQuantity* TemplateMatcher::firstQuantity(std::string_view classID, std::string_view label,
                                                              std::string_view eId) const {
  auto it = quantitiesByKey_.find(groupKey(classID, label));
  if (it == quantitiesByKey_.end()) return nullptr;
  const std::size_t position = first(*it->second, eId);
  return position == kNone ? nullptr : entries_[position];
}

bool TemplateMatcher::matches(std::string_view eId, const std::string& stored) const {
  auto it = storedByText_.find(stored);
  if (it != storedByText_.end()) return search(*it->second, eId);
  if (!useRegEx_) return eId == stored;
  try {
    return patterns_.compiled(stored).search(eId) == IdentifierPattern::Search::match;
  } catch (const Error&) {
    return false;
  }
}

std::vector<std::pair<std::string, std::string>> TemplateMatcher::invalidIdentifiers() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : stored_)
    if (s->kind == Stored::Kind::invalid) out.emplace_back(s->text, s->error);
  return out;
}

}  // namespace klio
