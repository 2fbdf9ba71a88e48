#pragma once

// The choices a parse run is made with, as typed values. The views map their
// own controls onto these (the window's item texts through ParseRunItems.h,
// the command line's options in CmdParse).

#include <cstdint>
#include <string>

namespace klio {

// The values delimiter of the CSV file.
enum class CsvDelimiter { comma, semicolon, tab };

struct ParseRunOptions {
  bool automaticTemplate = true;  // false: the template named below
  std::string templateName;       // a name in the template store
  std::string templateFile;       // when set, this ".parser" file instead (command line)
  bool outputLVJ = false;
  bool outputLVB = false;
  bool outputCSV = true;
  bool skipPaused = true;
  bool ignoreErrors = false;
  CsvDelimiter delimiter = CsvDelimiter::comma;
  // Channels of every spectrum in the CSV file (rebinned); 0 keeps each
  // spectrum's own length.
  std::int32_t csvSpectrumLength = 0;
  bool roundSpectrumChannels = true;
};

// How a parse run went, counted while it runs.
struct ParseRunResult {
  // The "Error: " lines of the memo: stage failures reported by the driver.
  std::int32_t errorsReported = 0;
  // Outputs not written because overwriting an existing file was declined.
  std::int32_t outputsDeclined = 0;
  // Nothing was imported: no output left to write, a template that could not
  // be read, built or used ("Parsing aborted.").
  bool aborted = false;
};

}  // namespace klio
