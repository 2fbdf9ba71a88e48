/*
 * Drives a parse run: input files are imported one after another into the project, the project can
 * be synchronized on a template's spectrum quantity, and it can be exported to several formats.
 * Each stage is a worker started through launch, and its end notice calls the continuation:
 * endOfFile chains the next file, while endOfStage ends a synchronization or an export.
 * setParseState moves the state from psIdle to a working state and back, reporting every change.
 * Progress and error events are raised under eventsMutex_, which setEvents also takes. exportRows_
 * and gainsAhead_ are shared by the exports of one parse and are dropped whenever the project
 * changes.
 */
#include "pipeline/TKLIOParser.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "export/ExportRows.h"
#include "export/LvbGainsAhead.h"
#include "export/TExporterCSV.h"
#include "export/TExporterGDF.h"
#include "export/TExporterGeoJSON.h"
#include "export/TExporterKML.h"
#include "export/TExporterLVB.h"
#include "export/TExporterLVJ.h"
#include "export/TExporterXYZ.h"
#include "input/TImporterJSON.h"
#include "model/Stage.h"
#include "model/TLumvarProject.h"
#include "pipeline/TSynchronizer.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "templates/TImportTemplate.h"
#include "templates/TRecordTemplateQuantity.h"

namespace klio {

// The project object lives as long as the driver; clear and importFiles empty it but never replace
// it.
TKLIOParser::TKLIOParser() : FLumvarProject(std::make_unique<TLumvarProject>()) {}

TKLIOParser::~TKLIOParser() {
  // Ends the stage first: its relays refer to this driver.
  stage_.reset();
}

void TKLIOParser::setEvents(Events events) {
  std::lock_guard lock(eventsMutex_);
  events_ = std::move(events);
}

void TKLIOParser::raiseProgress(float progress) {
  std::lock_guard lock(eventsMutex_);
  if (events_.onProgress) events_.onProgress(this, progress);
}

void TKLIOParser::raiseError(const std::string& message) {
  std::lock_guard lock(eventsMutex_);
  if (events_.onError) events_.onError(this, message);
}

void TKLIOParser::launch(std::unique_ptr<Stage> stage, const std::function<void()>& start,
                         std::function<void()> afterEnd) {
  // A dispatcher is passed to the stage only when one has been set.
  if (dispatcher_ != nullptr) stage->setDispatcher(dispatcher_);
  stage->onTerminate = [this, afterEnd = std::move(afterEnd)](Worker*) {
    // Freed when this notice returns; the next stage may be launched meanwhile.
    const std::unique_ptr<Stage> ended = std::move(stage_);
    afterEnd();
  };
  stage_ = std::move(stage);
  Stage* const running = stage_.get();
  start();
  // The end notice, and with it whatever it launches next, runs inside this
  // wait; it frees the stage.
  if (FWaitForThreads) running->waitForAndDeliver();
}

void TKLIOParser::setTemplate(std::unique_ptr<TImportTemplate> importTemplate) {
  FTemplate = std::move(importTemplate);
  // A new template has to be checked again before its next use.
  templateChecked_ = false;
}

// A template's own faults are named once, before it is used, and never
// blamed on the lines of the campaign: an identifier that is not a valid
// pattern selects nothing, and one stopped at the match limit is reported
// (from the reader's thread) as it happens.
void TKLIOParser::checkTemplate() {
  // importFiles and synchronize both call this, and the flag makes the check run once per
  // template.
  if (!FTemplate || templateChecked_) return;
  templateChecked_ = true;
  // The handler is installed before prepareMatching, so problems found later, while matching, are
  // reported too.
  FTemplate->onPatternProblem = [this](const std::string& message) { raiseError(message); };
  for (const std::string& message : FTemplate->prepareMatching()) raiseError(message);
}

void TKLIOParser::addFile(const std::string& jsonFile) { jsonFiles_.push_back(jsonFile); }

void TKLIOParser::clear() {
  gainsAhead_.reset();
  exportRows_.reset();
  lastStabilization_ = {};
  FLumvarProject->clear();
  prevMeasurementCount_ = 0;
  jsonFiles_.clear();
}

const std::string& TKLIOParser::getFile(std::int32_t index) const {
  // Valid indexes run from 0 to fileCount()-1; for example, with 3 files an index of 3 throws.
  if (index < 0 || index >= fileCount()) throw Error("Index out of bounds in TKLIOParser.getFile");
  return jsonFiles_[static_cast<std::size_t>(index)];
}

std::int32_t TKLIOParser::getSpectrometerCount() const {
  std::int32_t n = 0;
  for (const auto& s : FLumvarProject->sensors())
    if (s->classID() == "Spectrometer") ++n;
  return n;
}

void TKLIOParser::setParseState(TParseState newState) {
  const TParseState oldState = FParseState;
  FParseState = newState;
  // terminating_ is cleared only when leaving psIdle, so a stop from the previous stage does not
  // cut short the next one.
  if (oldState == TParseState::psIdle) terminating_ = false;  // a stage starts afresh
  // onStateChange is raised only when the state really changes.
  if (oldState != newState && events_.onStateChange) events_.onStateChange(this, oldState, newState);
}

void TKLIOParser::terminateStage() {
  // The LVB gains read ahead are stopped even when no stage is running.
  if (gainsAhead_) gainsAhead_->stop();
  if (stage_ == nullptr) return;
  // The flag is set before terminate, so endOfFile sees it when the stopped reader's end notice
  // arrives.
  terminating_ = true;
  stage_->terminate();
}

void TKLIOParser::importFiles() {
  gainsAhead_.reset();  // it reads the project, which goes
  exportRows_.reset();  // the project changes
  lastStabilization_ = {};
  jsonFileIndex_ = 0;
  prevMeasurementCount_ = 0;
  auto set = std::make_unique<TRecordSet>();
  // The project always starts with this one set, with id 0.
  set->setId(0);
  set->setSLabel("Imported data.");
  set->setDescription("Data imported by the kLIO parser.");
  FLumvarProject->clear();
  FLumvarProject->addSet(std::move(set));
  setParseState(TParseState::psImporting);
  checkTemplate();
  // With no files, the state still goes from importing to idle, so listeners see both changes.
  if (jsonFiles_.empty()) {
    setParseState(TParseState::psIdle);
    return;
  }
  importNextFile();
}

void TKLIOParser::importNextFile() {
  if (jsonFileIndex_ >= fileCount()) return;
  auto reader = std::make_unique<TImporterJSON>(FLumvarProject.get());
  reader->setSkipPaused(FSkipPaused);
  reader->setTemplate(FTemplate.get());
  // The file is read ahead on a second thread unless one thread is asked for.
  if (formatWorkers_ != 0) reader->setReadAhead(formatWorkers_ >= 2);
  if (!FIgnoreErrors) {
    reader->onError = [this](void*, std::uint32_t, const std::string& message) { raiseError(message); };
  } else {
    // When errors are ignored, no error handler is installed and the line-error limit is raised to
    // the largest int32.
    reader->setMaxLineErrorCount(std::numeric_limits<std::int32_t>::max());
  }
  const float index = static_cast<float>(jsonFileIndex_);
  const float count = static_cast<float>(fileCount());
  // Overall progress spreads over all files: file index 1 of 4 at p 0.5 gives (1+0.5)/4 = 0.375.
  reader->onProgress = [this, index, count](void*, float p) { raiseProgress((index + p) / count); };

  // r and file are bound before the reader is moved; file refers into jsonFiles_, which must not
  // change while the stage runs.
  TImporterJSON& r = *reader;
  const std::string& file = jsonFiles_[static_cast<std::size_t>(jsonFileIndex_)];
  launch(
      std::move(reader), [&r, &file] { r.start(file); }, [this] { endOfFile(); });
}

void TKLIOParser::endOfFile() {
  if (terminating_) {
    // The file was not read to its end: no count for it, no next file.
    setParseState(TParseState::psIdle);
    return;
  }
  const std::int32_t count = fileCount();
  // A finished file advances progress to its end: file index 1 of 4 gives 0.5.
  raiseProgress(static_cast<float>(jsonFileIndex_ + 1) / static_cast<float>(count));
  // Each file's count is the growth of the project's measurements: 120 after the first file and
  // 300 after the second reports 180 for the second.
  const auto measurements = static_cast<std::int32_t>(FLumvarProject->measurements().size());
  if (events_.onFileImported)
    events_.onFileImported(this, jsonFiles_[static_cast<std::size_t>(jsonFileIndex_)],
                           measurements - prevMeasurementCount_);
  prevMeasurementCount_ = measurements;
  // The next file is launched from inside this end notice; the last index, count-1, ends the
  // import.
  if (jsonFileIndex_ < count - 1) {
    ++jsonFileIndex_;
    importNextFile();
  } else {
    setParseState(TParseState::psIdle);
  }
}

// ---- exports ----

void TKLIOParser::exportToCSV(const std::string& filename, const std::string& valuesDelimiter,
                              const std::string& spectrumDelimiter, std::int32_t spectrumLength,
                              bool roundSpectrumChannels) {
  // The state is set first, so the early failure still passes through psExporting and back to
  // idle.
  setParseState(TParseState::psExporting);
  // Only CSV and LVB need spectrum quantities; the other formats do not check for them.
  if (FLumvarProject->getSpectrumQuantities().empty()) {
    raiseError("No spectra found, unable to export.");
    setParseState(TParseState::psIdle);
    return;
  }
  auto exporter = std::make_unique<TExporterCSV>(FLumvarProject.get());
  exporter->setValuesDelimiter(valuesDelimiter);
  exporter->setSpectrumDelimiter(spectrumDelimiter);
  exporter->setSpectrumlength(spectrumLength);
  exporter->setRoundSpectrumChannels(roundSpectrumChannels);
  startExporter(std::move(exporter), filename);
}

void TKLIOParser::exportToLVB(const std::string& filename) {
  setParseState(TParseState::psExporting);
  if (FLumvarProject->getSpectrumQuantities().empty()) {
    raiseError("No spectra found, unable to export.");
    setParseState(TParseState::psIdle);
    return;
  }
  auto exporter = std::make_unique<TExporterLVB>(FLumvarProject.get());
  // Gains computed ahead are handed to the exporter, which leaves gainsAhead_ empty.
  if (gainsAhead_) exporter->takeGainsAhead(std::move(gainsAhead_));
  lastStabilization_ = {};
  // The stabilization result is kept for later reads, and the gains event is raised under the same
  // mutex as the other events.
  exporter->onStabilized = [this](const StabilizationResult& result) {
    lastStabilization_ = result;
    std::lock_guard lock(eventsMutex_);
    if (events_.onGainsFound) events_.onGainsFound(this);
  };
  startExporter(std::move(exporter), filename);
}

void TKLIOParser::startLvbGainsAhead() {
  gainsAhead_.reset();
  // Gains are started ahead only when secondThread allows it for formatWorkers_; otherwise
  // gainsAhead_ stays empty.
  if (TExporterGeneric::secondThread(formatWorkers_)) gainsAhead_ = LvbGainsAhead::start(*FLumvarProject);
}

void TKLIOParser::exportToLVJ(const std::string& filename) {
  setParseState(TParseState::psExporting);
  startExporter(std::make_unique<TExporterLVJ>(FLumvarProject.get()), filename);
}

void TKLIOParser::exportToGeoJSON(const std::string& filename, const std::string& positionNames) {
  setParseState(TParseState::psExporting);
  auto exporter = std::make_unique<TExporterGeoJSON>(FLumvarProject.get());
  exporter->setPositionNames(positionNames);
  startExporter(std::move(exporter), filename);
}

void TKLIOParser::exportToKML(const std::string& filename, const std::string& positionNames) {
  setParseState(TParseState::psExporting);
  auto exporter = std::make_unique<TExporterKML>(FLumvarProject.get());
  exporter->setPositionNames(positionNames);
  startExporter(std::move(exporter), filename);
}

void TKLIOParser::exportToGDF(const std::string& filename, const std::string& positionNames,
                              std::int32_t spectrumLength) {
  setParseState(TParseState::psExporting);
  auto exporter = std::make_unique<TExporterGDF>(FLumvarProject.get());
  exporter->setPositionNames(positionNames);
  exporter->setSpectrumlength(spectrumLength);
  startExporter(std::move(exporter), filename);
}

void TKLIOParser::exportToXYZ(const std::string& filename, const std::string& positionNames,
                              std::int32_t spectrumLength) {
  setParseState(TParseState::psExporting);
  auto exporter = std::make_unique<TExporterXYZ>(FLumvarProject.get());
  exporter->setPositionNames(positionNames);
  exporter->setSpectrumlength(spectrumLength);
  startExporter(std::move(exporter), filename);
}

void TKLIOParser::exportToFile(const std::string& filename) {
  // The extension is lowered first, so "Out.CSV" is exported as CSV with ";" between values, ","
  // within spectra, length -1 and rounded channels. An unknown extension does nothing and leaves
  // the state unchanged.
  const std::string ext = lowerExtensionOf(filename);
  if (ext == ".csv")
    exportToCSV(filename, ";", ",", -1, true);
  else if (ext == ".lvb")
    exportToLVB(filename);
  else if (ext == ".lvj")
    exportToLVJ(filename);
  else if (ext == ".geojson")
    exportToGeoJSON(filename, {});
  else if (ext == ".kml")
    exportToKML(filename, {});
  else if (ext == ".dat")
    exportToGDF(filename, {}, 512);
  else if (ext == ".xyz")
    exportToXYZ(filename, {}, 512);
}

const std::vector<std::uint8_t>* TKLIOParser::exportedRowFlags() const {
  // This stays null until an export of the current project has created the shared rows.
  if (!exportRows_) return nullptr;
  return exportRows_->find(FLumvarProject->getSpectrumQuantities(), FLumvarProject->measurements().size());
}

void TKLIOParser::startExporter(std::unique_ptr<TExporterGeneric> exporter, const std::string& filename) {
  // The spectrum quantities are required, and every quantity of the project is exported.
  exporter->requiredQuantities() = FLumvarProject->getSpectrumQuantities();
  exporter->setFormatWorkers(formatWorkers_);
  // The exports of one parse find their rows once.
  if (!exportRows_) exportRows_ = std::make_shared<ExportRows>();
  exporter->shareRows(exportRows_);
  for (const auto& q : FLumvarProject->quantities()) exporter->exportedQuantities().push_back(q.get());
  exporter->onProgress = [this](void*, float p) { raiseProgress(p); };
  exporter->onError = [this](void*, const std::string& message) { raiseError(message); };
  TExporterGeneric& e = *exporter;
  // The exporter is moved into launch, so e and filename are bound as references before the move.
  launch(
      std::move(exporter), [&e, &filename] { e.start(filename); }, [this] { endOfStage(); });
}

// ---- automatic template ----

std::unique_ptr<TImportTemplate> TKLIOParser::createDefaultTemplate() const {
  auto result = std::make_unique<TImportTemplate>();
  const TLumvarProject& project = *FLumvarProject;

  // The sensors that delivered a value, other than "Lumvar" ones, by eId.
  std::unordered_set<const TRecordSensor*> seen;
  std::unordered_set<std::string> selected;
  // Only sensors that delivered at least one value are selected; seen visits each sensor once, and
  // "Lumvar" sensors are skipped.
  for (const auto& m : project.measurements()) {
    for (const TRecordData* d : m->data()) {
      const TRecordQuantity* q = d->quantity();
      const TRecordSensor* s = q != nullptr ? q->sensor() : nullptr;
      if (s == nullptr || !seen.insert(s).second) continue;
      if (s->classID() == "Lumvar") continue;
      selected.insert(s->eId());
    }
  }

  // The first quantity with a spectrometer sensor names the synchronizer; without one, the
  // template has no synchronizer.
  for (const auto& q : project.quantities()) {
    if (q->sensor() != nullptr && q->sensor()->classID() == "Spectrometer") {
      result->setSynchronizer(q->sensor()->eId());
      break;
    }
  }

  // The template's own copies by eId and classID (the sensor rule); with
  // several, the last one counts.
  const auto sensorKey = [](const TRecordSensor& s) {
    // The length prefix keeps the keys apart: eId "ab" with classID "c" gives "2:abc", while eId
    // "a" with classID "bc" gives "1:abc".
    return std::to_string(s.eId().size()) + ':' + s.eId() + s.classID();
  };
  std::unordered_map<std::string, TRecordSensor*> ownSensor;
  for (const auto& s : project.sensors())
    if (selected.count(s->eId()) != 0) {
      TRecordSensor* own = result->sensors().emplace_back(s->clone()).get();
      ownSensor[sensorKey(*own)] = own;
    }

  for (const auto& q : project.quantities()) {
    const TRecordSensor* s = q->sensor();
    if (s == nullptr || selected.count(s->eId()) == 0) continue;
    auto entry = std::make_unique<TRecordTemplateQuantity>();
    const std::unique_ptr<json::Document> doc = q->asJSONValue();
    // The quantity is copied through its JSON; its sensor and unit are then pointed at the
    // template's own copies.
    if (doc) entry->readFromJSON(doc->root());
    entry->setDisplayData(true);
    const auto own = ownSensor.find(sensorKey(*s));
    // When no copy has the same eId and classID, the entry has no sensor.
    entry->setSensor(own != ownSensor.end() ? own->second : nullptr);
    // The unit as a copy of the template's own, so that the template stays
    // whole after the project is gone (and can be written to a file).
    if (const TRecordUnit* u = q->qUnit()) {
      auto unit = std::make_unique<TRecordUnit>();
      unit->setId(u->id());
      unit->setULabel(u->uLabel());
      unit->setULabelEx(u->uLabelEx());
      entry->setQUnit(unit.get());
      result->units().push_back(std::move(unit));
    }
    result->quantities().push_back(std::move(entry));
  }
  return result;
}

// ---- synchronization ----

void TKLIOParser::synchronize() {
  exportRows_.reset();  // the project changes
  lastStabilization_ = {};
  setParseState(TParseState::psSynchronising);
  // The last spectrum quantity of the template's synchronizer sensor. A
  // synchronizer that is not a valid expression finds none (named once, by
  // the import or here).
  TRecordQuantity* syncQuantity = nullptr;
  if (FTemplate) {
    checkTemplate();
    for (const auto& q : FLumvarProject->quantities())
      if (q->sensor() != nullptr && q->isSpectrum() &&
          FTemplate->identifierMatches(q->sensor()->eId(), FTemplate->synchronizer()))
        syncQuantity = q.get();
  }
  // Without a template, syncQuantity stays null, so this error is raised and the stage ends at
  // once.
  if (syncQuantity == nullptr) {
    raiseError("The spectra specified in the template were not found, unable to synchronize the project.");
    endOfStage();
    return;
  }
  auto sync = std::make_unique<TSynchronizer>(FLumvarProject.get());
  sync->setMaxTimeDifference(FMaxSyncTimeDiff);
  sync->setSyncQuantity(syncQuantity);
  sync->onProgress = [this](void*, float p) { raiseProgress(p); };
  sync->onError = [this](void*, const std::string& message) { raiseError(message); };
  TSynchronizer& s = *sync;
  launch(
      std::move(sync), [&s] { s.start(); }, [this] { endOfStage(); });
}

// The end of the synchronization or of an export.
void TKLIOParser::endOfStage() {
  // Progress reaches 1 before the state returns to idle, even after a failure or a stop.
  raiseProgress(1.0f);
  setParseState(TParseState::psIdle);
}

}  // namespace klio
