// The settings file: any file text is read as INI sections, applied to a
// window's stored properties, saved and read again. Invariants: the text form
// is stable after one round (parse, format, parse, format gives the same
// text); no value read is longer than the limit; saving what was loaded and
// loading it again gives the same property values (a floating-point one as
// its 15 significant digits, the form the file stores); a value written through
// the name/value interface reads back (blanks around it and anything from a
// line break on removed) and leaves the other sections as they were.
//
// An input that begins with byte 1, 2 or 3 puts something other than a
// regular file of bounded size in the settings file's place (a FIFO, a link
// to /dev/zero, a file one byte beyond the limit, beginning with the rest of
// the input): loading then gives the designed values at once, the file's
// problem says why, a write is refused, and the thing stays as it was.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "platform/PropertyTable.h"
#include "platform/TOrvaneIniFile.h"
#include "platform/TOrvaneSettings.h"

namespace {

// A window with one property of every kind.
struct Window {
  bool flag = true;
  std::int64_t index = 0;
  double ratio = 0.5;
  std::string folder;
  klio::PropertyTable table{"form_main"};

  Window() {
    table.add(
        "cb_flag", "checked", [this] { return klio::PropertyValue(flag); },
        [this](const klio::PropertyValue& v) {
          flag = std::get<bool>(v);
          return true;
        });
    table.add(
        "cb_index", "itemIndex", [this] { return klio::PropertyValue(index); },
        [this](const klio::PropertyValue& v) {
          index = std::get<std::int64_t>(v);
          return true;
        });
    table.add(
        "tb_ratio", "position", [this] { return klio::PropertyValue(ratio); },
        [this](const klio::PropertyValue& v) {
          ratio = std::get<double>(v);
          return true;
        });
    table.add(
        "fd_input", "directory", [this] { return klio::PropertyValue(folder); },
        [this](const klio::PropertyValue& v) {
          folder = std::get<std::string>(v);
          return true;
        });
  }
  // True when o holds what saving this window and loading the file gives:
  // the same values, the ratio as the 15 significant digits the file keeps.
  bool savedAs(const Window& o) const {
    using klio::TOrvaneSettings;
    const auto stored = TOrvaneSettings::propertyFromText(TOrvaneSettings::propertyToText(ratio), 0.0);
    return flag == o.flag && index == o.index && stored && std::get<double>(*stored) == o.ratio && folder == o.folder;
  }
};

std::unique_ptr<klio::TOrvaneSettings> settingsOf(Window& w, const std::string& path) {
  auto s = std::make_unique<klio::TOrvaneSettings>(&w.table);
  s->setRaiseExceptions(false);
  s->setIniFile(path);
  s->setStoredProps({"cb_flag.checked", "cb_index.itemIndex", "tb_ratio.position", "fd_input.directory", "gone.x"});
  return s;
}

// The window's section of the file as text, from one read of the file.
std::string windowSection(const std::string& path) {
  std::string text;
  for (const auto& section : klio::TOrvaneIniFile::parse(klio::fuzz::readScratch(path)))
    if (klio::sameText(section.name, "form_main"))
      for (const auto& e : section.entries) text += e.key + "=" + e.value + "\n";
  return text;
}

// The settings file replaced by a FIFO (1), a link to /dev/zero (2) or an
// oversized file that begins with text (3).
void checkRefusedFile(std::uint8_t form, std::string_view text) {
  namespace fs = std::filesystem;
  const fs::path path = klio::fuzz::scratchFolder() / "refused.ini";
  std::error_code ec;
  fs::remove(path, ec);
  if (form == 1) {
    klio::fuzz::require(::mkfifo(path.c_str(), 0600) == 0, "a FIFO can be made");
  } else if (form == 2) {
    fs::create_symlink("/dev/zero", path);
  } else {
    klio::fuzz::writeScratch("refused.ini", text);
    fs::resize_file(path, klio::TOrvaneIniFile::kMaxFileSize + 1);
  }
  const fs::file_status before = fs::symlink_status(path);
  Window designed;
  Window loaded;
  auto store = settingsOf(loaded, path.string());
  klio::fuzz::require(!store->fileProblem().empty(), "the problem says why");
  store->loadSettings();
  klio::fuzz::require(designed.savedAs(loaded), "the designed values stay");
  klio::fuzz::require(store->readString("fuzzed", "\x01") == "\x01", "reads give their default");
  bool refused = false;
  try {
    store->writeString("fuzzed", std::string(text.substr(0, 64)));
  } catch (const klio::Error&) {
    refused = true;
  }
  klio::fuzz::require(refused, "a write is refused");
  klio::fuzz::require(fs::symlink_status(path).type() == before.type(), "the file stays what it was");
  if (form == 3)
    klio::fuzz::require(fs::file_size(path) == klio::TOrvaneIniFile::kMaxFileSize + 1, "the file keeps its size");
  fs::remove(path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using klio::TOrvaneIniFile;
  if (size > 0 && data[0] >= 1 && data[0] <= 3) {
    checkRefusedFile(data[0], text.substr(1));
    return 0;
  }

  const std::string once = TOrvaneIniFile::format(TOrvaneIniFile::parse(text));
  const auto sections = TOrvaneIniFile::parse(once);
  klio::fuzz::require(TOrvaneIniFile::format(sections) == once, "the text form is stable after one round");
  for (const auto& s : sections)
    for (const auto& e : s.entries)
      klio::fuzz::require(e.value.size() <= TOrvaneIniFile::kMaxValueLength, "values are cut to the limit");

  const std::string path = klio::fuzz::writeScratch("klio_parser.ini", text);
  Window loaded;
  auto store = settingsOf(loaded, path);
  try {
    store->loadSettings();
    store->saveSettings();
  } catch (const klio::Error&) {
    klio::fuzz::require(false, "loading and saving never fail with raiseExceptions off");
  }
  Window again;
  settingsOf(again, path)->loadSettings();
  klio::fuzz::require(loaded.savedAs(again), "saved properties load back as they were");

  // The first line of the input as a value of the common section.
  const std::string formBefore = windowSection(path);
  const std::string value(text.substr(0, std::min<std::size_t>(text.size(), 4096)));
  store->writeString("fuzzed", value);
  std::string expected = value.substr(0, value.find_first_of("\r\n"));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  while (!expected.empty() && blank(expected.front())) expected.erase(0, 1);
  while (!expected.empty() && blank(expected.back())) expected.pop_back();
  klio::fuzz::require(store->readString("fuzzed", "\x01") == (expected.empty() ? std::string() : expected),
                      "a written value reads back");
  klio::fuzz::require(windowSection(path) == formBefore, "writing one value leaves the other sections alone");
  return 0;
}
