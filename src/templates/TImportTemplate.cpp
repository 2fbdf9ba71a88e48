/*
 * Reads and writes import templates as CR LF text files of description, synchronizer and sensor
 * lines. Each sensor line is a JSON object whose "sensorMeasures" become quantity entries and
 * units in the template's owned lists. readFromFile resolves the path, takes the name from it and
 * hands the lines to readLines, which parses sensor lines through sensorFromString. writeToFile
 * builds the text with toFileText, refuses it when unreadableBecause finds a line or file beyond
 * the reader's limits, and then writes it whole. Matching uses a TemplateMatcher built lazily
 * under a mutex and dropped by every reader, so it is rebuilt from the current lists.
 */
#include "templates/TImportTemplate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "json/Document.h"
#include "json/Read.h"
#include "platform/Codepage.h"
#include "platform/Error.h"
#include "platform/SafeOutputFile.h"
#include "platform/TextLineReader.h"
#include "templates/IdentifierPattern.h"
#include "templates/TemplateMatcher.h"
#include "templates/TemplateStore.h"

namespace klio {

namespace fs = std::filesystem;

namespace {

// Shared by the reader, the writer and unreadableBecause, so all three tell description and
// synchronizer lines from sensor lines by the same prefixes.
constexpr std::string_view kDescriptionKey = "Description=";
constexpr std::string_view kSynchronizerKey = "Synchronizer=";
constexpr std::string_view kLineEnd = "\r\n";

// Only a regular file can be a template file: a device or a FIFO could be
// read without end or block the reader.
bool isFile(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  return !ec && fs::is_regular_file(st);
}

const char* nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to the empty string counts as unset, so the next one in getTemplateStore's
  // order is tried.
  return (v && *v) ? v : nullptr;
}

// A unit label of a quantity entry: "Unknown" when the member is absent or
// null; any other value must convert to text.
std::string unitLabel(json::Value element, std::string_view name) {
  json::Value v = element.find(name);
  if (!v.exists() || v.isNull()) return "Unknown";
  std::string out;
  json::readOptional(element, name, out);
  return out;
}

}  // namespace

TImportTemplate::TImportTemplate() : patterns_(std::make_unique<IdentifierPatternCache>()) {}
TImportTemplate::~TImportTemplate() = default;

std::string TImportTemplate::getTemplateStore() {
  std::string root;
  if (const char* v = nonEmptyEnv("PROGRAMDATA")) {
    root = v;
  } else if (const char* x = nonEmptyEnv("XDG_DATA_HOME")) {
    root = x;
  } else if (const char* h = nonEmptyEnv("HOME")) {
    root = std::string(h) + "/.local/share";
  }
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::string store = root + "/Lumvar/";
  std::error_code ec;
  fs::create_directories(store, ec);  // a failure shows later, when a file is used
  return store;
}

std::string TImportTemplate::defaultFilename() const { return TemplateStore().fileOf(FName); }

bool TImportTemplate::readFromFile(const std::string& filename) {
  std::string path = filename;
  if (!isFile(path)) {
    // The given path is tried as a template-store name only when it is no regular file; FName is
    // set only after a file was found.
    path = TemplateStore().fileOf(filename);
    if (!isFile(path)) return false;
  }
  // The file name without its extension: everything before the last ".",
  // so that the file ".parser" of a template without a name reads back with
  // an empty name (path::stem() keeps a name that begins with its only dot).
  const std::string fileName = fs::path(path).filename().string();
  // rfind gives npos when there is no dot, which min turns into the whole name: "a.b.parser" gives
  // "a.b", and "notes" stays "notes".
  FName = fileName.substr(0, std::min(fileName.rfind('.'), fileName.size()));

  TextLineReader reader(path);
  return readLines(reader);
}

bool TImportTemplate::readLines(TextLineReader& reader) {
  forgetMatcher();
  reader.setMaxLineLength(kMaxLineLength);
  std::string_view line;
  std::size_t lineCount = 0;
  bool sensorsOk = true;
  while (reader.readLine(line)) {
    ++lineCount;
    // Key lines are taken wherever they occur, and a later one overwrites an earlier one; every
    // other line is a sensor line.
    if (line.starts_with(kDescriptionKey)) {
      FDescription = std::string(line.substr(kDescriptionKey.size()));
    } else if (line.starts_with(kSynchronizerKey)) {
      FSynchronizer = std::string(line.substr(kSynchronizerKey.size()));
    } else if (sensorsOk) {
      sensorsOk = sensorFromString(line);
    }
  }
  // lineCount counts every line: a description, a synchronizer and one sensor make 3 and pass; two
  // lines fail even if both are valid.
  return sensorsOk && lineCount > 2;
}

bool TImportTemplate::sensorFromString(std::string_view line) {
  forgetMatcher();
  std::size_t eq = line.find('=');
  std::string_view text = eq == std::string_view::npos ? line : line.substr(eq + 1);
  json::Document doc;
  if (!doc.tryParse(text)) return false;
  json::Value root = doc.root();

  auto sensor = std::make_unique<TRecordSensor>();
  sensor->readFromJSON(root);
  // The sensor is kept before its measures are read, so an error thrown by a later entry leaves it
  // and the entries before it in the lists.
  TRecordSensor* s = FSensors.emplace_back(std::move(sensor)).get();

  json::Value measures = root.find("sensorMeasures");
  if (!measures.exists()) return true;
  if (!measures.isArray()) json::throwReadError(json::ReadStatus::WrongKind, "sensorMeasures");
  for (json::Value element : measures.elements()) {
    auto entry = std::make_unique<TRecordTemplateQuantity>();
    // The raw pointer stays valid as FSensors grows, because the vector moves its unique_ptrs, not
    // the sensors.
    entry->setSensor(s);
    entry->readFromJSON(element);
    TRecordTemplateQuantity* q = FQuantities.emplace_back(std::move(entry)).get();
    auto unit = std::make_unique<TRecordUnit>();
    unit->setULabel(unitLabel(element, "measureUnit"));
    unit->setULabelEx(unitLabel(element, "measureUnitEx"));
    q->setQUnit(FUnits.emplace_back(std::move(unit)).get());
  }
  return true;
}

std::string TImportTemplate::sensorToString(const TRecordSensor& sensor) const {
  std::string out = sensor.asJSONString();
  // Relies on the sensor JSON ending in "}": {"a":1} becomes {"a":1,"sensorMeasures":[...]} once
  // the member and "]}" are added.
  out.pop_back();  // the closing brace
  out += ",\"sensorMeasures\":[";
  bool first = true;
  for (const auto& q : FQuantities) {
    // Entries belong to a sensor by pointer identity and are written in the order of FQuantities.
    if (q->sensor() != &sensor) continue;
    if (!first) out += ',';
    first = false;
    out += q->getAsTemplateJSONString();
  }
  out += "]}";
  return out;
}

std::string TImportTemplate::toFileText(bool serialsAsRegEx) const {
  std::string out;
  out += kDescriptionKey;
  out += FDescription;
  out += kLineEnd;
  out += kSynchronizerKey;
  out += serialsAsRegEx ? serialPattern(FSynchronizer) : FSynchronizer;
  out += kLineEnd;
  for (const auto& s : FSensors) {
    out += s->name();
    out += '=';
    std::string text = sensorToString(*s);
    out += serialsAsRegEx ? serialPatternInJSON(text) : text;
    out += kLineEnd;
  }
  return toAscii7(out);
}

std::string TImportTemplate::unreadableBecause(std::string_view text) const {
  std::size_t lineStart = 0;
  std::size_t sensor = 0;
  while (lineStart < text.size()) {
    std::size_t end = text.find(kLineEnd, lineStart);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(lineStart, end - lineStart);
    // Counting only sensor lines keeps sensor in step with FSensors, whose order toFileText
    // follows.
    const bool isSensorLine = !line.starts_with(kDescriptionKey) && !line.starts_with(kSynchronizerKey);
    if (line.size() > kMaxLineLength) {
      std::string what = "a line";
      if (isSensorLine && sensor < FSensors.size()) {
        const TRecordSensor& s = *FSensors[sensor];
        std::size_t quantities = 0;
        for (const auto& q : FQuantities) quantities += q->sensor() == &s ? 1 : 0;
        what = "the line of sensor " + s.classID() + " " + s.eId() + " (" + std::to_string(quantities) + " quantities)";
      }
      return what + " would be " + std::to_string(line.size()) + " bytes long, more than the " +
             std::to_string(kMaxLineLength) + " bytes a template line may hold";
    }
    if (isSensorLine) ++sensor;
    // The text ends with CR LF, so the step past the last line reaches the text's end and no empty
    // line follows.
    lineStart = end + kLineEnd.size();
  }
  if (text.size() > kMaxFileSize)
    return "it would be " + std::to_string(text.size()) + " bytes long, more than the " + std::to_string(kMaxFileSize) +
           " bytes a template file may hold";
  return {};
}

void TImportTemplate::writeToFile(const std::string& filename, bool serialsAsRegEx) const {
  const std::string text = toFileText(serialsAsRegEx);
  // What is written must read back: a line beyond the reader's limit would
  // make the file unreadable for every later command.
  if (const std::string problem = unreadableBecause(text); !problem.empty())
    throw Error("The template cannot be written to " + filename + ": " + problem + ".");
  // Through a temporary file renamed over the target when complete: a full
  // disk leaves an older template of that name as it was.
  if (!SafeOutputFile::writeWhole(filename, text)) throw Error("Writing to file " + filename + " failed.");
}

std::string TImportTemplate::title() const {
  return FName.empty() ? std::string("The automatic template") : "Template " + FName;
}

const TemplateMatcher& TImportTemplate::matcher() const {
  // Several threads may ask at once; the lock lets one of them build the matcher and the rest get
  // the same one, whose reference stays valid until forgetMatcher.
  std::lock_guard lock(matcherMutex_);
  // The callback captures this, so a stopped search is reported with this template's title.
  if (!matcher_)
    matcher_ = std::make_unique<TemplateMatcher>(
        FSensors, FQuantities, FSynchronizer, FUseRegEx, *patterns_,
        [this](const std::string& stored, std::string_view identifier) { reportStopped(stored, identifier); });
  return *matcher_;
}

void TImportTemplate::forgetMatcher() {
  std::lock_guard lock(matcherMutex_);
  matcher_.reset();
}

void TImportTemplate::reportStopped(const std::string& stored, std::string_view identifier) const {
  if (onPatternProblem)
    onPatternProblem(title() + ": matching the identifier pattern \"" + stored + "\" against the sensor \"" +
                     std::string(identifier) + "\" took too long and was stopped; the pattern selects no sensor.");
}

std::vector<std::string> TImportTemplate::prepareMatching() {
  forgetMatcher();
  std::vector<std::string> messages;
  for (const auto& [stored, error] : matcher().invalidIdentifiers())
    messages.push_back(title() + ": the identifier \"" + stored + "\" is not a valid pattern (" + error +
                       "); it selects no sensor.");
  return messages;
}

bool TImportTemplate::identifierMatches(std::string_view identifier, const std::string& stored) const {
  return matcher().matches(identifier, stored);
}

bool TImportTemplate::hasSensor(const TRecordSensor& sensor) const {
  return matcher().hasSensor(sensor.classID(), sensor.eId());
}

bool TImportTemplate::hasQuantity(const TRecordQuantity& quantity) const {
  const TRecordSensor* qs = quantity.sensor();
  if (!qs) return false;
  const TRecordTemplateQuantity* entry = matcher().firstQuantity(qs->classID(), quantity.qLabel(), qs->eId());
  // A qualifying entry with displayData off answers false, just like no entry.
  return entry != nullptr && entry->displayData();
}

}  // namespace klio
