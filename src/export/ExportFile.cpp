/*
 * Builds the exporters' write-failure message and tests text for bytes outside 7-bit ASCII.
 */
#include "export/ExportFile.h"

#include "platform/Paths.h"

namespace klio {

std::string writingFailedMessage(std::string_view path) { return "Writing to file " + fileNameOf(path) + " failed."; }

bool isAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  // Any byte with bit 7 set leaves it set in the OR; empty text answers true.
  return (any & 0x80u) == 0;
}

}  // namespace klio
