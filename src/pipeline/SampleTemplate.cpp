/*
 * Builds a template from a sample file by importing it synchronously on a fresh driver that has no
 * template.
 */
#include "pipeline/SampleTemplate.h"

#include "pipeline/TKLIOParser.h"
#include "templates/TemplateFromProject.h"

namespace klio {

std::unique_ptr<TImportTemplate> readSampleTemplate(const std::string& sampleFile) {
  TKLIOParser driver;
  driver.addFile(sampleFile);
  // Makes launch wait for each file's stage, so importFiles returns only after the import has
  // ended and the project is filled.
  driver.setWaitForThreads(true);
  driver.importFiles();
  return templateFromProject(driver.lumvarProject());
}

}  // namespace klio
