// A template file read, written and read again: the second reading must give
// the same file text as the first.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "templates/TImportTemplate.h"

namespace {

// The file text of the template read from path, or false when it does not read.
bool readText(const std::string& path, std::string& text) {
  klio::TImportTemplate tmpl;
  try {
    if (!tmpl.readFromFile(path)) return false;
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
