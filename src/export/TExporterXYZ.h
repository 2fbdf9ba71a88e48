#pragma once

// The Geosoft XYZ export, read by the processing suites of the field: a
// header of "/" comment lines, the last of which names the columns, then for
// every survey line a record "Line N" followed by its rows.
//
// Columns (export/FieldTable.h, without the line, which the "Line" records
// carry): FIDUCIAL (the row's number from 1), DATE (YYYY/MM/DD), TIME
// (seconds after midnight), then every exported quantity with its
// decimals; an array field (the spectrum) as consecutive columns named
// "Spectrum[0]", "Spectrum[1]", ... (an array channel stored along the row).
// Columns are separated by one blank; "*" stands for a missing value.
//
// File form: 7-bit ASCII, CR LF line ends.

#include <cstdint>

#include "export/SurveyExporter.h"

namespace klio {

class TExporterXYZ : public SurveyExporter {
 public:
  explicit TExporterXYZ(TLumvarProject* lumvarProject) : SurveyExporter(lumvarProject) {}
  ~TExporterXYZ() override;

  // Channels of every array field: 512 (the default) rebins like the LVB
  // export; 0 keeps the arrays' own length.
  std::int32_t spectrumlength() const { return spectrumlength_; }
  void setSpectrumlength(std::int32_t channels) { spectrumlength_ = channels; }

 protected:
  void execute() override;

 private:
  std::int32_t spectrumlength_ = 512;
};

}  // namespace klio
