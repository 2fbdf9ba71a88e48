#include "pipeline/TKLIOParser.h"

#include <limits>

#include "input/TImporterJSON.h"
#include "model/TLumvarProject.h"
#include "platform/Error.h"
#include "templates/TImportTemplate.h"

namespace klio {

TKLIOParser::TKLIOParser() : FLumvarProject(std::make_unique<TLumvarProject>()) {}

TKLIOParser::~TKLIOParser() {
  // A reader whose end notice has not run yet is still alive: deleting it
  // ends its run and drops the notice, which would refer to this driver.
  if (FReader != nullptr && !FWaitForThreads) delete FReader;
  FReader = nullptr;
}

void TKLIOParser::setTemplate(std::unique_ptr<TImportTemplate> importTemplate) {
  FTemplate = std::move(importTemplate);
}

void TKLIOParser::addFile(const std::string& jsonFile) { FJsonFiles.push_back(jsonFile); }

void TKLIOParser::clear() {
  FLumvarProject->clear();
  FPrevMeasurementCount = 0;
  FJsonFiles.clear();
}

const std::string& TKLIOParser::getFile(std::int32_t index) const {
  if (index < 0 || index >= fileCount()) throw Error("Index out of bounds in TKLIOParser.getFile");
  return FJsonFiles[static_cast<std::size_t>(index)];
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
  if (oldState != newState && onStateChange) onStateChange(this, oldState, newState);
}

void TKLIOParser::importFiles() {
  FJsonFileIndex = 0;
  FPrevMeasurementCount = 0;
  auto set = std::make_unique<TRecordSet>();
  set->setId(0);
  set->setSLabel("Imported data.");
  set->setDescription("Data imported by the kLIO parser.");
  FLumvarProject->clear();
  FLumvarProject->addSet(std::move(set));
  setParseState(TParseState::psImporting);
  if (FJsonFiles.empty()) {
    setParseState(TParseState::psIdle);
    return;
  }
  importNextFile();
}

void TKLIOParser::importNextFile() {
  if (FJsonFileIndex >= fileCount()) return;
  auto reader = std::make_unique<TImporterJSON>(FLumvarProject.get());
  reader->freeOnTerminate = !FWaitForThreads;
  reader->setSkipPaused(FSkipPaused);
  reader->setTemplate(FTemplate.get());
  if (!FIgnoreErrors) {
    reader->onError = [this](void*, std::uint32_t, const std::string& message) {
      if (onError) onError(this, message);
    };
  } else {
    reader->setMaxLineErrorCount(std::numeric_limits<std::int32_t>::max());
  }
  const float index = static_cast<float>(FJsonFileIndex);
  const float count = static_cast<float>(fileCount());
  reader->onProgress = [this, index, count](void*, float p) {
    if (onProgress) onProgress(this, (index + p) / count);
  };
  reader->onTerminate = [this](Worker*) { endOfFile(); };
  if (FDispatcher != nullptr) reader->setDispatcher(FDispatcher);

  const std::string& file = FJsonFiles[static_cast<std::size_t>(FJsonFileIndex)];
  FReader = reader.get();
  if (FWaitForThreads) {
    // The end notice, and with it the chain of the following files, runs
    // inside this wait.
    reader->start(file);
    reader->waitForAndDeliver();
  } else {
    reader.release()->start(file);
  }
}

void TKLIOParser::endOfFile() {
  FReader = nullptr;
  const std::int32_t count = fileCount();
  if (onProgress) onProgress(this, static_cast<float>(FJsonFileIndex + 1) / static_cast<float>(count));
  const auto measurements = static_cast<std::int32_t>(FLumvarProject->measurements().size());
  if (onFileImported)
    onFileImported(this, FJsonFiles[static_cast<std::size_t>(FJsonFileIndex)], measurements - FPrevMeasurementCount);
  FPrevMeasurementCount = measurements;
  if (FJsonFileIndex < count - 1) {
    ++FJsonFileIndex;
    importNextFile();
  } else {
    setParseState(TParseState::psIdle);
  }
}

}  // namespace klio
