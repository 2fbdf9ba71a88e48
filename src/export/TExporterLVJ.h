#pragma once

// The JSON project export (LVJ): the whole project as one JSON document for
// the spectrum-analysis program, written in 7-bit ASCII (other characters
// become "?") with CR LF line ends and no byte-order mark.
//
// Document:
//   {
//   "file_content":"LumvarProject",
//   "file_version":"1.0",
//   "date":<local time now as milliseconds since 1970-01-01>,
//   "system":<system record>,
//   "sets":[ ... ],   "sensors":[ ... ],   "units":[ ... ],
//   "quantities":[ ... ],   "ocf_files":[ ... ],
//   "measurements":[
//     <each measurement holding every required quantity>
//   ]
//   }                                   (no line end after the final brace)
// Each list is its opening line, its entries one per line indented by two
// blanks and separated by "," at the line end, then "]," (an empty list keeps
// an empty line between its brackets); the measurements list closes with "]".
//
// The project is renumbered first (reIndex): every identifier written is the
// record's position in its list.

#include <functional>
#include <string>
#include <optional>

#include "export/TextRowExporter.h"
#include "platform/DateTime.h"

namespace klio {

class TExporterLVJ : public TextRowExporter {
 public:
  TExporterLVJ();
  explicit TExporterLVJ(TLumvarProject* lumvarProject);
  ~TExporterLVJ() override;

  // The source of the "date" member (local time now by default); tests fix it.
  void setClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

 protected:
  // The document up to the opening line of the measurements; nothing without
  // a project. Renumbers the project first.
  bool appendHead(std::string& out) override;
  bool appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t worker) const override;
  void appendTail(std::string& out) override;
  // 1 % for the head, the rest spread over the measurements; the driver
  // reports the end.
  std::optional<float> headProgress() const override;
  float rowProgress(std::size_t row, std::size_t count) const override;
  std::optional<float> finalProgress() const override;

 private:
  std::function<TDateTime()> clock_;
};

}  // namespace klio
