#pragma once

// The main window's rules without widgets: which control is enabled or
// visible on which page and in which state, the texts of the folder label,
// the preferences summary, the title and the About page, the stored
// properties and their order, and the folder selection. The desktop window
// reads its controls into MainWindowState, applies the MainWindowControls
// that updateControls gives, and calls selectInputFolder.

#include <string>
#include <vector>

#include "pipeline/TParseState.h"

namespace klio {

class TKLIOParser;

enum class MainPage { Input = 0, Options = 1, Templates = 2, Progress = 3, About = 4 };

// What updateControls reads.
struct MainWindowState {
  MainPage page = MainPage::Input;
  TParseState parseState = TParseState::psIdle;
  std::vector<std::string> inputFiles;  // the driver's first file (only the first one matters)
  int fileCount = 0;                    // how many files the driver holds
  bool outputLVB = false;
  bool outputCSV = true;
  bool outputLVJ = false;
  // The additional outputs of the Options page (GeoJSON, KML, ASEG-GDF2,
  // Geosoft XYZ); any of them alone is an output to parse for.
  bool outputGeoJSON = false;
  bool outputKML = false;
  bool outputGDF = false;
  bool outputXYZ = false;
  bool templateCache = false;   // rb_templateCache selected
  bool templateChosen = false;  // cb_template has a selection
  bool exportFilesEmpty = true;
  bool templateListSelected = false;  // lb_templates has a selection
  // The Options page.
  bool skipPaused = true;
  bool ignoreErrors = false;
  int delimiterIndex = 0;
  int spectrumLengthIndex = 0;
  bool roundSpectrumChannels = true;
  // The stored template that no longer exists in the store (Automatic was
  // chosen instead); empty when the stored choice was found or none was made.
  std::string missingTemplate;
};

// What updateControls sets.
struct MainWindowControls {
  std::string selectedFolder;  // label_selectedFolder
  std::string fileCount;       // "3 JSON files found." below it; empty without files
  std::string preferences;     // label_preferences
  // Why Parse is disabled, shown beside it on the Input page; empty while it
  // is enabled.
  std::string parseHint;
  bool templateComboEnabled = false;
  bool parseVisible = false;
  bool aboutVisible = false;
  bool backVisible = false;
  bool closeVisible = false;
  bool backEnabled = false;
  bool parseEnabled = false;
  bool closeEnabled = false;
  bool templateActionsEnabled = false;  // Delete, Edit and Export of the Templates page
};

MainWindowControls updateControls(const MainWindowState& state);

// "Skip paused records: Yes" ... one line each, every line ending in CR LF;
// the three CSV lines only while the CSV output is checked; then the
// additional outputs when any is checked ("Additional outputs: GeoJSON,
// KML"); then, when the stored template no longer exists, a line that says so.
std::string preferencesSummary(const MainWindowState& state);

// "1 JSON file found.", "3 JSON files found."; empty for none.
std::string jsonFileCountText(int count);

// The folder of a file: the path without the file name and without a
// trailing "/", except for the root "/".
std::string folderOfFile(const std::string& path);

// ---- versions ----
// The file version without its last dot-separated number ("1.2.10.80" ->
// "1.2.10"; a text not ending in "." and digits stays as it is).
std::string shortVersion(const std::string& fileVersion);
// "kLIO data parser (v" + shortVersion + ")".
std::string windowTitle(const std::string& fileVersion);
// The lines of the About memo, with "#VERSION#" still in the first.
const std::vector<std::string>& aboutLines();
// The first occurrence of "#VERSION#" replaced by "v" + shortVersion; a line
// without the mark stays as it is (so a second About changes nothing).
std::string replaceVersionMark(const std::string& line, const std::string& fileVersion);

// ---- choices and captions ----
const std::vector<std::string>& delimiterItems();       // "Comma (,)", "Semicolon (;)", "Tab"
const std::vector<std::string>& spectrumLengthItems();  // "Original", "256 channels", "512 channels"
// The captions of the additional outputs, in the order they are written.
inline constexpr const char* kAdditionalOutputsCaption = " Additional outputs ";
inline constexpr const char* kGeoJsonCaption = " GeoJSON file (the track, for QGIS)";
inline constexpr const char* kKmlCaption = " KML file (for Google Earth)";
inline constexpr const char* kGdfCaption = " ASEG-GDF2 files (.dat, .dfn, .des)";
inline constexpr const char* kXyzCaption = " Geosoft XYZ file";
// The item text of an index; out of range gives the first item.
std::string itemText(const std::vector<std::string>& items, int index);

// ---- settings ----
// The main window's section and the keys of its stored properties, in store
// order: the twelve of the window's design, then ours (the table of
// window/MainStoredProperty.h). "cb_template.text" holds the chosen
// template's name, by which the choice is restored.
inline constexpr const char* kMainFormName = "form_main";
const std::vector<std::string>& mainStoredProperties();
// The template store folder + "klio_parser.ini" (the folder is created).
std::string settingsFilePath();

// ---- folder selection ----
inline constexpr const char* kFolderPickerTitle = "Locate the folder containing the kLIO JSON files.";
inline constexpr const char* kFolderMissingMessage = "The selected folder cannot be opened!";
inline constexpr const char* kNoJsonFilesMessage = "No JSON files found in the selected folder!";

enum class FolderSelection { Selected, FolderMissing, NoJsonFiles };
// Empties the driver (files and project) and adds every "*.json" file of the
// folder except "suggestedSampleLocations.json". A missing folder leaves the
// driver as it was.
FolderSelection selectInputFolder(TKLIOParser& driver, const std::string& folder);

}  // namespace klio
