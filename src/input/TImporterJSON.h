#pragma once

// The reader of one kLIO JSON file (one JSON record per line) into a project,
// on a worker thread of its own.
//
// Each non-empty line passes through the legacy layout conversion (when
// fixLegacyIssues is on) and then to the record handlers, in this order:
// marker, measurement, sensor description, system description, calibration
// record. Bad lines are reported through onError as line errors ("Invalid
// data", "Unknown data", "Invalid timestamp" + " on line N of file F.") and
// counted; at maxLineErrorCount errors the file is abandoned. Errors of the
// whole file (missing, unreadable, enciphered, from a different system) are
// reported with line number 0 and not counted.
//
// Measurement records, the bulk of a file, take a streaming fast path
// (MeasurementLineImporter); every other line is parsed once into a reused
// document that the legacy conversion and the handlers share.
//
// With read-ahead (the default on a machine of two cores or more) a run reads
// the file on a second thread: it finds the lines, copies them into batches
// and reads those of the plain layout (MeasurementLineImporter::ReadAhead),
// while the run's own thread adds the records to the project in line order
// and reads the share of lines the reading thread left it, so that the two
// keep pace (setReadAheadShare).
// Everything that depends on what came before (the project's sensors, pauses,
// errors, the end of the file) stays on the run's thread, so the project, the
// errors and their order are those of reading on one thread.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/MeasurementLineImporter.h"
#include "input/TImporterGeneric.h"
#include "json/Document.h"

namespace klio {

class LineBatchQueue;

class TLegacyFixer;
class TextLineReader;

class TImporterJSON : public TImporterGeneric {
 public:
  // Size of the fixed read buffer: files of any size are read in constant
  // memory apart from the project.
  static constexpr std::size_t kReadBufferSize = std::size_t{256} * 1024;

  TImporterJSON();
  explicit TImporterJSON(TLumvarProject* lumvarProject);
  // Ends a run still going (terminate and wait).
  ~TImporterJSON() override;

  bool skipPaused() const { return FSkipPaused; }
  void setSkipPaused(bool v) { FSkipPaused = v; }
  bool fixLegacyIssues() const { return FFixLegacyIssues; }
  void setFixLegacyIssues(bool v) { FFixLegacyIssues = v; }
  std::int32_t maxLineErrorCount() const { return FMaxLineErrorCount; }
  void setMaxLineErrorCount(std::int32_t v) { FMaxLineErrorCount = v; }
  // Off: every line takes the general path (the two paths import the same).
  void setFastPath(bool on) { fastPathEnabled_ = on; }
  // Off: a run reads the file on its own thread.
  void setReadAhead(bool on) { readAhead_ = on; }
  // Reading ahead, the reading thread leaves some lines for the import to
  // read on its own thread, so that neither thread waits for the other: by
  // default the share follows which side waited at the last hand-over. A
  // share set here (lines of every 16, at most 16) stays fixed.
  void setReadAheadShare(unsigned sixteenths) { readAheadShare_ = std::min(sixteenths, 16u); }

  // Stores the path and starts the worker, which reads the whole file.
  void start(const std::string& jsonFile);
  // Reads the lines of an open reader into the project on the calling thread,
  // as a run reads the file it opens: the same line handling, errors and
  // progress, an exception reported as a run reports it; `jsonFile` names the
  // file in messages. For callers that need neither a file nor a thread (the
  // fuzz harness). Not while a run is going.
  void importLines(TextLineReader& reader, const std::string& jsonFile);

  const std::string& jsonFile() const { return jsonFile_; }
  // Valid after the run has ended.
  std::uint32_t activeLineNr() const { return activeLineNr_; }
  std::int32_t lineErrorCount() const { return lineErrorCount_; }

 protected:
  void execute() override;

 private:
  // The target set (the project's last set when none is set); a klio::Error
  // without a project or a set.
  void chooseTargetSet();
  void readLines(TextLineReader& reader);
  // The lines of the reader, read ahead on a second thread.
  void readLinesAhead(TextLineReader& reader);
  // The reading thread of readLinesAhead: the file's lines into the queue's batches.
  void readAheadInto(TextLineReader& reader, LineBatchQueue& queue);
  // One non-empty line: `batch` holds it as line i when it was read ahead.
  void processLine(std::string_view line, const MeasurementLineImporter::ReadAhead* batch = nullptr, std::size_t i = 0);
  // The reader's state and the project's targets at the start of a file.
  void beginLines();
  // After a non-empty line: the line count and the progress (the reader's
  // position after the line in a file of `size` bytes).
  void lineDone(std::uint64_t size, std::uint64_t position);
  // The line processing: `doc` is the parsed line, null when it is not JSON.
  void processDocument(std::string_view text, const json::Document* doc);
  bool handleMarker(json::Value record);
  bool handleMeasurement(json::Value record);
  bool handleSensor(json::Value record);
  bool handleSystem(json::Value record);
  bool handleCalibration(json::Value record);
  void lineError(const char* message);
  void fileError(const std::string& message);

  std::string jsonFile_;
  std::string fileName_;  // without folder
  std::uint32_t activeLineNr_ = 0;
  bool FSkipPaused = true;
  bool FFixLegacyIssues = true;
  bool paused_ = false;
  bool fastPathEnabled_ = true;
  bool readAhead_;
  std::optional<unsigned> readAheadShare_;
  std::int32_t FMaxLineErrorCount = 10;
  std::int32_t lineErrorCount_ = 0;

  json::Document doc_;  // the current line
  json::Document deciphered_;
  std::unique_ptr<TLegacyFixer> fixer_;
  std::unique_ptr<MeasurementLineImporter> fast_;
};

}  // namespace klio
