/*
 * Computes the main window's control states and texts from a plain MainWindowState, so the rules
 * run without widgets. updateControls works out visibility and enabling from the page and the
 * parse state, and fills the labels through folderOfFile, jsonFileCountText and
 * preferencesSummary. Version texts, combo item lists and the stored-property keys are also built
 * here, the keys from the shared table. selectInputFolder refills the parser driver with a
 * folder's JSON files. The lists are function-local statics, built once and returned by reference.
 */
#include "window/MainWindowLogic.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "platform/Error.h"
#include "templates/TImportTemplate.h"
#include "window/MainStoredProperty.h"

namespace klio {

namespace {

const char* yesNo(bool v) { return v ? "Yes" : "No"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

MainWindowControls updateControls(const MainWindowState& state) {
  MainWindowControls c;
  // Only the first file is read; its folder stands for the whole selection.
  c.selectedFolder = state.inputFiles.empty() ? "No files have been selected." : folderOfFile(state.inputFiles.front());
  c.fileCount = state.inputFiles.empty() ? std::string() : jsonFileCountText(state.fileCount);
  c.preferences = preferencesSummary(state);
  c.templateComboEnabled = state.templateCache;

  c.parseVisible = state.page == MainPage::Input;
  c.aboutVisible = state.page == MainPage::Input;
  c.backVisible = state.page != MainPage::Input;
  c.closeVisible = state.page == MainPage::Progress;

  // Back, Parse and Close all require an idle parse, so none of them acts while a run is going on.
  const bool idle = state.parseState == TParseState::psIdle;
  c.backEnabled = idle;
  const bool anyOutput = state.outputLVB || state.outputCSV || state.outputLVJ || state.outputGeoJSON ||
                         state.outputKML || state.outputGDF || state.outputXYZ;
  // With Automatic chosen (templateCache false) no template is needed; with rb_templateCache
  // selected, cb_template must hold a selection. Example: files present, CSV checked,
  // templateCache true, templateChosen false gives a disabled Parse button and the template hint.
  c.parseEnabled = idle && (!state.templateCache || state.templateChosen) && !state.inputFiles.empty() && anyOutput;
  // The causes are tested in order and only the first failing one is shown; a run that is not idle
  // leaves the hint empty.
  if (c.parseVisible && idle && !c.parseEnabled) {
    if (state.inputFiles.empty())
      c.parseHint = "Select a folder with JSON files to parse.";
    else if (!anyOutput)
      c.parseHint = "Check an output format to parse.";
    else
      c.parseHint = "Choose a template, or Automatic, to parse.";
  }
  c.closeEnabled = idle && state.exportFilesEmpty;
  c.templateActionsEnabled = state.templateListSelected;
  return c;
}

std::string preferencesSummary(const MainWindowState& state) {
  std::string text;
  text += std::string("Skip paused records: ") + yesNo(state.skipPaused) + "\r\n";
  text += std::string("Ignore records that cannot be processed: ") + yesNo(state.ignoreErrors) + "\r\n";
  if (state.outputCSV) {
    text += "CSV delimiter: " + itemText(delimiterItems(), state.delimiterIndex) + "\r\n";
    text += "CSV spectrum length: " + itemText(spectrumLengthItems(), state.spectrumLengthIndex) + "\r\n";
    text +=
        std::string("Always rounding spectrum channels in CSV export: ") + yesNo(state.roundSpectrumChannels) + "\r\n";
  }
  std::string additional;
  // Walks (checked, caption) pairs in the fixed write order and adds the separator only before the
  // second and later names. Example: KML and XYZ checked give "KML, Geosoft XYZ".
  for (const auto& [checked, name] :
       {std::pair{state.outputGeoJSON, "GeoJSON"}, std::pair{state.outputKML, "KML"},
        std::pair{state.outputGDF, "ASEG-GDF2"}, std::pair{state.outputXYZ, "Geosoft XYZ"}})
    if (checked) additional += (additional.empty() ? "" : ", ") + std::string(name);
  if (!additional.empty()) text += "Additional outputs: " + additional + "\r\n";
  if (!state.missingTemplate.empty())
    text += "Template " + state.missingTemplate + " no longer exists: Automatic is chosen.\r\n";
  return text;
}

std::string jsonFileCountText(int count) {
  // Zero and negative counts both give the empty string.
  if (count <= 0) return {};
  return std::to_string(count) + (count == 1 ? " JSON file found." : " JSON files found.");
}

std::string folderOfFile(const std::string& path) {
  // Example: "/data/run/a.json" gives "/data/run", "/a.json" gives "/", and "a.json" gives "".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string shortVersion(const std::string& fileVersion) {
  // "\.[0-9]+$" replaced by nothing.
  std::size_t end = fileVersion.size();
  std::size_t i = end;
  while (i > 0 && isDigit(fileVersion[i - 1])) --i;
  if (i == end || i == 0 || fileVersion[i - 1] != '.') return fileVersion;
  return fileVersion.substr(0, i - 1);
}

std::string windowTitle(const std::string& fileVersion) {
  return "kLIO data parser (v" + shortVersion(fileVersion) + ")";
}

const std::vector<std::string>& aboutLines() {
  static const std::vector<std::string> lines = {
      "kLIO parser #VERSION#",
      "",
      "This program can be used to read and pre-process kLIO data acquired by Orvane gamma-ray detector systems. ",
      "",
      "The parser processes kLIO data and, based on the template selected, creates a comma-separated file (CSV), a "
      "Lumvar file ",
      "(LVB) or a Lumvar project JSON file (LVJ).",
  };
  return lines;
}

std::string replaceVersionMark(const std::string& line, const std::string& fileVersion) {
  static const std::string mark = "#VERSION#";
  const std::size_t at = line.find(mark);
  if (at == std::string::npos) return line;
  // Only the first mark is replaced, so a line with a single mark has none left and a second call
  // returns it unchanged.
  return line.substr(0, at) + "v" + shortVersion(fileVersion) + line.substr(at + mark.size());
}

const std::vector<std::string>& delimiterItems() {
  static const std::vector<std::string> items = {"Comma (,)", "Semicolon (;)", "Tab"};
  return items;
}

const std::vector<std::string>& spectrumLengthItems() {
  static const std::vector<std::string> items = {"Original", "256 channels", "512 channels"};
  return items;
}

std::string itemText(const std::vector<std::string>& items, int index) {
  // An out-of-range index, including -1, falls back to the first item. Example: index 5 of
  // delimiterItems gives "Comma (,)". An empty list gives an empty string.
  if (index < 0 || index >= static_cast<int>(items.size())) return items.empty() ? std::string() : items.front();
  return items[static_cast<std::size_t>(index)];
}

const std::vector<std::string>& mainStoredProperties() {
  // Built on the first call by an immediately invoked lambda, in the table's order, so the key
  // list matches the store order.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> list;
    for (const MainStoredProperty& p : mainStoredPropertyTable()) list.push_back(p.key());
    return list;
  }();
  return keys;
}

// The settings file name is appended to the store path without adding a separator.
std::string settingsFilePath() { return TImportTemplate::getTemplateStore() + "klio_parser.ini"; }

FolderSelection selectInputFolder(TKLIOParser& driver, const std::string& folder) {
  std::error_code ec;
  // An empty path, or one that is not a directory, returns before the driver is touched. The
  // error_code overload keeps is_directory from throwing.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return FolderSelection::FolderMissing;
  std::vector<std::string> files;
  try {
    files = listInputFiles(folder);
  } catch (const Error&) {
    return FolderSelection::FolderMissing;
  }
  // The driver is emptied only here, so a readable folder without JSON files still clears the
  // earlier selection.
  driver.clear();
  for (const auto& f : files) driver.addFile(f);
  return files.empty() ? FolderSelection::NoJsonFiles : FolderSelection::Selected;
}

}  // namespace klio
