// A template file read, written and read again: the second reading must give
// the same file text as the first, also for a template that reading answers
// false for, unless the writer refuses the text as one that would not read
// back. The text is read from memory through the line reader, as a file is
// (its regular-file checks have unit tests). The input's first line, taken as
// a file name, checks the store's name rule: a name the store takes is
// NAME.parser whose NAME the store finds again under that file name.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "platform/TextLineReader.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateStore.h"

namespace {

// The file text of the template read from the bytes, or false when reading
// failed. A "false" answer of readLines (two lines or fewer, a sensor line
// that is no JSON) still leaves what was read, which is compared as well.
bool readText(std::string_view bytes, std::string& text, std::string* refusal = nullptr) {
  klio::TImportTemplate tmpl;
  try {
    const std::unique_ptr<klio::TextLineReader> reader = klio::TextLineReader::fromBytes(bytes, "fuzz.parser", 4096);
    tmpl.readLines(*reader);
  } catch (const klio::Error&) {
    return false;
  }
  text = tmpl.toFileText(false);
  if (refusal) *refusal = tmpl.unreadableBecause(text);
  return true;
}

void checkFileNameRule(std::string_view bytes) {
  const std::string fileName(bytes.substr(0, std::min(bytes.find_first_of("\r\n"), std::size_t{300})));
  if (!klio::TemplateStore::isTemplateFileName(fileName)) return;
  const std::string name = fileName.substr(0, fileName.size() - 7);
  klio::fuzz::require(fileName.ends_with(".parser") && klio::TemplateStore::isValidName(name),
                      "a template file name is NAME.parser with a valid NAME");
  const klio::TemplateStore store(klio::fuzz::scratchFolder().string());
  klio::fuzz::require(store.fileOf(name) == store.folder() + fileName, "the store finds NAME under its file name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkFileNameRule(bytes);
  std::string once;
  std::string refusal;
  if (!readText(bytes, once, &refusal)) return 0;
  if (!refusal.empty()) return 0;  // never written: writeToFile refuses it
  std::string twice;
  klio::fuzz::require(readText(once, twice), "a written template reads back");
  klio::fuzz::require(twice == once, "written, read and written again: the same text");
  return 0;
}
