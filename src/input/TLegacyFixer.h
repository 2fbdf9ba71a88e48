#pragma once

// Conversion of record layouts written by older data loggers into the current
// ones, line by line, for one file:
//   - a bare enciphered calibration data set on the first line becomes a
//     calibration record;
//   - a record carrying the stabilised-spectrometer GUID in "MSGUID" first
//     injects the STABSPECTRO sensor description;
//   - "BoreHoleMeasurement" records become STABSPECTRO measurements, their
//     "AConc"/"SConc" arrays spread into K40, sK40, U238, ...;
//   - "JSON_external" records get their nested "data" members lifted into "v",
//     and the first one of a file injects a description of the external-data
//     sensor built from its member names;
//   - "GPS_external" records inject the GPS description while the project
//     has no quantity "Lat" of that sensor.
// Injected descriptions go to the reader's line processing (parserFunction)
// before the line itself. A record a conversion cannot handle is a klio::Error.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "json/Document.h"

namespace klio {

class TLumvarProject;

class TLegacyFixer {
 public:
  static constexpr std::string_view kStabSpectroGuid = "A3B10F94-9390-420C-8273-0500E07F1E2C";

  // Receives a complete parsed line (a JSON array holding one record).
  using ParserFunction = std::function<void(const json::Document& line)>;

  explicit TLegacyFixer(ParserFunction parserFunction);
  ~TLegacyFixer();
  TLegacyFixer(const TLegacyFixer&) = delete;
  TLegacyFixer& operator=(const TLegacyFixer&) = delete;

  TLumvarProject* lumvarProject() const { return FLumvarProject; }
  void setLumvarProject(TLumvarProject* project) { FLumvarProject = project; }
  bool externalDataMetaAdded() const { return externalDataMetaAdded_; }

  // Converts one non-empty line. `line` is its text and `parsed` the line
  // parsed (null when it is not JSON); lineNr is the 0-based number of the
  // line among the file's non-empty lines. Answers the document to process
  // in place of the line: `parsed` itself when nothing was replaced, or a
  // replacement held by this converter until the next call (null only when
  // the line is not JSON and was not replaced). Injected descriptions have
  // been handed to the parser function when it returns. Throws klio::Error
  // for a record that a conversion cannot handle.
  const json::Document* convert(std::string_view line, const json::Document* parsed, std::uint32_t lineNr);

  // The rule of which records the conversion acts on, by their eID:
  // "BoreHoleMeasurement" and "JSON_external" records are rewritten, and a
  // "GPS_external" record gets the GPS description injected before it while
  // `project` (null: none) has no quantity "Lat" of that sensor. A reader
  // that imports records past the conversion must leave these to it.
  static bool convertsRecord(std::string_view eId, const TLumvarProject* project);

  // The same on a text line: parses it, converts it and, when it was
  // replaced, writes the replacement's compact JSON text into `line`.
  void parseLine(std::string& line, std::uint32_t lineNr);

  // The stored sensor descriptions, as line texts and parsed (shared,
  // read-only documents).
  static const std::string& stabSpectroDescription();
  static const std::string& gpsExternalDescription();
  static const json::Document& stabSpectroDocument();
  static const json::Document& gpsExternalDocument();
  // The description of the external-data sensor with one quantity per member
  // of `v` (an object), the member names escaped.
  static std::string externalDataDescription(json::Value v, json::Value data);

 private:
  void convertBorehole(json::Value e);
  void convertExternal(json::Value e, json::Value v);

  ParserFunction parserFunction_;
  TLumvarProject* FLumvarProject = nullptr;
  bool externalDataMetaAdded_ = false;
  json::Document replacement_;  // the replaced line
  json::Document build_;        // a replacement being built
  json::Document scratch_;      // deciphered first lines, parsed text lines
  json::Document injected_;     // the external-data description
};

}  // namespace klio
