// The line reader at small buffer sizes (4 to 67 bytes, chosen by the first
// input byte) against the default buffer: every size must see the same lines,
// the same encoding and end at the file size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/TextLineReader.h"

namespace {

struct Lines {
  std::vector<std::string> lines;
  klio::TextLineReader::Encoding encoding;
  std::uint64_t position;
};

Lines readAll(const std::string& path, std::size_t bufferSize) {
  Lines out;
  klio::TextLineReader reader(path, bufferSize);
  std::string_view line;
  while (reader.readLine(line)) out.lines.emplace_back(line);
  klio::fuzz::require(reader.endOfStream(), "no line after the last one");
  out.encoding = reader.encoding();
  out.position = reader.position();
  klio::fuzz::require(out.position == reader.fileSize(), "every byte consumed");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t small = 4 + data[0] % 64;
  const std::string path =
      klio::fuzz::writeScratch("lines.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const Lines reference = readAll(path, klio::TextLineReader::kDefaultBufferSize);
  const Lines narrow = readAll(path, small);
  klio::fuzz::require(narrow.encoding == reference.encoding, "same encoding");
  klio::fuzz::require(narrow.lines == reference.lines, "same lines at every buffer size");
  return 0;
}
