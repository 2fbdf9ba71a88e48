#pragma once

// The stored identifiers of a template arranged for matching, so that
// selecting the sensors and quantities of a file costs about the same for a
// template of ten thousand quantities as for one of ten.
//
// The template's sensors are grouped by class, its quantity entries by class
// and label, each group keeping the list order of its members. Every stored
// identifier is classified once:
//   - a literal (no character with a meaning in the pattern dialect): it
//     matches an identifier that contains it, which is looked up by the
//     identifier's substrings (or by a scan when the group is small);
//   - an all-serials pattern "^<prefix>[0-9]{4}$": looked up by the prefix;
//   - any other expression: compiled once and searched, in list order;
//   - an expression that does not compile: it matches nothing (the template
//     reports it once, before a file is read: invalidIdentifiers()).
// The answers are those of IdentifierPattern's matching for every kind. An
// expression whose search reaches the match limit is stopped: it is reported
// once through the handler given, and matches nothing from then on.
// Without useRegEx every stored identifier is compared for equality.
//
// Built from a template that then stays unchanged; the lookups may be made
// from several threads at once.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace klio {

class IdentifierPattern;
class IdentifierPatternCache;
class TRecordSensor;
class TRecordTemplateQuantity;

class TemplateMatcher {
 public:
  // Called once for an expression stopped at the match limit: the stored
  // identifier and the identifier it was searched in.
  using StoppedHandler = std::function<void(const std::string& stored, std::string_view identifier)>;

  // The template's lists (not owned; they must outlive the matcher unchanged)
  // and its synchronizer; expressions are compiled through `patterns`.
  TemplateMatcher(const std::vector<std::unique_ptr<TRecordSensor>>& sensors,
                  const std::vector<std::unique_ptr<TRecordTemplateQuantity>>& quantities,
                  const std::string& synchronizer, bool useRegEx, IdentifierPatternCache& patterns,
                  StoppedHandler onStopped);
  ~TemplateMatcher();
  TemplateMatcher(const TemplateMatcher&) = delete;
  TemplateMatcher& operator=(const TemplateMatcher&) = delete;

  // A template sensor of this class whose stored identifier matches eId.
  bool hasSensor(std::string_view classID, std::string_view eId) const;
  // The first entry (in list order) whose sensor has this class, whose label
  // is this label and whose sensor's stored identifier matches eId; null
  // when none qualifies.
  const TRecordTemplateQuantity* firstQuantity(std::string_view classID, std::string_view label,
                                               std::string_view eId) const;
  // Whether eId is matched by a stored identifier of the template (the
  // synchronizer, say); one that the template does not hold is compiled
  // through the cache. Never throws: an invalid expression matches nothing.
  bool matches(std::string_view eId, const std::string& stored) const;

  // The stored identifiers (synchronizer first, then the sensors' in list
  // order, each once) that are not valid expressions, with the library's
  // message; empty without useRegEx.
  std::vector<std::pair<std::string, std::string>> invalidIdentifiers() const;

 private:
  struct Stored;
  struct Group;

  Stored& classify(const std::string& text);
  bool search(const Stored& stored, std::string_view eId) const;
  std::size_t first(const Group& group, std::string_view eId) const;

  bool useRegEx_;
  IdentifierPatternCache& patterns_;
  StoppedHandler onStopped_;
  std::vector<std::unique_ptr<Stored>> stored_;  // in the order first met
  std::unordered_map<std::string, Stored*> storedByText_;
  std::unordered_map<std::string, std::unique_ptr<Group>> sensorsByClass_;
  std::unordered_map<std::string, std::unique_ptr<Group>> quantitiesByKey_;
  std::vector<const TRecordTemplateQuantity*> entries_;  // the template's entries, by position
};

}  // namespace klio
