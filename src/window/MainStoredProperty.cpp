/*
 * Holds the main window's stored-property table as one constant array and answers lookups on it:
 * the INI key of a row, the property name of a stored value, the whole table as a span and a
 * control's object name. The span from mainStoredPropertyTable views the static array, so it stays
 * valid for the program's whole run, and its order is the store order that callers walk.
 */
#include "window/MainStoredProperty.h"

#include <stdexcept>

namespace klio {

namespace {

// templateCombo has two rows, one for its itemIndex and one for its text. Both use the object name
// "cb_template", so the two rows differ only in their keys: "cb_template.itemIndex" and
// "cb_template.text".
constexpr MainStoredProperty kTable[] = {
    // The window's design, in its order.
    {MainControl::folderPicker, "fd_input", StoredValue::directory},
    {MainControl::outputLVB, "cb_outputLVB", StoredValue::checked},
    {MainControl::outputCSV, "cb_outputCSV", StoredValue::checked},
    {MainControl::outputLVJ, "cb_outputLVJ", StoredValue::checked},
    {MainControl::skipPaused, "cb_skipPaused", StoredValue::checked},
    {MainControl::csvSpectrumLength, "cb_csvSpectrumLength", StoredValue::itemIndex},
    {MainControl::delimiter, "cb_delimiter", StoredValue::itemIndex},
    {MainControl::roundCSVSpectrumChannels, "cb_roundCSVSpectrumChannels", StoredValue::checked},
    {MainControl::templateCache, "rb_templateCache", StoredValue::checked},
    {MainControl::templateAuto, "rb_templateAuto", StoredValue::checked},
    {MainControl::templateCombo, "cb_template", StoredValue::itemIndex},
    {MainControl::ignoreErrors, "cb_ignoreErrors", StoredValue::checked},
    // Ours, appended: the chosen template by its name (its index changes
    // when a template that sorts before it is added), then the additional
    // outputs of the Options page.
    {MainControl::templateCombo, "cb_template", StoredValue::text},
    {MainControl::outputGeoJSON, "cb_outputGeoJSON", StoredValue::checked},
    {MainControl::outputKML, "cb_outputKML", StoredValue::checked},
    {MainControl::outputGDF, "cb_outputGDF", StoredValue::checked},
    {MainControl::outputXYZ, "cb_outputXYZ", StoredValue::checked},
};

}  // namespace

// Example: the row {outputCSV, "cb_outputCSV", checked} gives the key "cb_outputCSV.checked".
std::string MainStoredProperty::key() const { return std::string(object) + "." + propertyNameOf(value); }

const char* propertyNameOf(StoredValue value) {
  switch (value) {
    case StoredValue::checked:
      return "checked";
    case StoredValue::itemIndex:
      return "itemIndex";
    case StoredValue::directory:
      return "directory";
    case StoredValue::text:
      return "text";
  }
  // Reached only for a value outside the four enumerators; key() then ends in a bare ".".
  return "";
}

std::span<const MainStoredProperty> mainStoredPropertyTable() { return kTable; }

const char* objectNameOf(MainControl control) {
  // A linear scan that returns the first row of the control. For templateCombo both rows carry the
  // same name, so it does not matter which one matches. A control that has no row throws
  // std::logic_error.
  for (const MainStoredProperty& p : kTable)
    if (p.control == control) return p.object;
  throw std::logic_error("a main window control without a stored property");
}

}  // namespace klio
