// The settings file: any file text is read as INI sections, applied to a
// window's stored properties, saved and read again. Invariants: the text form
// is stable after one round (parse, format, parse, format gives the same
// text); no value read is longer than the limit; saving what was loaded and
// loading it again gives the same property values (a floating-point one as
// its 15 significant digits, the form the file stores); a value written through
// the name/value interface reads back (blanks around it and anything from a
// line break on removed) and leaves the other sections as they were.

#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using klio::TOrvaneIniFile;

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
