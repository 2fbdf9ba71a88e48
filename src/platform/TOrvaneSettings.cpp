/*
 * Stores a window's control properties and loose name/value settings in an INI file. Each access
 * builds a fresh TOrvaneIniFile through ini(), so every read and write goes straight to the file
 * and nothing is cached between calls. Stored properties are converted with propertyToText and
 * propertyFromText, using the type of the property's current value as the owner reports it. The
 * name/value methods all go through readString and writeString in the section "common". Window
 * placement is built on readInteger and writeInteger.
 */
#include "platform/TOrvaneSettings.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <unistd.h>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace klio {

namespace {

// The section of the name/value interface, and the properties' section when there is no owner.
const char* const kCommonSection = "common";

// The program's own path (empty when it cannot be found).
std::string programPath() {
  char buffer[4096];
  // readlink returns the length and adds no terminating null, so the string is built from n; on
  // failure the path is empty.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string trimmed(const std::string& s) {
  // Only spaces and tabs are removed, fewer blanks than the INI parser's trim removes.
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

TOrvaneSettings::TOrvaneSettings(StoredPropertyOwner* owner) : owner_(owner) {
  // Example: an owner named "MainForm" stores its properties in the section "MainForm".
  section_ = owner_ != nullptr ? owner_->componentName() : std::string(kCommonSection);
  const std::string program = programPath();
  // The registry key is only kept as a property, since ini() refuses the registry target.
  regKey_ = "Software\\Orvane sensing\\" + replaceExtension(fileNameOf(program), "");
  iniFile_ = replaceExtension(program, ".ini");
}

TOrvaneIniFile TOrvaneSettings::ini() const {
  // Checked on every access, so switching storeTarget to the registry makes every later read and
  // write throw.
  if (storeTarget_ != TStoreTarget::stIniFile) throw Error("The registry is not available as a settings store.");
  // A new object per call, so each operation parses the file again.
  return TOrvaneIniFile(iniFile_);
}

void TOrvaneSettings::splitEntry(const std::string& entry, std::string& component, std::string& property) {
  // Example: "Edit1.Text" gives component "Edit1" and property "Text"; "Panel.Font.Size" splits at
  // the first dot into "Panel" and "Font.Size"; "Caption" gives an empty component, meaning the
  // owner.
  const std::size_t dot = entry.find('.');
  if (dot == std::string::npos) {
    component.clear();
    property = entry;
  } else {
    component = entry.substr(0, dot);
    property = entry.substr(dot + 1);
  }
}

// ---- stored properties ----

void TOrvaneSettings::loadSettings() {
  // storedProps only gates loading; the values applied come from the file's section, not from the
  // list.
  if (storedProps_.empty()) return;
  // The section is read once: a value per key, as readString gives it.
  for (const TOrvaneIniFile::Entry& entry : ini().readSectionEntries(section_)) {
    const std::string& name = entry.key;
    if (name.empty()) continue;
    std::string component;
    std::string property;
    splitEntry(name, component, property);
    // With no owner, every entry counts as a missing component.
    if (owner_ == nullptr || !owner_->hasComponent(component)) {
      if (raiseExceptions_) throw Error("The component " + component + " does not exist!");
      continue;
    }
    const std::string& text = entry.value;
    // An empty stored value is never applied, so it cannot clear a string property.
    if (text.empty()) continue;
    // One property that cannot take its value is left as it is.
    try {
      // The current value supplies the type the text is converted to; a property the owner lacks
      // is skipped.
      const std::optional<PropertyValue> current = owner_->getProperty(component, property);
      if (!current) continue;
      const std::optional<PropertyValue> value = propertyFromText(text, *current);
      // The result of setProperty is not checked: a refused value leaves the property as it was.
      if (value) owner_->setProperty(component, property, *value);
    } catch (const std::exception&) {
    }
  }
}

void TOrvaneSettings::saveSettings() {
  if (storedProps_.empty()) return;
  // Obtained before the loop, so the registry target throws before any property is read.
  TOrvaneIniFile file = ini();
  // Gathered first and written in one go: a missing component or a failed
  // write leaves the stored settings as they were.
  std::vector<TOrvaneIniFile::Entry> entries;
  for (const std::string& rawEntry : storedProps_) {
    // Listed names may carry spaces or tabs around them; blank names are skipped.
    const std::string entry = trimmed(rawEntry);
    if (entry.empty()) continue;
    std::string component;
    std::string property;
    splitEntry(entry, component, property);
    if (owner_ == nullptr || !owner_->hasComponent(component)) {
      // Thrown before anything is written, so the file keeps its previous section.
      if (raiseExceptions_) throw Error("The component " + component + " does not exist");
      continue;
    }
    const std::optional<PropertyValue> value = owner_->getProperty(component, property);
    if (!value) continue;
    // Example: component "Edit1", property "Text" and value "abc" give the entry "Edit1.Text=abc";
    // a property of the owner, such as "Caption", is stored without a prefix.
    entries.push_back({component.empty() ? property : component + "." + property, propertyToText(*value)});
  }
  // An empty list, when no listed property could be read, removes the section.
  file.replaceSection(section_, entries);
}

// ---- name/value interface ----

std::string TOrvaneSettings::readString(const std::string& name, const std::string& defaultValue) const {
  return ini().readString(kCommonSection, name, defaultValue);
}

void TOrvaneSettings::writeString(const std::string& name, const std::string& value) {
  ini().writeString(kCommonSection, name, value);
}

int TOrvaneSettings::readInteger(const std::string& name, int defaultValue) const {
  const std::optional<std::int64_t> v = parseInteger(readString(name, ""));
  // Example: "3000000000" parses as a 64-bit integer but exceeds INT32_MAX, so the default is
  // returned; a missing key reads as "", which does not parse.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return defaultValue;
  return static_cast<int>(*v);
}

void TOrvaneSettings::writeInteger(const std::string& name, int value) { writeString(name, std::to_string(value)); }

double TOrvaneSettings::readFloat(const std::string& name, double defaultValue) const {
  const std::optional<double> v = parseFloat(readString(name, ""));
  return v ? *v : defaultValue;
}

void TOrvaneSettings::writeFloat(const std::string& name, double value) {
  writeString(name, formatGeneralTable(value));
}

bool TOrvaneSettings::readBoolean(const std::string& name, bool defaultValue) const {
  const std::string text = readString(name, "");
  // Case is ignored: "TRUE" reads as true, while "1" or "yes" give the default.
  if (sameText(text, "true")) return true;
  if (sameText(text, "false")) return false;
  return defaultValue;
}

void TOrvaneSettings::writeBoolean(const std::string& name, bool value) { writeString(name, value ? "true" : "false"); }

void TOrvaneSettings::deleteKey(const std::string& name) { deleteKey(kCommonSection, name); }

void TOrvaneSettings::deleteKey(const std::string& section, const std::string& name) { ini().deleteKey(section, name); }

// ---- window placement ----

void TOrvaneSettings::writeFormPositions(const FormPlacement& sourceForm) {
  const std::string prefix = sourceForm.formName() + "_";
  const FormPlacement::WindowState state = sourceForm.windowState();
  // The state is written as its enum value: 0, 1 or 2.
  writeInteger(prefix + "windowState", static_cast<int>(state));
  // Bounds are saved only in the normal state, so a maximized window leaves its last normal bounds
  // in the file.
  if (state != FormPlacement::wsNormal) return;
  const FormPlacement::Bounds b = sourceForm.bounds();
  writeInteger(prefix + "left", b.left);
  writeInteger(prefix + "top", b.top);
  writeInteger(prefix + "width", b.width);
  writeInteger(prefix + "height", b.height);
}

void TOrvaneSettings::readFormPositions(FormPlacement& targetForm) const {
  const std::string prefix = targetForm.formName() + "_";
  // A minimized window comes back maximized: any state other than normal.
  if (readInteger(prefix + "windowState", static_cast<int>(targetForm.windowState())) != 0) {
    targetForm.maximize();
    return;
  }
  const FormPlacement::Bounds current = targetForm.bounds();
  FormPlacement::Bounds b;
  // Each missing or unreadable coordinate falls back to the window's current one.
  b.left = readInteger(prefix + "left", current.left);
  b.top = readInteger(prefix + "top", current.top);
  b.width = readInteger(prefix + "width", current.width);
  b.height = readInteger(prefix + "height", current.height);
  targetForm.setNormalBounds(b);
}

// ---- text forms ----

std::string TOrvaneSettings::propertyToText(const PropertyValue& value) {
  struct Visitor {
    // Capitalised, unlike writeBoolean's "true"/"false"; propertyFromText reads either in any
    // case.
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return formatGeneralTable(v); }
    std::string operator()(const std::string& v) const { return v; }
  };
  return std::visit(Visitor{}, value);
}

std::optional<PropertyValue> TOrvaneSettings::propertyFromText(const std::string& text, const PropertyValue& like) {
  // The indices follow PropertyValue's alternatives: 0 bool, 1 int64, 2 double, 3 string.
  switch (like.index()) {
    case 0:
      if (sameText(text, "True")) return PropertyValue(true);
      if (sameText(text, "False")) return PropertyValue(false);
      return std::nullopt;
    case 1:
      if (auto v = parseInteger(text)) return PropertyValue(*v);
      return std::nullopt;
    case 2:
      if (auto v = parseFloat(text)) return PropertyValue(*v);
      return std::nullopt;
    default:
      // A string property takes any text unchanged.
      return PropertyValue(text);
  }
}

std::optional<std::int64_t> TOrvaneSettings::parseInteger(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a leading "-" but not "+", so "+" is skipped here; a lone "+" or empty text
  // gives nullopt.
  if (first != last && *first == '+') ++first;
  if (first == last) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // Trailing text or blanks fail, so "12 " or "12px" give nullopt; a value beyond the 64-bit range
  // fails with result_out_of_range.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<double> TOrvaneSettings::parseFloat(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return std::nullopt;
  double value = 0;
  // The general format takes fixed or exponent form, such as "1.5e3", and always uses "." whatever
  // the locale.
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // "inf" and "nan" parse but are refused by isfinite; "1e999" fails with result_out_of_range.
  if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace klio
