// A template file read, written and read again: the second reading must give
// the same file text as the first, also for a template that readFromFile
// answers false for.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "templates/TImportTemplate.h"

namespace {

// The file text of the template read from path, or false when reading
// failed. A "false" answer of readFromFile (two lines or fewer, a sensor line
// that is no JSON) still leaves what was read, which is compared as well.
bool readText(const std::string& path, std::string& text) {
  klio::TImportTemplate tmpl;
  try {
    tmpl.readFromFile(path);
  } catch (const klio::Error&) {
    return false;
  }
  text = tmpl.toFileText(false);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path =
      klio::fuzz::writeScratch("fuzz.parser", std::string_view(reinterpret_cast<const char*>(data), size));
  std::string once;
  if (!readText(path, once)) return 0;
  const std::string rewritten = klio::fuzz::writeScratch("again.parser", once);
  std::string twice;
  klio::fuzz::require(readText(rewritten, twice), "a written template reads back");
  klio::fuzz::require(twice == once, "written, read and written again: the same text");
  return 0;
}
