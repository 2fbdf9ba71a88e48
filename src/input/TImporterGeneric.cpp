/*
 * Builds the importer base and passes line errors, and exceptions that end a run, to the onError
 * event with their line number.
 */
#include "input/TImporterGeneric.h"

namespace klio {

TImporterGeneric::TImporterGeneric() = default;

TImporterGeneric::TImporterGeneric(TLumvarProject* lumvarProject) : Stage(lumvarProject) {}

TImporterGeneric::~TImporterGeneric() = default;

void TImporterGeneric::raiseError(std::uint32_t lineNr, const std::string& message) {
  if (onError) onError(this, lineNr, message);
}

// The exception's text is the message, under line number 0.
void TImporterGeneric::reportException(const std::exception& error) { raiseError(0, error.what()); }

}  // namespace klio
