// The main window's rules without widgets: enable and visible rules per page
// and state, the summary texts, versions, and the folder selection.

#include <gtest/gtest.h>

#include "pipeline/TKLIOParser.h"
#include "support/ScratchFolder.h"
#include "window/MainStoredProperty.h"
#include "window/MainWindowLogic.h"

namespace klio {
namespace {

using testing::ScratchFolder;

// A state in which Parse is enabled: one input file and otherwise default choices. Its file count
// of 2 differs from the list length, which shows that the count text comes from fileCount, not
// from inputFiles.
MainWindowState ready() {
  MainWindowState s;
  s.inputFiles = {"/data/campaign/a.json"};
  s.fileCount = 2;
  return s;
}

TEST(MainWindowControls, ButtonsByPage) {
  struct Case {
    MainPage page;
    bool parse, about, back, close;
  };
  // Only the Input page offers Parse and About, only Progress offers Close, and every page except
  // Input offers Back.
  const Case cases[] = {
      {MainPage::Input, true, true, false, false},      {MainPage::Options, false, false, true, false},
      {MainPage::Templates, false, false, true, false}, {MainPage::Progress, false, false, true, true},
      {MainPage::About, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    MainWindowState s = ready();
    s.page = c.page;
    const MainWindowControls ctl = updateControls(s);
    EXPECT_EQ(ctl.parseVisible, c.parse);
    EXPECT_EQ(ctl.aboutVisible, c.about);
    EXPECT_EQ(ctl.backVisible, c.back);
    EXPECT_EQ(ctl.closeVisible, c.close);
  }
}

TEST(MainWindowControls, EnabledByStateAndChoices) {
  struct Case {
    const char* name;
    void (*change)(MainWindowState&);
    bool parse, back, close;
    // An empty hint means Parse is enabled, or is disabled only by a running parse.
    const char* parseHint;  // why Parse is disabled, beside it
  };
  // Each case changes ready() in one way. The states before idle disable all three buttons without
  // a hint, while the choice rules give a hint. When several reasons apply, the hint names the
  // first, and missing input files come before missing outputs.
  const Case cases[] = {
      {"ready", [](MainWindowState&) {}, true, true, true, ""},
      {"importing", [](MainWindowState& s) { s.parseState = TParseState::psImporting; }, false, false, false, ""},
      {"synchronising", [](MainWindowState& s) { s.parseState = TParseState::psSynchronising; }, false, false, false,
       ""},
      {"exporting", [](MainWindowState& s) { s.parseState = TParseState::psExporting; }, false, false, false, ""},
      {"idle with files still to write (aborted start)", [](MainWindowState& s) { s.exportFilesEmpty = false; }, true,
       true, false, ""},
      {"chosen-template mode without a choice", [](MainWindowState& s) { s.templateCache = true; }, false, true, true,
       "Choose a template, or Automatic, to parse."},
      {"chosen-template mode with a choice",
       [](MainWindowState& s) {
         s.templateCache = true;
         s.templateChosen = true;
       },
       true, true, true, ""},
      {"no input files", [](MainWindowState& s) { s.inputFiles.clear(); }, false, true, true,
       "Select a folder with JSON files to parse."},
      {"no output checked", [](MainWindowState& s) { s.outputCSV = false; }, false, true, true,
       "Check an output format to parse."},
      {"no files and no output: the first reason",
       [](MainWindowState& s) {
         s.inputFiles.clear();
         s.outputCSV = false;
       },
       false, true, true, "Select a folder with JSON files to parse."},
      {"only LVB checked",
       [](MainWindowState& s) {
         s.outputCSV = false;
         s.outputLVB = true;
       },
       true, true, true, ""},
      {"only an additional output (GeoJSON)",
       [](MainWindowState& s) {
         s.outputCSV = false;
         s.outputGeoJSON = true;
       },
       true, true, true, ""},
      {"only an additional output (Geosoft XYZ)",
       [](MainWindowState& s) {
         s.outputCSV = false;
         s.outputXYZ = true;
       },
       true, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowState s = ready();
    // The change is applied to a fresh ready() state, so the cases cannot affect one another.
    c.change(s);
    const MainWindowControls ctl = updateControls(s);
    EXPECT_EQ(ctl.parseEnabled, c.parse);
    EXPECT_EQ(ctl.backEnabled, c.back);
    EXPECT_EQ(ctl.closeEnabled, c.close);
    EXPECT_EQ(ctl.parseHint, c.parseHint);
  }
}

TEST(MainWindowControls, TemplateControlsAndFolderLabel) {
  MainWindowState s = ready();
  MainWindowControls ctl = updateControls(s);
  // In the default state, the template combo and template actions are disabled. They are enabled
  // below once templateCache and templateListSelected are set.
  EXPECT_FALSE(ctl.templateComboEnabled);
  EXPECT_FALSE(ctl.templateActionsEnabled);
  // The folder label is the folder of the first input file, and with no files it reads "No files
  // have been selected."
  EXPECT_EQ(ctl.selectedFolder, "/data/campaign");
  EXPECT_EQ(ctl.fileCount, "2 JSON files found.");
  s.templateCache = true;
  s.templateListSelected = true;
  s.inputFiles.clear();
  ctl = updateControls(s);
  EXPECT_TRUE(ctl.templateComboEnabled);
  EXPECT_TRUE(ctl.templateActionsEnabled);
  EXPECT_EQ(ctl.selectedFolder, "No files have been selected.");
  EXPECT_EQ(ctl.fileCount, "");
  EXPECT_EQ(jsonFileCountText(1), "1 JSON file found.");
  // A count of zero gives no text, while one gives the singular "file".
  EXPECT_EQ(jsonFileCountText(0), "");

  // A file at the root gives "/", not an empty string.
  EXPECT_EQ(folderOfFile("/a.json"), "/");
  EXPECT_EQ(folderOfFile("/x/y/a.json"), "/x/y");
}

TEST(MainWindowControls, PreferencesSummaryWithAndWithoutCsv) {
  MainWindowState s;
  s.outputCSV = false;
  s.outputLVJ = true;
  // Without CSV, only the two general lines appear, each ending in CRLF.
  EXPECT_EQ(preferencesSummary(s), "Skip paused records: Yes\r\nIgnore records that cannot be processed: No\r\n");
  s.outputCSV = true;
  s.skipPaused = false;
  s.ignoreErrors = true;
  // Delimiter index 2 reads as Tab and spectrum length index 1 as 256 channels, the same item
  // order as the CSV combo boxes.
  s.delimiterIndex = 2;
  s.spectrumLengthIndex = 1;
  s.roundSpectrumChannels = false;
  EXPECT_EQ(preferencesSummary(s),
            "Skip paused records: No\r\nIgnore records that cannot be processed: Yes\r\nCSV delimiter: Tab\r\n"
            "CSV spectrum length: 256 channels\r\nAlways rounding spectrum channels in CSV export: No\r\n");
  s.delimiterIndex = 1;
  s.spectrumLengthIndex = 2;
  // updateControls puts the same summary into `preferences`, here with index 1 as Semicolon and
  // index 2 as 512 channels.
  EXPECT_NE(updateControls(s).preferences.find("CSV delimiter: Semicolon (;)\r\nCSV spectrum length: 512 channels"),
            std::string::npos);

  // A stored template that is gone: the summary says why Automatic is chosen.
  s.outputCSV = false;
  s.missingTemplate = "borehole";
  // The missing template's name appears in the note, which comes last.
  EXPECT_EQ(preferencesSummary(s),
            "Skip paused records: No\r\nIgnore records that cannot be processed: Yes\r\n"
            "Template borehole no longer exists: Automatic is chosen.\r\n");

  // The additional outputs, in the order they are written, before that note.
  s.outputXYZ = true;
  s.outputKML = true;
  EXPECT_EQ(preferencesSummary(s),
            "Skip paused records: No\r\nIgnore records that cannot be processed: Yes\r\n"
            "Additional outputs: KML, Geosoft XYZ\r\n"
            "Template borehole no longer exists: Automatic is chosen.\r\n");
  // With no missing template, the note goes away and the outputs line ends the summary.
  s.missingTemplate.clear();
  s.outputGeoJSON = true;
  s.outputGDF = true;
  s.outputKML = false;
  EXPECT_EQ(preferencesSummary(s),
            "Skip paused records: No\r\nIgnore records that cannot be processed: Yes\r\n"
            "Additional outputs: GeoJSON, ASEG-GDF2, Geosoft XYZ\r\n");
}

TEST(MainWindowTexts, VersionInTitleAndAbout) {
  // Only the first three dot-separated parts are kept. A version with fewer parts stays as it is,
  // and "1.2.x" is kept whole because it has just three parts.
  EXPECT_EQ(shortVersion("1.2.10.80"), "1.2.10");
  EXPECT_EQ(shortVersion("1.0.0.0"), "1.0.0");
  EXPECT_EQ(shortVersion("7"), "7");
  EXPECT_EQ(shortVersion("1.2.x"), "1.2.x");
  EXPECT_EQ(windowTitle("1.2.10.80"), "kLIO data parser (v1.2.10)");

  const std::string first = replaceVersionMark(aboutLines().front(), "1.2.10.80");
  EXPECT_EQ(first, "kLIO parser v1.2.10");
  // Once the mark is replaced, the line has no mark left, so replacing again changes nothing.
  EXPECT_EQ(replaceVersionMark(first, "1.2.10.80"), first);  // a second About changes nothing
  EXPECT_EQ(aboutLines().size(), 6u);
  EXPECT_EQ(aboutLines()[5], "(LVB) or a Lumvar project JSON file (LVJ).");
}

TEST(MainWindowTexts, StoredPropertiesInStoreOrder) {
  const auto& props = mainStoredProperties();
  // The list has seventeen keys: the window's twelve, then the template name, then the four
  // additional outputs.
  ASSERT_EQ(props.size(), 17u);
  EXPECT_EQ(props.front(), "fd_input.directory");
  EXPECT_EQ(props[8], "rb_templateCache.checked");
  EXPECT_EQ(props[9], "rb_templateAuto.checked");
  EXPECT_EQ(props[10], "cb_template.itemIndex");
  EXPECT_EQ(props[11], "cb_ignoreErrors.checked");
  // Ours after the window's twelve: the chosen template by its name, then
  // the additional outputs.
  EXPECT_EQ(props[12], "cb_template.text");
  EXPECT_EQ(props[13], "cb_outputGeoJSON.checked");
}

// The keys come from the one table of stored properties: every key, in its
// order, and the object name the window gives each control.
TEST(MainWindowTexts, StoredKeysAndControlNamesFromOneTable) {
  const std::vector<std::string> keys = {
      "fd_input.directory",       "cb_outputLVB.checked",
      "cb_outputCSV.checked",     "cb_outputLVJ.checked",
      "cb_skipPaused.checked",    "cb_csvSpectrumLength.itemIndex",
      "cb_delimiter.itemIndex",   "cb_roundCSVSpectrumChannels.checked",
      "rb_templateCache.checked", "rb_templateAuto.checked",
      "cb_template.itemIndex",    "cb_ignoreErrors.checked",
      "cb_template.text",         "cb_outputGeoJSON.checked",
      "cb_outputKML.checked",     "cb_outputGDF.checked",
      "cb_outputXYZ.checked",
  };
  // The whole list is compared, so any change of order or count in the table fails here.
  EXPECT_EQ(mainStoredProperties(), keys);

  struct Case {
    MainControl control;
    const char* object;
  };
  const Case cases[] = {
      {MainControl::folderPicker, "fd_input"},
      {MainControl::outputLVB, "cb_outputLVB"},
      {MainControl::outputCSV, "cb_outputCSV"},
      {MainControl::outputLVJ, "cb_outputLVJ"},
      {MainControl::skipPaused, "cb_skipPaused"},
      {MainControl::csvSpectrumLength, "cb_csvSpectrumLength"},
      {MainControl::delimiter, "cb_delimiter"},
      {MainControl::roundCSVSpectrumChannels, "cb_roundCSVSpectrumChannels"},
      {MainControl::templateCache, "rb_templateCache"},
      {MainControl::templateAuto, "rb_templateAuto"},
      {MainControl::templateCombo, "cb_template"},
      {MainControl::ignoreErrors, "cb_ignoreErrors"},
      {MainControl::outputGeoJSON, "cb_outputGeoJSON"},
      {MainControl::outputKML, "cb_outputKML"},
      {MainControl::outputGDF, "cb_outputGDF"},
      {MainControl::outputXYZ, "cb_outputXYZ"},
  };
  // Each control maps to its object name; cb_template.text has no entry here because it shares
  // cb_template with the itemIndex key.
  for (const Case& c : cases) EXPECT_STREQ(objectNameOf(c.control), c.object);
}

// Only .json files directly in the folder count. The folder named sub.json and the file inside it
// are skipped, and only the lowercase "suggestedSampleLocations.json" is left out, so the
// capitalised one is kept.
TEST(FolderSelection, JsonFilesExceptTheSampleLocations) {
  ScratchFolder dir;
  for (const char* name :
       {"b.json", "a.json", "suggestedSampleLocations.json", "SuggestedSampleLocations.json", "notes.txt"})
    std::ofstream(dir.file(name)) << "{}\n";
  std::filesystem::create_directory(dir.path() / "sub.json");
  std::ofstream(dir.file("sub.json/c.json")) << "{}\n";

  TKLIOParser driver;
  // The file added beforehand shows that selecting a folder replaces the list rather than adding
  // to it.
  driver.addFile("/old/file.json");
  EXPECT_EQ(selectInputFolder(driver, dir.path().string()), FolderSelection::Selected);
  ASSERT_EQ(driver.fileCount(), 3);
  std::vector<std::string> names;
  for (int i = 0; i < driver.fileCount(); ++i) names.push_back(std::filesystem::path(driver.getFile(i)).filename());
  // The names are sorted, so the test does not depend on the order in which the driver lists the
  // files.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SuggestedSampleLocations.json", "a.json", "b.json"}));
  MainWindowState s;
  s.inputFiles = {driver.getFile(0)};
  EXPECT_EQ(updateControls(s).selectedFolder, dir.path().string());  // no trailing separator

  // A missing folder leaves the files as they were.
  EXPECT_EQ(selectInputFolder(driver, dir.file("missing")), FolderSelection::FolderMissing);
  EXPECT_EQ(driver.fileCount(), 3);

  // A folder without JSON files empties the list.
  ScratchFolder empty;
  std::ofstream(empty.file("suggestedSampleLocations.json")) << "{}\n";
  // A folder holding only the left-out sample file counts as having no JSON files, and the list is
  // still emptied.
  EXPECT_EQ(selectInputFolder(driver, empty.path().string()), FolderSelection::NoJsonFiles);
  EXPECT_EQ(driver.fileCount(), 0);
}

}  // namespace
}  // namespace klio
