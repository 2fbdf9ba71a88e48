#pragma once

// The base of the importer threads: a stage (model/Stage.h) with the set that
// takes the imported values, the template that selects sensors and
// quantities, and the line error event (raised on the worker thread).

#include <cstdint>
#include <string>

#include "model/Stage.h"
#include "platform/Events.h"

namespace klio {

class TLumvarProject;
class TRecordSet;
class TImportTemplate;

class TImporterGeneric : public Stage {
 public:
  // Suspended, no template, the progress clock starting now.
  TImporterGeneric();
  explicit TImporterGeneric(TLumvarProject* lumvarProject);
  ~TImporterGeneric() override;

  // The set every imported value is assigned to; null: the project's last set
  // when the run starts.
  TRecordSet* targetSet() const { return FTargetSet; }
  void setTargetSet(TRecordSet* set) { FTargetSet = set; }
  // The selection of sensors and quantities (not owned); null keeps everything.
  const TImportTemplate* importTemplate() const { return FTemplate; }
  void setTemplate(const TImportTemplate* importTemplate) { FTemplate = importTemplate; }

  // Raised on the worker thread.
  TLineErrorEvent onError;

 protected:
  // Raises onError when it is set.
  void raiseError(std::uint32_t lineNr, const std::string& message);
  // An exception that ended the run is reported as an error of the whole file.
  void reportException(const std::exception& error) override;

  TRecordSet* FTargetSet = nullptr;
  const TImportTemplate* FTemplate = nullptr;
};

}  // namespace klio
