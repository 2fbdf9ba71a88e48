// The line reader at small buffer sizes (4 to 67 bytes, chosen by the first
// input byte) against a buffer that holds the whole input: every size must see
// the same lines, the same encoding and end at the input's size. The bytes are
// read from memory through the same buffer logic as a file's.

#include <cstdint>
#include <memory>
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

Lines readAll(std::string_view bytes, std::size_t bufferSize) {
  Lines out;
  const std::unique_ptr<klio::TextLineReader> reader = klio::TextLineReader::fromBytes(bytes, "lines.txt", bufferSize);
  std::string_view line;
  while (reader->readLine(line)) out.lines.emplace_back(line);
  klio::fuzz::require(reader->endOfStream(), "no line after the last one");
  out.encoding = reader->encoding();
  out.position = reader->position();
  klio::fuzz::require(out.position == reader->fileSize(), "every byte consumed");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t small = 4 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Lines reference = readAll(bytes, size);
  const Lines narrow = readAll(bytes, small);
  klio::fuzz::require(narrow.encoding == reference.encoding, "same encoding");
  klio::fuzz::require(narrow.lines == reference.lines, "same lines at every buffer size");
  return 0;
}
