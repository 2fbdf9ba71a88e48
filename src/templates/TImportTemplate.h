#pragma once

// A template: the sensors and quantities that a parse takes over from the
// input files, and the identifier of the sensor whose spectrum is the time
// base of the synchronization. Kept as a ".parser" text file in the template
// store.
//
// File format (7-bit ASCII, other characters written as "?", CR LF line ends):
//   Description=<description>
//   Synchronizer=<stored identifier>
//   <sensor name>=<sensor JSON with "sensorMeasures":[<quantity entries>]>
//   ...
// Files are read with byte-order-mark detection (UTF-8 without a mark).
//
// Stored identifiers (the synchronizer and the sensors' eId) are plain
// identifiers or all-serials patterns (see IdentifierPattern.h). In the
// regular-expression mode each stored identifier is compiled once, on its
// first use, and the compiled form is kept with the template.
//
// Matching goes through an index of the lists (TemplateMatcher), built on the
// first match and again by prepareMatching(), setSynchronizer, setUseRegEx
// and the readers; a template changed in place through its lists afterwards
// is matched as it was until prepareMatching() runs (the driver calls it at
// the start of every import).
//
// Threads: a template is filled on one thread and may then be read (matched)
// from a worker thread while nothing changes it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/TRecordSensor.h"
#include "model/TRecordUnit.h"
#include "templates/TRecordTemplateQuantity.h"

namespace klio {

class IdentifierPatternCache;
class TemplateMatcher;
class TextLineReader;

class TImportTemplate {
 public:
  template <class T>
  using OwnedList = std::vector<std::unique_ptr<T>>;

  TImportTemplate();
  ~TImportTemplate();
  TImportTemplate(const TImportTemplate&) = delete;
  TImportTemplate& operator=(const TImportTemplate&) = delete;

  // ---- fields ----
  const std::string& name() const { return FName; }
  void setName(std::string v) { FName = std::move(v); }
  const std::string& description() const { return FDescription; }
  void setDescription(std::string v) { FDescription = std::move(v); }
  // Stored identifier of the sensor to synchronize on; empty until set.
  const std::string& synchronizer() const { return FSynchronizer; }
  void setSynchronizer(std::string v) {
    FSynchronizer = std::move(v);
    forgetMatcher();
  }
  // Matching mode: true (regular expressions, the default) or exact equality.
  bool useRegEx() const { return FUseRegEx; }
  void setUseRegEx(bool v) {
    FUseRegEx = v;
    forgetMatcher();
  }

  // The owned lists. A quantity entry's sensor points into sensors(); its
  // unit into units() when the entry was read from a file.
  OwnedList<TRecordSensor>& sensors() { return FSensors; }
  const OwnedList<TRecordSensor>& sensors() const { return FSensors; }
  OwnedList<TRecordUnit>& units() { return FUnits; }
  const OwnedList<TRecordUnit>& units() const { return FUnits; }
  OwnedList<TRecordTemplateQuantity>& quantities() { return FQuantities; }
  const OwnedList<TRecordTemplateQuantity>& quantities() const { return FQuantities; }

  // ---- the store ----
  // The store folder with a trailing "/": $PROGRAMDATA, else $XDG_DATA_HOME,
  // else $HOME/.local/share (the first that is set and not empty), followed by
  // "/Lumvar/". Creates the folder and its missing parents; a failure to
  // create them is ignored.
  static std::string getTemplateStore();
  // The template store's file of name() (TemplateStore::fileOf).
  std::string defaultFilename() const;

  // ---- files ----
  // The longest line a template file may hold, in bytes; far above any
  // sensor line the program writes.
  static constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;
  // The largest template file the store takes in (import refuses a larger
  // one before reading it) and writeToFile writes.
  static constexpr std::uint64_t kMaxFileSize = std::uint64_t{16} << 20;

  // Reads a ".parser" file into this template (adding to its lists). A
  // filename that names no regular file is looked up as the template store's
  // file of that name. Answers false when no file is found (the template
  // is then unchanged), when a sensor line is not valid JSON (the sensors
  // before it stay; later sensor lines are skipped) or when the file has two
  // lines or fewer. Errors of the record readers (e.g. a sensor without
  // "sensorConfig", a "sensorMeasures" that is not an array), read failures
  // and a line longer than kMaxLineLength are thrown (klio::Error).
  bool readFromFile(const std::string& filename);
  // Reads the lines of an open reader as readFromFile reads a file's (the
  // name stays as it is): the same answer, the same errors. For callers that
  // hold the text in memory (the fuzz harness).
  bool readLines(TextLineReader& reader);
  // Writes the template as a ".parser" file (overwriting). With
  // serialsAsRegEx the synchronizer and every "eID" of the shape
  // <letters and underscores>_<four digits> are written as all-serials
  // patterns. The file is written through a temporary renamed over it when
  // complete. Throws klio::Error when the file cannot be created or written,
  // and refuses (klio::Error, nothing written) a template that would not
  // read back: a line longer than kMaxLineLength, a file larger than
  // kMaxFileSize.
  void writeToFile(const std::string& filename, bool serialsAsRegEx) const;
  // The whole file text that writeToFile writes (ASCII, CR LF).
  std::string toFileText(bool serialsAsRegEx) const;
  // Why the file text of this template (toFileText) could not be read back,
  // so that writeToFile refuses it: a line longer than kMaxLineLength (the
  // sensor named when it is a sensor line), or more than kMaxFileSize bytes
  // in all. Empty when it reads back.
  std::string unreadableBecause(std::string_view fileText) const;

  // Reads one sensor line (the JSON behind the first "="; the whole line
  // when it has none): appends the sensor, and for each element of its
  // "sensorMeasures" a quantity entry and a unit of its own. False (nothing
  // added) when the text is not valid JSON; record read errors are thrown.
  bool sensorFromString(std::string_view line);
  // The sensor text of a sensor line: the sensor's JSON with
  // "sensorMeasures" holding the template JSON of its quantity entries.
  std::string sensorToString(const TRecordSensor& sensor) const;

  // ---- matching ----
  // A stored identifier that is not a valid expression matches nothing; the
  // template's fault, reported by prepareMatching() before anything is read.
  // An expression whose search reaches the match limit (IdentifierPattern)
  // is stopped, reported once through onPatternProblem and matches nothing
  // from then on.

  // Builds the index of the lists afresh and answers one message for every
  // stored identifier that is not a valid expression, naming the template.
  std::vector<std::string> prepareMatching();
  // Receives the message of an expression stopped at the match limit; it
  // may be called on the thread that matches.
  std::function<void(const std::string&)> onPatternProblem;
  // "Template <name>", or "The automatic template" for one without a name:
  // how messages name the template.
  std::string title() const;

  // True when a template sensor has the sensor's classID and its stored eId
  // matches the sensor's eId.
  bool hasSensor(const TRecordSensor& sensor) const;
  // The displayData of the FIRST entry whose sensor has the classID of the
  // quantity's sensor, whose label equals the quantity's and whose sensor's
  // stored eId matches the eId of the quantity's sensor; false when no entry
  // qualifies (also for a quantity without a sensor).
  bool hasQuantity(const TRecordQuantity& quantity) const;
  // identifierMatches(identifier, stored, useRegEx()) with the compiled
  // expression kept by this template; false where that would throw.
  bool identifierMatches(std::string_view identifier, const std::string& stored) const;

 private:
  std::string FSynchronizer;
  std::string FName;
  std::string FDescription;
  bool FUseRegEx = true;
  OwnedList<TRecordSensor> FSensors;
  OwnedList<TRecordUnit> FUnits;
  OwnedList<TRecordTemplateQuantity> FQuantities;
  std::unique_ptr<IdentifierPatternCache> patterns_;

  const TemplateMatcher& matcher() const;
  void forgetMatcher();
  void reportStopped(const std::string& stored, std::string_view identifier) const;
  mutable std::mutex matcherMutex_;
  mutable std::unique_ptr<TemplateMatcher> matcher_;  // built on first use
};

}  // namespace klio
