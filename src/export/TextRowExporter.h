#pragma once

// The skeleton of the text exports that write one row per measurement (CSV,
// LVJ and any further text format): a head, the rows of the measurements that
// hold every required quantity in project order, a tail.
//
// The run opens the target through a SafeOutputFile, writes the head, formats
// the rows in blocks on two threads and writes them in row order
// (export/RowBlocks.h), writes the tail and commits the file. A failed write
// is reported as "Writing to file <name> failed." and leaves no file; a
// terminated run leaves no file and reports nothing. Progress is reported
// while the rows are written (every kProgressRowStep rows) and, unless the
// exporter leaves it to the driver, as 1.0 at the end.
//
// A derived exporter says what its text is:
//   appendHead   the text before the first row, formatted on the run's thread
//                before any row (it may prepare the project, e.g. renumber it);
//   appendRow    the text of one row, on any of the formatting threads at
//                once: it touches only what it reads and the scratch space of
//                its worker (prepareWorkers makes one per worker);
//   appendTail   the text after the last row.
// Rows are joined by the row separator (none for line-per-row formats, ","
// and a line end for JSON lists): the separator goes before every row but the
// first one written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "export/TExporterGeneric.h"

namespace klio {

class SafeOutputFile;

class TextRowExporter : public TExporterGeneric {
 public:
  // The character set of the file; the text is formed in UTF-8.
  enum class TextEncoding {
    windows1252,  // characters Windows-1252 cannot hold become "?"
    ascii7,       // every character above 127 becomes "?"
    utf8,         // as formed
  };

  TextRowExporter(TLumvarProject* lumvarProject, TextEncoding encoding, std::string rowSeparator = {});
  ~TextRowExporter() override;

 protected:
  // The text before the first row; false ends the run without a file and
  // without an error (nothing to write).
  virtual bool appendHead(std::string& out) = 0;
  // Called once before the rows with the number of formatting threads;
  // appendRow's worker index is below it.
  virtual void prepareWorkers(std::size_t workers);
  // Appends the text of the measurement's row; false when the measurement
  // has no row (whatever it appended is dropped).
  virtual bool appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const = 0;
  // The text after the last row (nothing by default).
  virtual void appendTail(std::string& out);
  // The progress reported once the head is written (none by default), at a
  // progress row of `count` measurements (row / count by default) and once
  // the tail is written (1.0 by default).
  virtual std::optional<float> headProgress() const;
  virtual float rowProgress(std::size_t row, std::size_t count) const;
  virtual std::optional<float> finalProgress() const;

  void execute() final;

 private:
  // The rows of the project, written through the file; false on a failed write.
  bool writeRows(SafeOutputFile& file);
  bool writeText(SafeOutputFile& file, std::string_view text) const;

  TextEncoding encoding_;
  std::string rowSeparator_;
};

}  // namespace klio
