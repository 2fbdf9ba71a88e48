#pragma once

// The ASEG-GDF2 export, the exchange and archive format of located survey
// data: BASE.dat (the data), BASE.dfn (its definition) and BASE.des (the
// survey's description), where the export's file name is BASE.dat.
//
// BASE.dfn: a first record "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76" (the
// description file's records), then "DEFN n ST=RECD,RT=;NAME:FORMAT:..." for
// field n (from 1, in column order) with UNITS= (where the quantity has a
// unit), NULL= (the null value) and NAME= (a description), and the closing
// "DEFN n ST=RECD,RT=;END DEFN". Texts in a definition keep to letters,
// digits, blanks and "()/_.+-" so that no reader mistakes them for the
// separators ";", ":", ",", "=".
//
// BASE.dat: one record per row (export/FieldTable.h): LINE, FIDUCIAL, DATE
// (YYYYMMDD), TIME (seconds after midnight), then every exported quantity,
// each value right-aligned in its field's fixed width with at least one blank
// before it (fixed columns that also read as blank-separated ones), the null
// value where the row has none. No record-type prefix. The rows are formatted
// on two threads and written in order, as the text exports' rows.
//
// BASE.des: "COMM " lines with the survey, the system, its time span, the
// rows, lines and positions, and the field table.
//
// All three: 7-bit ASCII, CR LF line ends; written beside their targets and
// renamed over them together at the end.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "export/SurveyRows.h"
#include "export/TExporterGeneric.h"

namespace klio {

class FieldTable;
class SafeOutputFile;

class TExporterGDF : public TExporterGeneric {
 public:
  explicit TExporterGDF(TLumvarProject* lumvarProject) : TExporterGeneric(lumvarProject) {}
  ~TExporterGDF() override;

  // "LAT,LON[,HEIGHT]"; empty, the default, takes the GPS sensor's.
  void setPositionNames(std::string names) { positionNames_ = std::move(names); }

  // Channels of every array field: 512 (the default) rebins like the LVB
  // export; 0 keeps the arrays' own length.
  std::int32_t spectrumlength() const { return spectrumlength_; }
  void setSpectrumlength(std::int32_t channels) { spectrumlength_ = channels; }

  // The files beside the data file.
  static std::string definitionFileOf(const std::string& dataFile);
  static std::string descriptionFileOf(const std::string& dataFile);

 protected:
  void execute() override;

 private:
  std::string definitionText(const FieldTable& table) const;
  std::string descriptionText(const FieldTable& table) const;
  // Formats the rows in blocks on the format workers (export/RowBlocks.h)
  // and writes them in order; false when a write failed or the run was
  // terminated.
  using FormatRow = std::function<void(std::string& out, std::size_t row, std::size_t worker)>;
  bool writeRows(SafeOutputFile& file, std::size_t workers, const FormatRow& format);

  std::int32_t spectrumlength_ = 512;
  std::string positionNames_;
  SurveyRows survey_;
};

}  // namespace klio
