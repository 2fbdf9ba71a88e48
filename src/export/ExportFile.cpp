#include "export/ExportFile.h"

namespace klio {

std::string fileNameWithoutFolder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string writingFailedMessage(std::string_view path) {
  return "Writing to file " + fileNameWithoutFolder(path) + " failed.";
}

bool isAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  return (any & 0x80u) == 0;
}

}  // namespace klio
