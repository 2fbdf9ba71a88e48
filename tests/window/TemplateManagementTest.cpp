// The main window's template management without widgets: the two lists and
// their selections, the details, and New, Edit, Delete, Import and Export
// with their questions and messages.

#include <gtest/gtest.h>

#include <functional>

#include "support/ProgramDataFolder.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedDialogs.h"
#include "window/TemplateManagement.h"

namespace klio {
namespace {

using testing::ProgramDataFolder;
using testing::readBytes;
using testing::ScratchFolder;
using testing::ScriptedDialogs;

// A template with a GPS receiver stored as an all-serials pattern and a
// spectrometer; `hidden` stores every quantity with displayData false.
std::string templateText(const std::string& description, bool hidden = false) {
  // With hidden, every quantity record gets displayData false, which the details panel treats as
  // not shown.
  const std::string flag = hidden ? R"(,"displayData":false)" : "";
  // CRLF lines: Description, Synchronizer, then one ClassName=JSON line per sensor; the GPS eID is
  // a pattern, shown in details as GPS_0000.
  return "Description=" + description + "\r\nSynchronizer=SPECTRO_2878\r\n" +
         R"(GPS={"classID":"GPS","eID":"^GPS_[0-9]{4}$","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[)" +
         R"x({"measureLabel":"Latitude","measureDescriptor":"WGS84 latitude","measureUnit":"deg","measureUnitEx":"degree(deg)")x" +
         flag + "}]}\r\n" +
         R"(Spectrometer={"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[)" +
         R"x({"measureLabel":"Spectrum","measureDescriptor":"","measureUnit":"cnts","measureUnitEx":"count(s)")x" +
         flag + "}]}\r\n";
}

// Stands in for the editor window: each open records its mode and file, then returns whatever
// result gives.
class FakeEditor : public TemplateEditorOpener {
 public:
  std::vector<std::string> opened;
  // The default reports a cancelled editor and leaves written alone; tests swap in results that
  // store a template and name it in written, or that throw.
  std::function<bool(const std::string&, std::string&)> result = [](const std::string&, std::string&) { return false; };
  bool openInCreateMode(const std::string& file, std::string& written) override {
    opened.push_back("create " + file);
    return result(file, written);
  }
  bool openInEditMode(const std::string& file, std::string& written) override {
    opened.push_back("edit " + file);
    return result(file, written);
  }
};

// Fixture with a store holding templates a and b plus a non-template file, and a
// TemplateManagement wired to the scripted dialogs and fake editor.
class TemplateManagementTest : public ::testing::Test {
 protected:
  ProgramDataFolder programData_;
  ScratchFolder outside_;
  ScriptedDialogs dialogs_;
  FakeEditor editor_;
  // Declared after dialogs_ and editor_ because members are built in declaration order, so both
  // exist before the constructor receives them.
  TemplateManagement manage_{dialogs_, editor_};

  void SetUp() override {
    std::filesystem::create_directories(programData_.store());
    store("a", templateText("first"));
    store("b", templateText("second"));
    // Written without the .parser extension, so the list must leave it out.
    store("notes.txt", "not a template", false);
    // Reads the store once, before any test step.
    manage_.loadTemplateList();
  }
  // With parser false the name is used as the whole file name.
  void store(const std::string& name, const std::string& text, bool parser = true) {
    std::ofstream(programData_.store() + name + (parser ? ".parser" : ""), std::ios::binary) << text;
  }
};

TEST_F(TemplateManagementTest, ListsTheStoreAndShowsDetails) {
  // Names come without extension; notes.txt is not listed.
  EXPECT_EQ(manage_.names(), (std::vector<std::string>{"a", "b"}));
  // Loading selects nothing in the list or the drop-down, so no details are shown.
  EXPECT_EQ(manage_.listIndex(), -1);
  EXPECT_EQ(manage_.comboIndex(), -1);
  EXPECT_FALSE(manage_.detailsVisible());

  manage_.selectInList(0);
  ASSERT_TRUE(manage_.detailsVisible());
  const TemplateDetails& d = manage_.details();
  EXPECT_EQ(d.name, "a");
  EXPECT_EQ(d.description, "first");
  ASSERT_EQ(d.sensors.size(), 2u);
  // Each sensor is shown as "class (eID)", the stored pattern displayed as GPS_0000.
  EXPECT_EQ(d.sensors[0].text(), "GPS (GPS_0000)");
  EXPECT_EQ(d.sensors[1].text(), "Spectrometer (SPECTRO_2878)");
  ASSERT_EQ(d.sensors[0].quantities.size(), 1u);
  EXPECT_EQ(d.sensors[0].quantities[0].label, "Latitude");
  EXPECT_EQ(d.sensors[0].quantities[0].descriptor, "WGS84 latitude");
  EXPECT_EQ(d.sensors[0].quantities[0].unitEx, "degree(deg)");

  // All quantities hidden: title and description only.
  store("hidden", templateText("nothing shown", true));
  // A refresh picks up the new file; "hidden" sorts after a and b, at index 2.
  manage_.refreshTemplateList();
  manage_.selectInList(2);
  EXPECT_EQ(manage_.details().description, "nothing shown");
  // Sensors with no shown quantity are left out of the details.
  EXPECT_TRUE(manage_.details().sensors.empty());
}

TEST_F(TemplateManagementTest, TemplatesPageAndBack) {
  // Nothing chosen: the first name is selected on the page.
  manage_.openTemplatesPage();
  EXPECT_EQ(manage_.listIndex(), 0);
  EXPECT_EQ(manage_.details().name, "a");
  manage_.selectInList(1);
  // The list selection is copied to the drop-down and true is returned.
  EXPECT_TRUE(manage_.selectTemplateForParsing());
  EXPECT_EQ(manage_.comboIndex(), 1);

  // The page takes the drop-down list's choice.
  manage_.setComboIndex(1);
  // With a drop-down choice the page selects that same entry.
  manage_.openTemplatesPage();
  EXPECT_EQ(manage_.listIndex(), 1);

  // Leaving with nothing selected changes nothing.
  manage_.selectInList(-1);
  EXPECT_FALSE(manage_.detailsVisible());
  // With nothing selected it returns false and the drop-down keeps its value.
  EXPECT_FALSE(manage_.selectTemplateForParsing());
  EXPECT_EQ(manage_.comboIndex(), 1);
}

TEST_F(TemplateManagementTest, DeleteAsksAndKeepsTheSelectionInRange) {
  manage_.setComboIndex(1);
  manage_.selectInList(1);
  // The first delete is declined, the second accepted.
  dialogs_.confirmations = {false, true};
  manage_.deleteTemplate();
  EXPECT_EQ(manage_.names().size(), 2u);
  EXPECT_EQ(manage_.comboIndex(), 1);  // declined: nothing refreshed
  manage_.deleteTemplate();
  // The question names the template without its extension, once per attempt.
  EXPECT_EQ(dialogs_.questions, (std::vector<std::string>(2, "Delete template b? This action cannot be undone.")));
  EXPECT_EQ(manage_.names(), (std::vector<std::string>{"a"}));
  // After deleting the last entry the selection moves to the new last entry, and the drop-down
  // choice is cleared.
  EXPECT_EQ(manage_.listIndex(), 0);  // the new last entry
  EXPECT_EQ(manage_.comboIndex(), -1);
  EXPECT_FALSE(std::filesystem::exists(programData_.store() + "b.parser"));

  dialogs_.confirmations = {true};
  // Deleting the only template empties the list, clears the selection and hides the details.
  manage_.deleteTemplate();
  EXPECT_TRUE(manage_.names().empty());
  EXPECT_EQ(manage_.listIndex(), -1);
  EXPECT_FALSE(manage_.detailsVisible());
}

TEST_F(TemplateManagementTest, ImportAsksForEachExistingFileAndGoesOn) {
  // Same file name as the store's a, so importing it raises the overwrite question.
  const std::string x = outside_.file("a.parser");
  const std::string y = outside_.file("y.parser");
  std::ofstream(x, std::ios::binary) << templateText("replacement");
  std::ofstream(y, std::ios::binary) << "copied as it is";
  manage_.setComboIndex(0);
  // One list of files answering the single open-files dialog.
  dialogs_.fileLists = {{x, y}};
  // Declines overwriting a.parser; the import goes on with y.parser.
  dialogs_.confirmations = {false};
  manage_.importTemplates();
  EXPECT_EQ(dialogs_.log.front(), "open files: Select a template file to import [Parser template files|*.parser]");
  EXPECT_EQ(
      dialogs_.questions,
      (std::vector<std::string>{"The template a.parser already exists. Do you want to overwrite the existing file?"}));
  EXPECT_EQ(readBytes(programData_.store() + "a.parser"), templateText("first"));
  // The file is copied byte for byte, even though it is not a template.
  EXPECT_EQ(readBytes(programData_.store() + "y.parser"), "copied as it is");
  EXPECT_EQ(manage_.names(), (std::vector<std::string>{"a", "b", "y"}));
  // The last imported template is selected at index 2, and the drop-down choice is cleared.
  EXPECT_EQ(manage_.listIndex(), 2);
  EXPECT_EQ(manage_.comboIndex(), -1);

  // Cancelled: nothing happens.
  dialogs_.log.clear();
  manage_.importTemplates();
  EXPECT_EQ(dialogs_.log.size(), 1u);
}

TEST_F(TemplateManagementTest, FailedImportIsOneMessageAboutTheFile) {
  // The selected template cannot be read; a failed import says nothing of it.
  store("b", "Description=broken\r\nGPS={\"sensorMeasures\":5}\r\n");
  manage_.selectInList(1);
  // Selecting the unreadable template reports it once.
  ASSERT_EQ(dialogs_.errors.size(), 1u);  // the click on it reports it
  dialogs_.errors.clear();
  const std::string missing = outside_.file("gone.parser");
  dialogs_.fileLists = {{missing}};
  manage_.importTemplates();
  // The failed import gives one message: a fixed line, then the path and its reason.
  EXPECT_EQ(dialogs_.errors,
            (std::vector<std::string>{"Failed to import the template!\n" + missing + ": the file does not exist."}));
  // The panel still shows the selected template, with the reason it shows no more.
  EXPECT_EQ(manage_.listIndex(), 1);
  EXPECT_TRUE(manage_.detailsVisible());
  EXPECT_EQ(manage_.details().name, "b");
  EXPECT_EQ(manage_.details().description.rfind("This template cannot be read: ", 0), 0u)
      << manage_.details().description;
  EXPECT_TRUE(manage_.details().sensors.empty());
}

TEST_F(TemplateManagementTest, DetailsAlwaysOfTheSelectedTemplate) {
  store("c", "Description=broken\r\nGPS={\"sensorMeasures\":5}\r\n");
  // Reloaded so that c is listed, at index 2.
  manage_.loadTemplateList();
  // After a click on each name in turn, after a delete, after a failed read.
  manage_.selectInList(0);
  EXPECT_EQ(manage_.details().description, "first");
  manage_.selectInList(2);
  EXPECT_EQ(manage_.details().name, "c");
  EXPECT_TRUE(manage_.details().sensors.empty());
  manage_.selectInList(1);
  EXPECT_EQ(manage_.details().description, "second");
  dialogs_.confirmations = {true};
  // b at index 1 is deleted, c moves into index 1 and stays selected, its details showing the read
  // failure.
  manage_.deleteTemplate();  // b goes: c takes its place
  EXPECT_EQ(manage_.names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(manage_.listIndex(), 1);
  EXPECT_EQ(manage_.details().name, "c");
  EXPECT_NE(manage_.details().description.find("cannot be read"), std::string::npos);
}

TEST_F(TemplateManagementTest, ExportAsksBeforeOverwriting) {
  manage_.selectInList(1);
  const std::string target = outside_.file("copy.parser");
  // One path per save dialog; the first target does not exist yet, so no question.
  dialogs_.files = {target};
  manage_.exportTemplate();
  EXPECT_EQ(readBytes(target), templateText("second"));
  EXPECT_TRUE(dialogs_.questions.empty());

  std::ofstream(target, std::ios::binary) << "older";
  // Two exports: the first declines the overwrite and leaves "older", the second accepts it.
  dialogs_.files = {target, target};
  dialogs_.confirmations = {false, true};
  manage_.exportTemplate();
  EXPECT_EQ(readBytes(target), "older");
  manage_.exportTemplate();
  EXPECT_EQ(readBytes(target), templateText("second"));
  EXPECT_EQ(dialogs_.questions.size(), 2u);
  // The first log entry comes from the first export's save dialog.
  EXPECT_EQ(dialogs_.log.front(), "save: Save the template as [Parser template|*.parser]");

  // A folder that cannot be written.
  dialogs_.files = {outside_.file("no/such/folder/t.parser")};
  manage_.exportTemplate();
  EXPECT_EQ(dialogs_.errors, (std::vector<std::string>{"Failed to export the template!"}));
}

TEST_F(TemplateManagementTest, NewAndEditThroughTheEditor) {
  manage_.setComboIndex(0);
  // An empty path answers the first open dialog as cancelled, so the editor is not opened.
  dialogs_.files = {"", "/data/sample.json"};
  manage_.newTemplate();  // cancelled open dialog
  EXPECT_TRUE(editor_.opened.empty());
  // Stands in for an editor that saves template c and reports its name.
  editor_.result = [this](const std::string&, std::string& written) {
    store("c", templateText("made"));
    written = "c";
    return true;
  };
  manage_.newTemplate();
  EXPECT_EQ(editor_.opened, (std::vector<std::string>{"create /data/sample.json"}));
  EXPECT_EQ(manage_.names(), (std::vector<std::string>{"a", "b", "c"}));
  // After a successful editor the list is reloaded, the new template selected and the drop-down
  // choice cleared.
  EXPECT_EQ(manage_.listIndex(), 2);
  EXPECT_EQ(manage_.details().description, "made");
  EXPECT_EQ(manage_.comboIndex(), -1);

  // Edit opens the stored file; an editor that ends with Cancel changes nothing.
  manage_.selectInList(0);
  manage_.setComboIndex(1);
  // A cancelled editor leaves the drop-down choice as it was.
  editor_.result = [](const std::string&, std::string&) { return false; };
  manage_.editTemplate();
  // Edit opens the stored file: store path, name and ".parser".
  EXPECT_EQ(editor_.opened.back(), "edit " + programData_.store() + "a.parser");
  EXPECT_EQ(manage_.comboIndex(), 1);

  // A template the editor cannot read: its error, no refresh.
  editor_.result = [](const std::string&, std::string&) -> bool { throw std::runtime_error("cannot read"); };
  manage_.editTemplate();
  EXPECT_EQ(dialogs_.errors, (std::vector<std::string>{"cannot read"}));
  EXPECT_EQ(manage_.comboIndex(), 1);
}

}  // namespace
}  // namespace klio
