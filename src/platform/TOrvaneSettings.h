#pragma once

// The settings store of a window: saves and restores the stored properties of
// its controls (entries "component.property") in the section `section` of an
// INI file, and offers a name/value interface (strings, integers, floats,
// booleans, window positions) in the section "common".
//
// Stored text forms: property booleans "True"/"False" (read in any case),
// numbers in decimal with "." as separator, strings as they are; the
// name/value booleans "true"/"false", floats in the general format with up to
// 15 significant digits.
//
// Only the INI file is available as the backing store here; the registry
// target exists as a value, and every access through it throws klio::Error.

#include <string>
#include <vector>

#include "platform/StoredPropertyOwner.h"
#include "platform/TOrvaneIniFile.h"

namespace klio {

enum class TStoreTarget { stIniFile = 0, stRegistry = 1 };

class TOrvaneSettings {
 public:
  // owner: the window whose properties are stored (not owned; may be null).
  explicit TOrvaneSettings(StoredPropertyOwner* owner = nullptr);

  // ---- properties ----
  const std::vector<std::string>& storedProps() const { return storedProps_; }
  void setStoredProps(const std::vector<std::string>& props) { storedProps_ = props; }
  const std::string& section() const { return section_; }
  void setSection(std::string v) { section_ = std::move(v); }
  const std::string& regKey() const { return regKey_; }
  void setRegKey(std::string v) { regKey_ = std::move(v); }
  const std::string& iniFile() const { return iniFile_; }
  void setIniFile(std::string v) { iniFile_ = std::move(v); }
  TStoreTarget storeTarget() const { return storeTarget_; }
  void setStoreTarget(TStoreTarget v) { storeTarget_ = v; }
  bool raiseExceptions() const { return raiseExceptions_; }
  void setRaiseExceptions(bool v) { raiseExceptions_ = v; }

  // Why the INI file is not used (TOrvaneIniFile::fileProblem): its loads
  // give the defaults and its saves throw. Empty when it is fine or missing.
  std::string fileProblem() const { return ini().fileProblem(); }

  // ---- stored properties ----
  // Applies every value of `section`, in file order, to the owner's
  // components (also values whose entry is no longer listed), when
  // storedProps is not empty. Throws "The component X does not exist!" for a
  // missing component while raiseExceptions is set.
  void loadSettings();
  // Replaces `section` by the listed properties' current values, when
  // storedProps is not empty. Throws "The component X does not exist" for a
  // missing component while raiseExceptions is set.
  void saveSettings();

  // ---- name/value interface (section "common") ----
  std::string readString(const std::string& name, const std::string& defaultValue) const;
  void writeString(const std::string& name, const std::string& value);
  int readInteger(const std::string& name, int defaultValue) const;
  void writeInteger(const std::string& name, int value);
  double readFloat(const std::string& name, double defaultValue) const;
  void writeFloat(const std::string& name, double value);
  bool readBoolean(const std::string& name, bool defaultValue) const;
  void writeBoolean(const std::string& name, bool value);
  void deleteKey(const std::string& name);
  void deleteKey(const std::string& section, const std::string& name);

  // ---- window placement (section "common", keys prefixed by form name + "_") ----
  void writeFormPositions(const FormPlacement& sourceForm);
  void readFormPositions(FormPlacement& targetForm) const;

  // ---- text forms, shared with the tests and the fuzz harness ----
  static std::string propertyToText(const PropertyValue& value);
  // The text converted to the type of `like`; nullopt when it does not convert.
  static std::optional<PropertyValue> propertyFromText(const std::string& text, const PropertyValue& like);
  // Whole decimal integer (optional sign); nullopt otherwise or out of range.
  static std::optional<std::int64_t> parseInteger(const std::string& text);
  // Decimal number with "." (an exponent allowed); nullopt otherwise.
  static std::optional<double> parseFloat(const std::string& text);

 private:
  TOrvaneIniFile ini() const;
  // Splits an entry at its first "."; a name without "." is a property of
  // the owner itself.
  static void splitEntry(const std::string& entry, std::string& component, std::string& property);

  StoredPropertyOwner* owner_;
  std::vector<std::string> storedProps_;
  std::string section_;
  std::string regKey_;
  std::string iniFile_;
  TStoreTarget storeTarget_ = TStoreTarget::stIniFile;
  bool raiseExceptions_ = true;
};

}  // namespace klio
