#pragma once

// Finding and loading the template of a run by a name or a path, as the
// command line and the parse run take it.

#include <memory>
#include <string>

#include "templates/TImportTemplate.h"

namespace klio {

// The file a template argument stands for: the argument itself when it names
// an existing regular file, otherwise the store's file of that name
// (TemplateStore::fileOf) when that exists; empty when neither exists.
std::string resolveTemplateFile(const std::string& nameOrPath);

// True when the template can govern a run: a synchronizer, at least one
// sensor and at least one quantity entry.
bool isValidTemplate(const TImportTemplate& tmpl);

// Reads the template named by a store name or a ".parser" file path. Throws
// klio::Error when no such file exists ("Template <arg> not found."; "Template
// <arg> is not a regular file." for a device, FIFO or folder), with
// the reader's error when the file cannot be read, and with
// "Invalid template <arg>: it needs a synchronizer, a sensor and a
// quantity." when the template read is not valid.
std::unique_ptr<TImportTemplate> loadTemplate(const std::string& nameOrPath);

}  // namespace klio
