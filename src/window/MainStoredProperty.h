#pragma once

// The main window's stored properties in one table, in store order: the
// name of the control that holds each (its object name in the window), what
// is stored of it, and the INI key "object.property" derived from the two.
// The window names its controls from this table and registers their getters
// and setters by walking it; the key list of the settings store comes from
// it too, so a name is written once.
//
// The first twelve are the window's design and never change (names, order);
// later ones are only ever appended.

#include <span>
#include <string>

namespace klio {

// The controls whose state is stored.
enum class MainControl {
  folderPicker,  // the folder dialog's start folder (no widget)
  outputLVB,
  outputCSV,
  outputLVJ,
  skipPaused,
  csvSpectrumLength,
  delimiter,
  roundCSVSpectrumChannels,
  templateCache,
  templateAuto,
  templateCombo,
  ignoreErrors,
  outputGeoJSON,
  outputKML,
  outputGDF,
  outputXYZ,
};

// What is stored of a control.
enum class StoredValue {
  checked,    // a check box or radio button: "True"/"False"
  itemIndex,  // a combo box's current index (-1: none)
  directory,  // a folder
  text,       // a combo box's current text
};

struct MainStoredProperty {
  MainControl control;
  const char* object;  // the control's object name
  StoredValue value;

  // "object.property", the INI key.
  std::string key() const;
};

// The property name of a stored value ("checked", "itemIndex", ...).
const char* propertyNameOf(StoredValue value);

// Every stored property, in store order.
std::span<const MainStoredProperty> mainStoredPropertyTable();

// The object name of a control, from the table.
const char* objectNameOf(MainControl control);

}  // namespace klio
