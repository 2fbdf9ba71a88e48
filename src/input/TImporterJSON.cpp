#include "input/TImporterJSON.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "input/LineBatchQueue.h"
#include "input/MeasurementLineImporter.h"

#include <simdjson.h>
#include "input/TLegacyFixer.h"
#include "json/JsonError.h"
#include "json/Read.h"
#include "model/TLumvarProject.h"
#include "platform/Cipher.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/TextLineReader.h"
#include "templates/TImportTemplate.h"

namespace klio {

namespace {
// Batches of lines read ahead: one being filled, one being imported, one
// waiting between them.
constexpr std::size_t kReadAheadBatches = 3;
// The most lines of every 16 the reading thread leaves for the import.
constexpr unsigned kMostLeftToImport = 12;

bool twoCores() { return std::thread::hardware_concurrency() >= 2; }
}  // namespace

TImporterJSON::TImporterJSON() : readAhead_(twoCores()) {}

TImporterJSON::TImporterJSON(TLumvarProject* lumvarProject) : TImporterGeneric(lumvarProject), readAhead_(twoCores()) {}

TImporterJSON::~TImporterJSON() {
  terminate();
  waitFor();
}

void TImporterJSON::start(const std::string& jsonFile) {
  jsonFile_ = jsonFile;
  fileName_ = fileNameOf(jsonFile);
  Worker::start();
}

void TImporterJSON::importLines(TextLineReader& reader, const std::string& jsonFile) {
  jsonFile_ = jsonFile;
  fileName_ = fileNameOf(jsonFile);
  try {
    chooseTargetSet();
    readLines(reader);
  } catch (const std::exception& e) {
    reportException(e);
  }
}

void TImporterJSON::chooseTargetSet() {
  if (FLumvarProject == nullptr) throw Error("Failed to import, as no project is set.");
  if (FTargetSet == nullptr) {
    if (FLumvarProject->sets().empty()) throw Error("Failed to import, as the project does not contain any sets.");
    FTargetSet = FLumvarProject->sets().back().get();
  }
}

void TImporterJSON::execute() {
  chooseTargetSet();
  std::unique_ptr<TextLineReader> reader;
  try {
    reader = std::make_unique<TextLineReader>(jsonFile_, kReadBufferSize);
  } catch (const Error& e) {
    raiseError(0, e.what());
    return;
  }
  if (readAhead_)
    readLinesAhead(*reader);
  else
    readLines(*reader);
}

void TImporterJSON::lineDone(std::uint64_t size, std::uint64_t position) {
  ++activeLineNr_;
  // A file that grows while it is read has more bytes than its size said
  // at the start: the fraction stays at most 1.
  if (size > 0)
    reportProgress(static_cast<float>(std::min(1.0, static_cast<double>(position) / static_cast<double>(size))));
}

void TImporterJSON::beginLines() {
  fixer_ = std::make_unique<TLegacyFixer>([this](const json::Document& line) { processDocument({}, &line); });
  fixer_->setLumvarProject(FLumvarProject);
  if (!fast_) fast_ = std::make_unique<MeasurementLineImporter>();
  paused_ = false;
  lineErrorCount_ = 0;
  activeLineNr_ = 0;
}

void TImporterJSON::readAheadInto(TextLineReader& reader, LineBatchQueue& queue) {
  std::exception_ptr error;
  // Reading a line of the logger's layout costs this thread about as much
  // as adding its values costs the import, more or less by record mix: of
  // every 16 lines `share` are left for the import to read. It grows by one
  // when the import had caught up at a hand-over (it would wait next) and
  // shrinks by one when a batch was still waiting. Which lines are read
  // where changes nothing in the import.
  unsigned share = readAheadShare_.value_or(0);
  unsigned owed = 0;
  auto readHere = [&] {
    owed += share;
    if (owed < 16) return true;
    owed -= 16;
    return false;
  };
  auto handOver = [&](std::unique_ptr<LineBatchQueue::Batch> filled) {
    const std::size_t waiting = queue.handOver(std::move(filled));
    if (readAheadShare_) return;
    if (waiting == 0 && share < kMostLeftToImport) ++share;
    if (waiting > 0 && share > 0) --share;
  };
  std::unique_ptr<LineBatchQueue::Batch> batch = queue.takeEmpty();
  try {
    while (batch) {
      bool read = false;
      std::string_view line;
      while (batch && !terminated() && reader.readLine(line)) {
        read = true;
        if (line.empty()) continue;
        const bool here = readHere();
        if (batch->add(line, reader.position(), here)) continue;
        handOver(std::move(batch));
        batch = queue.takeEmpty();
        if (batch) batch->add(line, reader.position(), here);  // an empty batch takes any line
      }
      if (!batch || terminated() || !read) break;
      // The end of the file as the import sees it once it has caught up:
      // lines appended meanwhile are read as one thread reads them.
      if (batch->size() > 0) {
        handOver(std::move(batch));
        batch = queue.takeEmpty();
      }
      if (!batch || !queue.waitUntilCaughtUp() || !reader.lookAgainAtEnd()) break;
    }
  } catch (...) {
    // Raised by the import where the reading on one thread raises it.
    error = std::current_exception();
  }
  if (batch && batch->size() > 0) queue.handOver(std::move(batch));
  queue.finishReading(error);
}

void TImporterJSON::readLinesAhead(TextLineReader& reader) {
  beginLines();
  const std::uint64_t size = reader.fileSize();
  LineBatchQueue queue(kReadAheadBatches);
  std::thread readerThread([&] { readAheadInto(reader, queue); });
  auto stopReading = [&] {
    queue.stop();
    readerThread.join();
  };
  try {
    while (std::unique_ptr<LineBatchQueue::Batch> batch = queue.takeFilled()) {
      for (std::size_t i = 0; i < batch->size() && !terminated(); ++i) {
        processLine(batch->line(i), batch.get(), i);
        lineDone(size, batch->position(i));
      }
      queue.giveBack(std::move(batch));
      if (terminated()) break;
    }
  } catch (...) {
    stopReading();
    throw;
  }
  stopReading();
  if (const std::exception_ptr error = queue.readError(); error && !terminated()) std::rethrow_exception(error);
  fixer_.reset();
}

void TImporterJSON::readLines(TextLineReader& reader) {
  beginLines();
  const std::uint64_t size = reader.fileSize();
  std::string_view line;
  while (!terminated() && reader.readLine(line)) {
    if (line.empty()) continue;
    processLine(line);
    lineDone(size, reader.position());
  }
  fixer_.reset();
}

void TImporterJSON::processLine(std::string_view line, const MeasurementLineImporter::ReadAhead* batch, std::size_t i) {
  if (fastPathEnabled_) {
    MeasurementLineImporter::Context cx;
    cx.project = FLumvarProject;
    cx.targetSet = FTargetSet;
    cx.skipPaused = FSkipPaused;
    cx.paused = paused_;
    cx.fixLegacyIssues = FFixLegacyIssues;
    // A view into the line reader's buffer, followed by its padding.
    static_assert(TextLineReader::kPadding >= simdjson::SIMDJSON_PADDING);
    cx.linePadded = true;
    if (batch != nullptr ? fast_->tryImport(*batch, i, cx) : fast_->tryImport(line, cx)) return;
  }
  const json::Document* doc = doc_.tryParse(line) ? &doc_ : nullptr;
  if (FFixLegacyIssues) {
    try {
      doc = fixer_->convert(line, doc, activeLineNr_);
    } catch (const Error&) {
      // A record the conversion cannot handle is a bad line like any other.
      lineError("Invalid data");
      return;
    }
  }
  processDocument(line, doc);
}

void TImporterJSON::processDocument(std::string_view text, const json::Document* doc) {
  if (doc == nullptr) {
    // Not JSON: an enciphered file when a deciphering of the line is a JSON
    // array or object (every record line is an array); a bare number or text
    // out of a short junk line does not count.
    for (std::uint16_t key : kCipherKeys) {
      std::optional<std::string> plain = decipher(text, key);
      if (!plain || !deciphered_.tryParse(*plain)) continue;
      const json::Value root = deciphered_.root();
      if (root.isArray() || root.isObject()) {
        fileError("The file " + fileName_ + " is encrypted and will be skipped.");
        terminate();
        return;
      }
    }
    lineError("Invalid data");
    return;
  }
  const json::Value root = doc->root();
  if (!root.isArray() || root.size() == 0) {
    lineError("Invalid data");
    return;
  }
  const json::Value record = *root.elements().begin();
  try {
    if (handleMarker(record) || handleMeasurement(record) || handleSensor(record) || handleSystem(record) ||
        handleCalibration(record))
      return;
  } catch (const Error&) {
    lineError("Invalid data");
    return;
  }
  lineError("Unknown data");
}

bool TImporterJSON::handleMarker(json::Value record) {
  std::string eId;
  if (!json::toText(record.find("eID"), eId) || eId != "MARKER") return false;
  const json::Value v = record.find("v");
  if (v.exists()) {
    std::string type;
    json::readRequired(v, "type", type);
    if (type == "startStop") {
      std::string value;
      json::readRequired(v, "value", value);
      if (value == "stop") {
        paused_ = true;
        // The quick look tells the logger's pauses from gaps by these.
        std::int64_t vT = 0;
        json::readOptional(record, "vT", vT);
        if (vT > 0) FLumvarProject->addPauseStop(msToDateTime(vT));
      } else if (value == "start")
        paused_ = false;
      // Both ends of a pause end a survey stretch (exports that number survey
      // lines start a new one there).
      std::int64_t vT = -1;
      if ((value == "stop" || value == "start") && json::toInt64(record.find("vT"), vT) && vT > 0)
        FLumvarProject->addPauseMarker(msToDateTime(vT));
    }
  }
  return true;
}

bool TImporterJSON::handleMeasurement(json::Value record) {
  const json::Value v = record.find("v");
  if (v.isArray()) return true;
  if (!v.isObject()) return false;
  if (FSkipPaused && paused_) return true;
  std::int64_t vT = -1;
  json::readOptional(record, "vT", vT);
  if (vT == 0) {
    lineError("Invalid timestamp");
    return true;
  }
  std::unique_ptr<TRecordMeasurement> m = TRecordMeasurement::createFromJSON(record);
  std::string eId;
  json::readRequired(record, "eID", eId);
  TRecordSensor* const sensor = FLumvarProject->getSensorByEId(eId);
  if (sensor == nullptr) return true;
  for (const json::Value member : v.members()) {
    TRecordQuantity* const q = FLumvarProject->getQuantity(sensor, member.name());
    if (q == nullptr) continue;
    if (member.isArray()) {
      TRecordDataArray* a = FLumvarProject->newDataArray(q, FTargetSet);
      a->assignFromJSONArray(member);
      m->addData(a);
    } else if (member.isNumber()) {
      double d;
      if (!json::toDouble(member, d)) throw json::ReadError("Invalid number");
      m->addData(FLumvarProject->newData(q, FTargetSet, d));
    }
  }
  if (!m->data().empty()) FLumvarProject->addMeasurement(std::move(m));
  return true;
}

bool TImporterJSON::handleSensor(json::Value record) {
  if (!record.has("classID")) return false;
  std::string eId;
  json::readOptional(record, "eID", eId);
  if (eId == "SPECTRO_sum") return true;
  std::unique_ptr<TRecordSensor> sensor = TRecordSensor::createFromJSON(record);
  // The first description of a sensor wins.
  if (FLumvarProject->getSensorByEId(sensor->eId()) != nullptr) return true;
  if (FTemplate != nullptr && !FTemplate->hasSensor(*sensor)) return true;

  // The quantities are collected first and added with the sensor, so that a
  // description failing part way through leaves neither in the project.
  std::vector<std::unique_ptr<TRecordQuantity>> quantities;
  const json::Value measures = record.find("sensorMeasures");
  if (measures.exists()) {
    if (!measures.isArray()) throw json::ReadError("Invalid value of member \"sensorMeasures\"");
    for (const json::Value element : measures.elements()) {
      std::string unitLabel = "Unknown";
      std::string unitLabelEx;
      json::readOptional(element, "measureUnit", unitLabel);
      json::readOptional(element, "measureUnitEx", unitLabelEx);
      TRecordUnit* const unit = FLumvarProject->getUnitByLabels(unitLabel, unitLabelEx, true);
      auto q = std::make_unique<TRecordQuantity>();
      q->setSensor(sensor.get());
      q->readFromJSON(element);
      q->setSynchronisationMethod(TSynchronisationMethod::smInterpolate);
      q->setQUnit(unit);
      if (FTemplate == nullptr || FTemplate->hasQuantity(*q)) quantities.push_back(std::move(q));
    }
  }
  FLumvarProject->addSensor(std::move(sensor));
  for (auto& q : quantities) FLumvarProject->addQuantity(std::move(q));
  return true;
}

bool TImporterJSON::handleSystem(json::Value record) {
  if (!record.has("Hostname")) return false;
  TRecordSystem& system = FLumvarProject->system();
  if (system.hostName().empty()) {
    system.readFromJSON(record);
    return true;
  }
  const std::unique_ptr<TRecordSystem> other = TRecordSystem::createFromJSON(record);
  if (!other->isIdentical(system)) {
    fileError("The file " + fileName_ + " contains data from a different system. Mixing data is not allowed.");
    terminate();
  }
  return true;
}

bool TImporterJSON::handleCalibration(json::Value record) {
  if (!record.has("encrypted_ocf_string")) return false;
  std::string text;
  json::readRequired(record, "encrypted_ocf_string", text);
  FLumvarProject->addOCFString(std::move(text), false);
  return true;
}

void TImporterJSON::lineError(const char* message) {
  raiseError(activeLineNr_,
             std::string(message) + " on line " + std::to_string(activeLineNr_ + 1) + " of file " + fileName_ + ".");
  ++lineErrorCount_;
  if (lineErrorCount_ >= FMaxLineErrorCount) {
    raiseError(activeLineNr_, std::to_string(lineErrorCount_) + " errors encountered in file " + fileName_ +
                                  ", further processing is aborted.");
    terminate();
  }
}

void TImporterJSON::fileError(const std::string& message) { raiseError(0, message); }

}  // namespace klio
