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
#include <string_view>

#include "export/TExporterGeneric.h"
#include "platform/DateTime.h"

namespace klio {

class SafeOutputFile;

class TExporterLVJ : public TExporterGeneric {
 public:
  TExporterLVJ();
  explicit TExporterLVJ(TLumvarProject* lumvarProject);
  ~TExporterLVJ() override;

  // The source of the "date" member (local time now by default); tests fix it.
  void setClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

 protected:
  void execute() override;

 private:
  // Writes the text in 7-bit ASCII.
  static bool writeAscii(SafeOutputFile& file, std::string_view text);

  std::function<TDateTime()> clock_;
};

}  // namespace klio
