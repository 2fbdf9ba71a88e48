#pragma once

// The CSV export: one text row per measurement that holds every required
// quantity (after the synchronization: one per spectrum). The header names the
// columns, "Timestamp" and one per exported quantity; a data row holds the
// time stamp and the value of each exported quantity, an array (a spectrum)
// as the list of its channel values inside one column.
//
// File form: Windows-1252, CR LF line ends, no byte-order mark. The header has
// no delimiter after its last title; every data line ends with the delimiter
// before its line end (one field more than the header, which stored files and
// their readers rely on). Rows are formatted in blocks on two threads and
// written in order (export/TextRowExporter.h).

#include <cstdint>
#include <string>
#include <vector>

#include "export/TextRowExporter.h"

namespace klio {

class TRecordData;

class TExporterCSV : public TextRowExporter {
 public:
  TExporterCSV();
  explicit TExporterCSV(TLumvarProject* lumvarProject);
  ~TExporterCSV() override;

  // Separator between columns; ";" at creation.
  const std::string& valuesDelimiter() const { return FValuesDelimiter; }
  void setValuesDelimiter(std::string v) { FValuesDelimiter = std::move(v); }
  // Separator between the values of one array inside its column; "," at creation.
  const std::string& spectrumDelimiter() const { return FSpectrumDelimiter; }
  void setSpectrumDelimiter(std::string v) { FSpectrumDelimiter = std::move(v); }
  // Array values without decimals; false at creation.
  bool roundSpectrumChannels() const { return FRoundSpectrumChannels; }
  void setRoundSpectrumChannels(bool v) { FRoundSpectrumChannels = v; }
  // Channels written per array; below 1 every array keeps its own length;
  // -1 at creation.
  std::int32_t spectrumlength() const { return FSpectrumlength; }
  void setSpectrumlength(std::int32_t v) { FSpectrumlength = v; }

  // The text pieces of the file (UTF-8, before the code-page conversion).
  // The header line with its line end.
  void appendHeaderLine(std::string& out) const;
  // The data line of a measurement with its final delimiter and line end.
  void appendDataLine(std::string& out, const TRecordMeasurement& measurement);
  // The value text of one value record.
  void appendValueText(std::string& out, const TRecordData& value);

 protected:
  bool appendHead(std::string& out) override;
  void prepareWorkers(std::size_t workers) override;
  bool appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const override;

 private:
  // What a formatting thread reuses from row to row.
  struct Scratch {
    std::vector<float> rebinned;  // the target of the rebinning
    std::vector<float> channels;  // a float copy of packed channels to rebin
  };
  void appendDataLine(std::string& out, const TRecordMeasurement& measurement, Scratch& scratch) const;
  void appendValueText(std::string& out, const TRecordData& value, Scratch& scratch) const;

  std::string FValuesDelimiter = ";";
  std::string FSpectrumDelimiter = ",";
  bool FRoundSpectrumChannels = false;
  std::string FNewLine = "\r\n";
  std::int32_t FSpectrumlength = -1;
  Scratch scratch_;  // of the public appenders
  // One per formatting thread; each thread touches only its own.
  mutable std::vector<Scratch> workerScratch_;
};

}  // namespace klio
