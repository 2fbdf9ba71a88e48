// A template file read, written and read again: the second reading must give
// the same file text as the first, also for a template that reading answers
// false for. The text is read from memory through the line reader, as a file
// is (its regular-file checks have unit tests).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "platform/TextLineReader.h"
#include "templates/TImportTemplate.h"

namespace {

// The file text of the template read from the bytes, or false when reading
// failed. A "false" answer of readLines (two lines or fewer, a sensor line
// that is no JSON) still leaves what was read, which is compared as well.
bool readText(std::string_view bytes, std::string& text) {
  klio::TImportTemplate tmpl;
  try {
    const std::unique_ptr<klio::TextLineReader> reader = klio::TextLineReader::fromBytes(bytes, "fuzz.parser", 4096);
    tmpl.readLines(*reader);
  } catch (const klio::Error&) {
    return false;
  }
  text = tmpl.toFileText(false);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string once;
  if (!readText(std::string_view(reinterpret_cast<const char*>(data), size), once)) return 0;
  std::string twice;
  klio::fuzz::require(readText(once, twice), "a written template reads back");
  klio::fuzz::require(twice == once, "written, read and written again: the same text");
  return 0;
}
