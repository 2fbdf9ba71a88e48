#pragma once

// The choices a parse run is made with, as typed values. The views map their
// own controls onto these (the window's items through window/ParseRunItems.h,
// the command line's options in CmdParse).

#include <cstdint>
#include <string>

namespace klio {

// The values delimiter of the CSV file.
enum class CsvDelimiter { comma, semicolon, tab };

struct ParseRunOptions {
  // Import only, with no output and no synchronization (klio check).
  bool importOnly = false;
  // Import and synchronize, with no output (klio qc, which looks at the
  // synchronized project itself).
  bool synchronizeOnly = false;
  bool automaticTemplate = true;  // false: the template file below
  // The ".parser" file of the template (a name is resolved by the template
  // store); empty: no template, which only an import-only run accepts.
  std::string templateFile;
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
  // The additional outputs for the tools of the field, written after the
  // others in this order, and what they share: the position quantities
  // ("LAT,LON[,HEIGHT]", empty for the GPS sensor's) and the channels of the
  // spectrum fields of GDF and XYZ (0 keeps each spectrum's length).
  bool outputGeoJSON = false;
  bool outputKML = false;
  bool outputGDF = false;
  bool outputXYZ = false;
  std::string positionNames;
  std::int32_t fieldSpectrumLength = 512;
};

// How a parse run went, counted while it runs.
struct ParseRunResult {
  // The errors the stages reported.
  std::int32_t errorsReported = 0;
  // Outputs not written because overwriting an existing file was declined.
  std::int32_t outputsDeclined = 0;
  // Nothing was imported: no output left to write, a template that could not
  // be read, built or used, or an interrupted run.
  bool aborted = false;
};

}  // namespace klio
