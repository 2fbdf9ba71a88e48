#pragma once

// A new template from a sample input file, as the template editor starts one:
// the file is read on the calling thread, without a template (every sensor
// and quantity is taken), paused records skipped; its reading errors are not
// reported, whatever could be read is offered.

#include <memory>
#include <string>

#include "templates/TImportTemplate.h"

namespace klio {

// templateFromProject of the sample's project. A template without a
// synchronizer means the sample holds no spectrum quantity (see
// kNoSpectraInSample).
std::unique_ptr<TImportTemplate> readSampleTemplate(const std::string& sampleFile);

}  // namespace klio
