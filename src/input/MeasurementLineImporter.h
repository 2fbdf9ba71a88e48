#pragma once

// The reader's fast path for the bulk of a campaign: measurement records.
//
// A line of the plain layout (the logger's own: "eID", "vT", "id", then "v"
// with numbers and arrays of plain counts, no escapes) is read straight from
// its text; any other line is walked once with a streaming JSON parser. Either
// way the values go straight into the project, without building a document,
// and the line is validated as the general path's parser would. Only plain
// measurement records are taken: a JSON array whose first element is an
// object with "eID" (a text, before "v"), an object "v", and no member that
// asks for more ("classID", "MSGUID"); every other line, every line that a
// legacy conversion or a pause concerns, and every line with anything
// doubtful in it (a value that is not valid, a number that does not convert,
// a timestamp of 0, ...) is declined with nothing added to the project's
// lists, and the reader then handles it on its general path, which reports
// the errors. The whole line is validated as the general path's parser
// would, so a line is taken here only when the general path would import
// exactly the same values.

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klio {

class TLumvarProject;
class TRecordDataArray;
class TRecordQuantity;
class TRecordSensor;
class TRecordSet;

class MeasurementLineImporter {
 public:
  struct Context {
    TLumvarProject* project = nullptr;
    TRecordSet* targetSet = nullptr;
    bool skipPaused = true;
    bool paused = false;
    bool fixLegacyIssues = true;
    // The line is followed by simdjson's padding of readable bytes (the line
    // reader's buffer): parsed in place instead of from a padded copy.
    bool linePadded = false;
  };

  MeasurementLineImporter();
  ~MeasurementLineImporter();
  MeasurementLineImporter(const MeasurementLineImporter&) = delete;
  MeasurementLineImporter& operator=(const MeasurementLineImporter&) = delete;

  // True when the line was a plain measurement record and has been imported
  // (or, for a sensor or quantities the project does not have, skipped as
  // the general path skips it). False: the line is left to the general path.
  bool tryImport(std::string_view line, const Context& context);

  struct PlainLine;

  // Lines read ahead of the import, on another thread: their texts back to
  // back, each followed by readable bytes as simdjson needs them, and for
  // each the reading of the plain layout, which depends on the line alone.
  // The import then takes the lines in order (tryImport(batch, i, context))
  // as it takes lines from the reader, with the same outcome.
  class ReadAhead {
   public:
    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Adds a non-empty line and the reader's position after it; false (and
    // nothing added) when the batch is full. An empty batch takes any line.
    // A line added with `read` false is only copied: the import reads it on
    // its own thread (either way the line imports the same).
    bool add(std::string_view line, std::uint64_t position, bool read = true);
    std::size_t size() const { return lines_.size(); }
    std::string_view line(std::size_t i) const { return {text_.data() + lines_[i].offset, lines_[i].size}; }
    std::uint64_t position(std::size_t i) const { return lines_[i].position; }
    void clear();

   private:
    friend class MeasurementLineImporter;
    struct Line {
      std::size_t offset;
      std::size_t size;
      std::uint64_t position;
      std::size_t reading;  // its plain reading, kNotPlain or kUnread
    };
    static constexpr std::size_t kNotPlain = static_cast<std::size_t>(-1);
    static constexpr std::size_t kUnread = static_cast<std::size_t>(-2);
    std::string text_;
    std::vector<Line> lines_;
    std::vector<PlainLine> readings_;  // reused: the first readingsUsed_ are this batch's
    std::size_t readingsUsed_ = 0;
    std::vector<float> channels_;
    std::size_t channelsUsed_ = 0;
  };

  // Line i of a batch read ahead, as tryImport(line, context) takes it.
  bool tryImport(const ReadAhead& batch, std::size_t i, const Context& context);

 private:
  struct State;
  struct CachedSensor;
  struct Header;
  enum class PlainResult { kImported, kDeclined, kNotPlain };
  // A line of the plain layout, read from its text without a JSON parser.
  PlainResult importPlain(std::string_view line, const Context& cx);
  // A line read: its values (their channels from `channels`) into the project.
  PlainResult importRead(const PlainLine& pl, const float* channels, const Context& cx);
  bool importStreaming(std::string_view line, const Context& cx);
  void addMeasurement(const Context& cx, std::int64_t vT, std::int32_t id);
  CachedSensor& lookupSensor(TLumvarProject* project, std::string_view eId);
  TRecordQuantity* lookupQuantity(TLumvarProject* project, CachedSensor& sensor, std::string_view label);
  // The one rule for lines left to the general path by their record alone:
  // markers, records the layout conversion concerns, and any record while
  // paused (when pauses are skipped).
  static bool declines(std::string_view eId, const CachedSensor& sensor, const Context& cx);
  bool importRecord(simdjson::ondemand::value value, const Context& cx, Header& header);
  bool importValues(simdjson::ondemand::value v, CachedSensor& sensor, const Context& cx);
  TRecordDataArray* importArray(simdjson::ondemand::value x, TRecordQuantity* q, const Context& cx);

  std::unique_ptr<State> state_;
};

}  // namespace klio
