#pragma once

// The base of the importer threads: the project to fill, the set that takes
// the imported values, the template that selects sensors and quantities, and
// the progress and error events (raised on the worker thread).

#include <cstdint>
#include <string>

#include "platform/Events.h"
#include "platform/ProgressThrottle.h"
#include "platform/Worker.h"

namespace klio {

class TLumvarProject;
class TRecordSet;
class TImportTemplate;

class TImporterGeneric : public Worker {
 public:
  // Suspended, release-on-end on, no template, the progress clock starting now.
  TImporterGeneric();
  explicit TImporterGeneric(TLumvarProject* lumvarProject);
  ~TImporterGeneric() override;

  TLumvarProject* lumvarProject() const { return FLumvarProject; }
  void setLumvarProject(TLumvarProject* project) { FLumvarProject = project; }
  // The set every imported value is assigned to; null: the project's last set
  // when the run starts.
  TRecordSet* targetSet() const { return FTargetSet; }
  void setTargetSet(TRecordSet* set) { FTargetSet = set; }
  // The selection of sensors and quantities (not owned); null keeps everything.
  const TImportTemplate* importTemplate() const { return FTemplate; }
  void setTemplate(const TImportTemplate* importTemplate) { FTemplate = importTemplate; }

  // Raised on the worker thread.
  TProgressEvent onProgress;
  TLineErrorEvent onError;

 protected:
  // Passes the report on through the throttle (exactly 1.0, or more than
  // 100 ms after the last one passed on).
  void reportProgress(float progress);
  // Raises onError when it is set.
  void raiseError(std::uint32_t lineNr, const std::string& message);
  // An exception that ended the run is reported as an error of the whole file.
  void reportException(const std::exception& error) override;

  TLumvarProject* FLumvarProject = nullptr;
  TRecordSet* FTargetSet = nullptr;
  const TImportTemplate* FTemplate = nullptr;

 private:
  ProgressThrottle FThrottle;
};

}  // namespace klio
