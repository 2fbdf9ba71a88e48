// The main window offscreen: a whole parse against the command line, the
// parse run's window cases through the scripted dialogs, the settings that
// persist, the template pages, and the close rule.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/TOrvaneIniFile.h"
#include "platform/MainThreadDispatcher.h"
#include "support/ProgramDataFolder.h"
#include "support/SampleCampaign.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedDialogs.h"
#include "ui/QtDialogs.h"
#include "ui/Tform_main.h"
#include "ui/Tform_template.h"

namespace klio {
namespace {

namespace fs = std::filesystem;
using testing::ProgramDataFolder;
using testing::readBytes;
using testing::ScratchFolder;
using testing::ScriptedDialogs;

// Looks up a child widget by object name and type. A missing widget is reported as a non-fatal
// failure that names it, and null is returned in that case.
template <class W>
W* child(QWidget& window, const char* name) {
  W* w = window.findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Splits the progress memo at newlines and drops empty lines, so a trailing newline or a blank
// separator line does not count. The result can then be compared line by line with fileLines
// output, which drops empty lines the same way.
std::vector<std::string> memoLines(QWidget& window) {
  std::vector<std::string> lines;
  const QString text = child<QPlainTextEdit>(window, "memo_progress")->toPlainText();
  for (const QString& line : text.split('\n'))
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  return lines;
}

// Reads a text file line by line, skipping empty lines. A file that cannot be opened gives an
// empty vector, because the loop's first getline already fails.
std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The LVJ file with its export time (the "date" member) blanked.
std::string withoutDate(std::string lvj) {
  // Only the first "date" key is touched. If it is absent, the text is returned unchanged.
  const std::size_t at = lvj.find("\"date\":");
  // Replaces everything from the key up to the next comma. For example `"date":12345,"x":1`
  // becomes `"date":0,"x":1`, so two exports made at different moments compare equal.
  if (at != std::string::npos) lvj.replace(at, lvj.find(',', at) - at, "\"date\":0");
  return lvj;
}

// A generated campaign shared by the tests of this file.
class Campaign {
 public:
  // Runs the generator script once, with a fixed seed, so every run of the suite parses the same
  // data. The --files 3 option is what the tests' file count of 3 rests on. Any nonzero exit
  // status leaves ok false.
  Campaign() {
    const std::string cmd = std::string("python3 \"") + KLIO_SOURCE_DIR + "/tools/gen_campaign.py\" \"" + folder() +
                            "\" --seed 7 --minutes 1.5 --channels 512 --files 3 --quiet";
    ok = std::system(cmd.c_str()) == 0;
  }
  // The campaign lives inside dir_, so it lasts exactly as long as this object.
  std::string folder() const { return dir_.file("campaign"); }
  // Checked by every test's SetUp, so a failed generation fails each test at once instead of
  // letting it parse nothing.
  bool ok = false;

 private:
  ScratchFolder dir_;
};

// Fixture for the main-window tests. window_ is declared last, so it is destroyed before dialogs_
// and programData_, which the window may still use while it saves its settings on destruction.
class MainWindow : public ::testing::Test {
 protected:
  // One Campaign for the whole suite, so the generator script runs once rather than once per test.
  static void SetUpTestSuite() { campaign_ = new Campaign(); }
  static void TearDownTestSuite() {
    delete campaign_;
    campaign_ = nullptr;
  }
  // The window receives the scripted dialogs, so every picker, question and message takes its
  // answer from the vectors the test filled beforehand and records what was asked.
  void SetUp() override {
    ASSERT_TRUE(campaign_->ok);
    window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
    // Shown so that isVisible checks and geometry-dependent checks (elision, column widths) see
    // real values offscreen.
    window_->show();
  }
  void TearDown() override {
    // No worker may outlive the window's driver.
    if (window_) {
      // Some tests reset window_ and leave it null, hence the check. A test that stopped early on
      // a failed ASSERT may leave a parse running, so the wait comes before destruction. The 60 s
      // limit keeps a stuck run from hanging the suite.
      EXPECT_TRUE(QTest::qWaitFor([this] { return window_->driver().parseState() == TParseState::psIdle; }, 60000));
    }
    window_.reset();
  }

  // Selects the campaign folder through the folder picker.
  void selectCampaign(const std::string& folder = campaign_->folder()) {
    // The folder is queued as the picker's next answer, then the Add button asks for it.
    dialogs_.folders.push_back(folder);
    click("btn_add");
  }
  // A real mouse click, so the button's clicked signal and any modal dialog it opens run as they
  // would for a user.
  void click(const char* name) { QTest::mouseClick(child<QPushButton>(*window_, name), Qt::LeftButton); }
  // Sets the state directly. The box's change signals fire only when the state actually changes.
  void check(const char* name, bool on) { child<QCheckBox>(*window_, name)->setChecked(on); }
  // Waits until the run has ended (driver idle, nothing left to write).
  bool finish(int timeoutMs = 60000) {
    // Returns false on timeout. Callers wrap it in ASSERT_TRUE, so a run that never ends fails the
    // test instead of blocking it.
    return QTest::qWaitFor(
        [this] {
          return window_->driver().parseState() == TParseState::psIdle && window_->parseRun().exportFiles().empty();
        },
        timeoutMs);
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static Campaign* campaign_;
  // One per test. The tests put .parser templates under its store() and read klio_parser.ini
  // there.
  ProgramDataFolder programData_;
  // Per-test output folder for the exported files and the command line's captured output.
  ScratchFolder out_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<Tform_main> window_;
};

Campaign* MainWindow::campaign_ = nullptr;

// Runs the same parse through the window and through the command line, then compares outputs byte
// for byte and the memo line for line.
TEST_F(MainWindow, WholeParseMatchesTheCommandLine) {
  selectCampaign();
  // Three, matching the campaign's --files 3.
  EXPECT_EQ(window_->driver().fileCount(), 3);
  EXPECT_EQ(child<QLabel>(*window_, "label_selectedFolder")->text().toStdString(), campaign_->folder());
  check("cb_outputLVJ", true);
  check("cb_outputLVB", true);
  check("cb_outputCSV", true);
  // Combo index 1 of the delimiter pairs with --delimiter semicolon, index 1 of the spectrum
  // length pairs with --spectrum-length 256, and the unticked rounding box pairs with --no-round.
  // The byte comparisons below only hold if these pairs match.
  child<QComboBox>(*window_, "cb_delimiter")->setCurrentIndex(1);
  child<QComboBox>(*window_, "cb_csvSpectrumLength")->setCurrentIndex(1);
  check("cb_roundCSVSpectrumChannels", false);
  // The save dialog's answer is a base name. The window writes run.csv, run.lvj and run.lvb beside
  // it, as the reads below show.
  const std::string base = out_.file("window/run.txt");
  fs::create_directories(out_.file("window"));
  fs::create_directories(out_.file("cli"));
  dialogs_.files = {base};
  click("btn_parse");
  // The page changes at the click itself, before the run has ended.
  EXPECT_EQ(window_->page(), MainPage::Progress);
  // With more than one output checked, the save dialog asks for a basic file name and offers no
  // filter. With CSV alone it asks for a CSV file instead, as the SaveDialog test shows.
  EXPECT_EQ(dialogs_.log.back(), "save: Basic file name []");
  ASSERT_TRUE(finish());
  // Checked only after finish, when the bar has reached 100 and Close and Back are enabled again.
  EXPECT_EQ(child<QProgressBar>(*window_, "pb_parser")->value(), 100);
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_close")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_back")->isEnabled());

  // Same folder and options as the window, with both output streams captured in cli.txt for the
  // memo comparison.
  const std::string cli = std::string(KLIO_CLI) + " parse \"" + campaign_->folder() + "\" -o \"" +
                          out_.file("cli/run") + "\" --lvj --lvb --csv --delimiter semicolon --spectrum-length 256 " +
                          "--no-round -y > \"" + out_.file("cli.txt") + "\" 2>&1";
  ASSERT_EQ(std::system(cli.c_str()), 0) << cli;
  const std::string csv = readBytes(out_.file("window/run.csv"));
  EXPECT_GT(csv.size(), 1000u);
  EXPECT_EQ(csv, readBytes(out_.file("cli/run.csv")));
  // LVJ files differ only in their export time, which withoutDate blanks on both sides.
  EXPECT_EQ(withoutDate(readBytes(out_.file("window/run.lvj"))), withoutDate(readBytes(out_.file("cli/run.lvj"))));
  const std::string lvb = readBytes(out_.file("window/run.lvb"));
  EXPECT_GT(lvb.size(), 1000u);
  // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch reports only false and does not print two
  // binary files.
  EXPECT_TRUE(lvb == readBytes(out_.file("cli/run.lvb")));
  const std::vector<std::string> memo = memoLines(*window_);
  // The command line ends with its summary (standard error); the memo is
  // what comes before it.
  std::vector<std::string> cliLines = fileLines(out_.file("cli.txt"));
  // When "Summary:" is absent, find returns end and nothing is erased.
  cliLines.erase(std::find(cliLines.begin(), cliLines.end(), "Summary:"), cliLines.end());
  EXPECT_EQ(memo, cliLines);
  EXPECT_EQ(memo.front(), "Determining default configuration.");
  // The CSV export is the last one, after LVJ and LVB, in the order the overwrite questions of the
  // next test also follow.
  EXPECT_EQ(memo.back(), "Exporting to run.csv done.");
}

// All three outputs already exist. The three scripted confirmations answer the overwrite questions
// in order: accept LVJ, accept LVB, decline CSV.
TEST_F(MainWindow, ExportOrderAndADeclinedOverwrite) {
  selectCampaign();
  check("cb_outputLVB", true);
  check("cb_outputCSV", true);
  check("cb_outputLVJ", true);
  // Each temporary stream closes at the end of its statement, so the files are complete before
  // Parse is clicked.
  for (const char* name : {"run.lvj", "run.lvb", "run.csv"}) std::ofstream(out_.file(name)) << "older";
  dialogs_.files = {out_.file("run.txt")};
  dialogs_.confirmations = {true, true, false};
  click("btn_parse");
  // All three questions are asked during the click, before the run starts, in the order LVJ, LVB,
  // CSV.
  EXPECT_EQ(dialogs_.questions,
            (std::vector<std::string>{"The file run.lvj already exists! Do you want to overwrite this file?",
                                      "The file run.lvb already exists! Do you want to overwrite this file?",
                                      "The file run.csv already exists! Do you want to overwrite this file?"}));
  // The declined CSV is dropped from the run's export list, and the run still goes on with the two
  // remaining files.
  EXPECT_EQ(window_->parseRun().exportFiles(), (std::vector<std::string>{out_.file("run.lvj"), out_.file("run.lvb")}));
  ASSERT_TRUE(finish());
  const std::vector<std::string> memo = memoLines(*window_);
  const auto lvj = std::find(memo.begin(), memo.end(), "Exporting to run.lvj done.");
  const auto lvb = std::find(memo.begin(), memo.end(), "Exporting to run.lvb done.");
  EXPECT_LT(lvj, lvb);
  // With CSV dropped, the LVB export is the last memo line.
  EXPECT_EQ(memo.back(), "Exporting to run.lvb done.");  // the run ends after the LVB export
  EXPECT_NE(readBytes(out_.file("run.lvb")), "older");
  // The declined file keeps its old content.
  EXPECT_EQ(readBytes(out_.file("run.csv")), "older");
  EXPECT_NE(readBytes(out_.file("run.lvj")), "older");
}

// An empty answer to the save dialog cancels it. The dialog's title and filter depend on which
// single output is checked.
TEST_F(MainWindow, SaveDialogByOutputsAndCancel) {
  selectCampaign();
  check("cb_outputCSV", true);
  dialogs_.files = {""};
  click("btn_parse");
  EXPECT_EQ(dialogs_.log.back(), "save: Save CSV file [CSV files|*.csv]");
  // After a cancel the window stays on the Input page and no run starts.
  EXPECT_EQ(window_->page(), MainPage::Input);  // cancelled: nothing else changes
  check("cb_outputCSV", false);
  check("cb_outputLVJ", true);
  dialogs_.files = {""};
  click("btn_parse");
  EXPECT_EQ(dialogs_.log.back(), "save: Save to Lumvar JSON file [Lumvar JSON files|*.lvj]");
}

// A folder with one sample file for which the window cannot build a template automatically. The
// parse stops before any import.
TEST_F(MainWindow, AbortedStartLeavesCloseDisabled) {
  ScratchFolder two;
  testing::writeSampleFile(two.file("a.json"), true);
  selectCampaign(two.path().string());
  dialogs_.files = {out_.file("run.csv")};
  click("btn_parse");
  // The whole memo: the configuration step, the reason, the request for a template, and the abort.
  EXPECT_EQ(memoLines(*window_),
            (std::vector<std::string>{"Determining default configuration.",
                                      "Multi sensor system detected, unable to automatically create a template.",
                                      "Please select a template from the list.", "Parsing aborted."}));
  EXPECT_EQ(window_->page(), MainPage::Progress);
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_back")->isEnabled());
  // After this aborted start Close stays disabled but visible, while Back leads back to the Input
  // page.
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_close")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_close")->isVisible());
  // No output file is created when the run aborts at its start.
  EXPECT_FALSE(fs::exists(out_.file("run.csv")));
  click("btn_back");
  EXPECT_EQ(window_->page(), MainPage::Input);
}

// While a stage runs, close() returns false because the window refuses its close event. Back is
// disabled as well.
TEST_F(MainWindow, CloseIsRefusedWhileAStageRuns) {
  selectCampaign();
  dialogs_.files = {out_.file("run.csv")};
  click("btn_parse");
  // Guards the checks below against a run that has already ended, which would make the refusal
  // untested.
  ASSERT_NE(window_->driver().parseState(), TParseState::psIdle);
  EXPECT_FALSE(window_->close());
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_back")->isEnabled());
  // Progress reaches the bar while the import runs.
  EXPECT_TRUE(QTest::qWaitFor([this] { return child<QProgressBar>(*window_, "pb_parser")->value() > 0; }, 60000));
  ASSERT_TRUE(finish());
  // Once the driver is idle and nothing is left to write, the same call succeeds.
  EXPECT_TRUE(window_->close());
}

// Enabled and visible states, the preferences summary, page switching, the About text and the
// folder errors, all following the window's state.
TEST_F(MainWindow, ControlsFollowTheState) {
  // Nothing selected yet: Parse disabled; Close hidden on the Input page.
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_parse")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_close")->isVisible());
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_about")->isVisible());
  EXPECT_EQ(child<QLabel>(*window_, "label_selectedFolder")->text(), "No files have been selected.");
  selectCampaign();
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_parse")->isEnabled());
  // The chosen-template mode without a choice.
  child<QRadioButton>(*window_, "rb_templateCache")->setChecked(true);
  EXPECT_TRUE(child<QComboBox>(*window_, "cb_template")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_parse")->isEnabled());
  child<QRadioButton>(*window_, "rb_templateAuto")->setChecked(true);
  EXPECT_FALSE(child<QComboBox>(*window_, "cb_template")->isEnabled());

  // The summary follows the CSV output.
  EXPECT_EQ(child<QLabel>(*window_, "label_preferences")->text().count('\n'), 4);
  check("cb_outputCSV", false);
  EXPECT_EQ(child<QLabel>(*window_, "label_preferences")->text().toStdString(),
            "Skip paused records: Yes\nIgnore records that cannot be processed: No");
  // CSV was the only output checked by default, so unticking it leaves nothing to write and Parse
  // is disabled.
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_parse")->isEnabled());

  click("btn_preferences");
  EXPECT_EQ(window_->page(), MainPage::Options);
  EXPECT_FALSE(child<QPushButton>(*window_, "btn_parse")->isVisible());
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_back")->isVisible());
  click("btn_back");
  EXPECT_EQ(window_->page(), MainPage::Input);

  // About: the version mark replaced once.
  window_->setFileVersion("1.2.10.80");
  EXPECT_EQ(window_->windowTitle().toStdString(), "kLIO data parser (v1.2.10)");
  click("btn_about");
  click("btn_back");
  // Opening About a second time must not apply the replacement again, so the text still starts
  // with one version mark.
  click("btn_about");
  const QString about = child<QPlainTextEdit>(*window_, "memo_about")->toPlainText();
  EXPECT_TRUE(about.startsWith("kLIO parser v1.2.10\n\nThis program can be used")) << about.toStdString();

  // Folder errors.
  dialogs_.folders = {out_.file("missing")};
  click("btn_add");
  // A folder that cannot be opened gives an error and keeps the previous selection, so the count
  // stays 3.
  EXPECT_EQ(dialogs_.errors, (std::vector<std::string>{"The selected folder cannot be opened!"}));
  EXPECT_EQ(window_->driver().fileCount(), 3);
  dialogs_.folders = {out_.path().string()};
  click("btn_add");
  // A readable folder without JSON files gives a warning and replaces the selection, so the count
  // drops to 0.
  EXPECT_EQ(dialogs_.warnings, (std::vector<std::string>{"No JSON files found in the selected folder!"}));
  EXPECT_EQ(window_->driver().fileCount(), 0);
}

TEST_F(MainWindow, PreferencesPersistBetweenRuns) {
  check("cb_outputLVJ", true);
  check("cb_outputCSV", false);
  check("cb_skipPaused", false);
  child<QComboBox>(*window_, "cb_delimiter")->setCurrentIndex(2);
  selectCampaign();
  // Destroying the window writes its settings to klio_parser.ini in the program data store.
  window_.reset();  // saves
  const std::string ini = programData_.store() + "klio_parser.ini";
  TOrvaneIniFile file(ini);
  // The window's twelve keys, the chosen template's name and the four
  // additional outputs.
  EXPECT_EQ(file.readSection("form_main").size(), 17u);
  // The default "x" would show if the key were missing. The key is written, with an empty text,
  // when no template exists.
  EXPECT_EQ(file.readString("form_main", "cb_template.text", "x"), "");
  EXPECT_EQ(file.readString("form_main", "cb_outputLVJ.checked", ""), "True");
  EXPECT_EQ(file.readString("form_main", "cb_delimiter.itemIndex", ""), "2");
  EXPECT_EQ(file.readString("form_main", "fd_input.directory", ""), campaign_->folder());
  // No template is chosen, so the stored index is -1.
  EXPECT_EQ(file.readString("form_main", "cb_template.itemIndex", ""), "-1");

  // Three templates in the store and a stored choice of the third.
  for (const char* name : {"a", "b", "c"}) std::ofstream(programData_.store() + name + ".parser") << "x";
  // The settings are edited on disk between two windows, with cached-template mode on and index 2.
  file.writeString("form_main", "cb_template.itemIndex", "2");
  file.writeString("form_main", "rb_templateCache.checked", "True");
  file.writeString("form_main", "rb_templateAuto.checked", "False");
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  EXPECT_TRUE(child<QCheckBox>(*window_, "cb_outputLVJ")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*window_, "cb_outputCSV")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*window_, "cb_skipPaused")->isChecked());
  EXPECT_EQ(child<QComboBox>(*window_, "cb_delimiter")->currentIndex(), 2);
  // The stored name is empty here, so the choice comes from the stored index 2, the third
  // template.
  EXPECT_EQ(child<QComboBox>(*window_, "cb_template")->currentText(), "c");
  EXPECT_TRUE(child<QRadioButton>(*window_, "rb_templateCache")->isChecked());
  // The folder picker starts in the stored folder.
  dialogs_.folders = {""};
  click("btn_add");
  ASSERT_FALSE(dialogs_.startedIn.empty());
  EXPECT_EQ(dialogs_.startedIn.back(), campaign_->folder());
  // The run options carry the full path of the chosen template file in the store.
  EXPECT_EQ(window_->runOptions().templateFile, programData_.store() + "c.parser");
}

// The stored keys, their order and their texts, as the window writes them.
TEST_F(MainWindow, StoredPropertiesAsBytes) {
  // The templates must exist before the window is built, because the combo lists the store when
  // the window starts.
  fs::create_directories(programData_.store());
  for (const char* name : {"a", "b"}) std::ofstream(programData_.store() + name + ".parser") << "x";
  // The SetUp window is replaced so the new one reads the two templates.
  window_.reset();
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  selectCampaign();
  check("cb_outputLVB", true);
  check("cb_outputCSV", false);
  check("cb_roundCSVSpectrumChannels", false);
  check("cb_ignoreErrors", true);
  child<QComboBox>(*window_, "cb_csvSpectrumLength")->setCurrentIndex(2);
  child<QComboBox>(*window_, "cb_delimiter")->setCurrentIndex(1);
  child<QComboBox>(*window_, "cb_template")->setCurrentIndex(1);
  child<QRadioButton>(*window_, "rb_templateCache")->setChecked(true);
  check("cb_outputGeoJSON", true);
  check("cb_outputGDF", true);
  window_.reset();  // saves
  // Exact bytes: CRLF line endings, True/False for booleans, and a fixed key order. The twelve
  // window keys come first, then the template's name, then the four additional outputs: seventeen
  // in all, as the persistence test counts.
  EXPECT_EQ(readBytes(programData_.store() + "klio_parser.ini"),
            "[form_main]\r\n"
            "fd_input.directory=" +
                campaign_->folder() +
                "\r\n"
                "cb_outputLVB.checked=True\r\n"
                "cb_outputCSV.checked=False\r\n"
                "cb_outputLVJ.checked=False\r\n"
                "cb_skipPaused.checked=True\r\n"
                "cb_csvSpectrumLength.itemIndex=2\r\n"
                "cb_delimiter.itemIndex=1\r\n"
                "cb_roundCSVSpectrumChannels.checked=False\r\n"
                "rb_templateCache.checked=True\r\n"
                "rb_templateAuto.checked=False\r\n"
                "cb_template.itemIndex=1\r\n"
                "cb_ignoreErrors.checked=True\r\n"
                "cb_template.text=b\r\n"
                "cb_outputGeoJSON.checked=True\r\n"
                "cb_outputKML.checked=False\r\n"
                "cb_outputGDF.checked=True\r\n"
                "cb_outputXYZ.checked=False\r\n");
}

// The Options page's additional outputs: each box reaches the parse run's
// choices alone, they are stored and restored, and a parse with them writes
// what `klio parse --geojson --kml --gdf --xyz` writes.
TEST_F(MainWindow, AdditionalOutputsReachTheRunAndAreStored) {
  // In the same order as the flags chosen returns.
  const char* boxes[] = {"cb_outputGeoJSON", "cb_outputKML", "cb_outputGDF", "cb_outputXYZ"};
  // Reads the run options again on each call, so every check sees the boxes' current state.
  auto chosen = [this] {
    const ParseRunOptions o = window_->runOptions();
    return std::vector<bool>{o.outputGeoJSON, o.outputKML, o.outputGDF, o.outputXYZ};
  };
  EXPECT_EQ(chosen(), (std::vector<bool>{false, false, false, false}));
  // Each box is ticked alone and unticked again before the next, so exactly one flag is true at
  // each check.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(boxes[i]);
    std::vector<bool> expected(4, false);
    expected[static_cast<std::size_t>(i)] = true;
    check(boxes[i], true);
    EXPECT_EQ(chosen(), expected);
    check(boxes[i], false);
  }
  // The command line's defaults for what it does not ask here.
  EXPECT_EQ(window_->runOptions().positionNames, "");
  EXPECT_EQ(window_->runOptions().fieldSpectrumLength, 512);

  // Stored and restored; one of them alone is enough to parse.
  check("cb_outputCSV", false);
  check("cb_outputKML", true);
  check("cb_outputXYZ", true);
  window_.reset();
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  // Restored from the settings written when the previous window was destroyed.
  EXPECT_EQ(chosen(), (std::vector<bool>{false, true, false, true}));
  selectCampaign();
  // Additional outputs alone are enough to enable Parse.
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_parse")->isEnabled());
  // The summary names the checked additional outputs in the boxes' order.
  EXPECT_TRUE(child<QLabel>(*window_, "label_preferences")->text().contains("Additional outputs: KML, Geosoft XYZ"));

  // All four beside the CSV, against the command line.
  check("cb_outputCSV", true);
  check("cb_outputGeoJSON", true);
  check("cb_outputGDF", true);
  fs::create_directories(out_.file("window"));
  fs::create_directories(out_.file("cli"));
  dialogs_.files = {out_.file("window/run.txt")};
  click("btn_parse");
  ASSERT_TRUE(finish());
  const std::string cli = std::string(KLIO_CLI) + " parse \"" + campaign_->folder() + "\" -o \"" +
                          out_.file("cli/run") + "\" --csv --geojson --kml --gdf --xyz -y > \"" + out_.file("cli.txt") +
                          "\" 2>&1";
  ASSERT_EQ(std::system(cli.c_str()), 0) << cli;
  // Seven files are compared, each with a minimum size so that two empty files cannot pass as
  // equal.
  for (const char* extension : {".csv", ".geojson", ".kml", ".dat", ".dfn", ".des", ".xyz"}) {
    SCOPED_TRACE(extension);
    const std::string written = readBytes(out_.file(std::string("window/run") + extension));
    EXPECT_GT(written.size(), 100u);
    EXPECT_EQ(written, readBytes(out_.file(std::string("cli/run") + extension)));
  }
  const std::vector<std::string> memo = memoLines(*window_);
  ASSERT_FALSE(memo.empty());
  // The XYZ export is the last one when all outputs are written.
  EXPECT_EQ(memo.back(), "Exporting to run.xyz done.");
}

TEST_F(MainWindow, SettingsFileThatIsNoRegularFileGivesTheDefaults) {
  // A FIFO in the settings file's place: the window starts (never waits for
  // a writer) with its designed values, says why, and closes without
  // waiting for a reader; the FIFO stays.
  window_.reset();  // saves its settings
  const std::string ini = programData_.store() + "klio_parser.ini";
  // The saved file is removed first, because mkfifo fails on a path that already exists.
  std::filesystem::remove(ini);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  // Only the warning of the window built below is checked.
  dialogs_.warnings.clear();
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  EXPECT_EQ(dialogs_.warnings,
            (std::vector<std::string>{"The settings file " + ini +
                                      " is not a regular file; the default settings are used and nothing is saved to "
                                      "it."}));
  // The designed default has CSV checked.
  EXPECT_TRUE(child<QCheckBox>(*window_, "cb_outputCSV")->isChecked());
  // The state is changed so the closing window has something it would save.
  check("cb_outputCSV", false);
  window_.reset();
  struct stat info {};
  // lstat does not follow links. The path is still a FIFO, so the closing window neither wrote it
  // nor replaced it.
  ASSERT_EQ(::lstat(ini.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The stored template name wins over the stored index, and a missing template falls back to
// Automatic with a note.
TEST_F(MainWindow, TemplateChoiceRestoredByName) {
  fs::create_directories(programData_.store());
  for (const char* name : {"a", "b", "c"}) std::ofstream(programData_.store() + name + ".parser") << "x";
  window_.reset();
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  auto* combo = child<QComboBox>(*window_, "cb_template");
  // Index 1 is b in the sorted list a, b, c.
  combo->setCurrentIndex(1);
  child<QRadioButton>(*window_, "rb_templateCache")->setChecked(true);
  window_.reset();  // saves
  TOrvaneIniFile file(programData_.store() + "klio_parser.ini");
  EXPECT_EQ(file.readString("form_main", "cb_template.itemIndex", ""), "1");
  EXPECT_EQ(file.readString("form_main", "cb_template.text", ""), "b");

  // A template that sorts before it does not change the choice.
  std::ofstream(programData_.store() + "0-new.parser") << "x";
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  combo = child<QComboBox>(*window_, "cb_template");
  EXPECT_EQ(combo->currentText(), "b");
  EXPECT_TRUE(child<QRadioButton>(*window_, "rb_templateCache")->isChecked());
  // The note about a missing template is absent while the stored name is found.
  EXPECT_FALSE(child<QLabel>(*window_, "label_preferences")->text().contains("no longer exists"));
  window_.reset();

  // A template that is gone: Automatic, and the summary says why.
  fs::remove(programData_.store() + "b.parser");
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  // b is gone, so no entry is selected and the mode falls back to Automatic.
  EXPECT_EQ(child<QComboBox>(*window_, "cb_template")->currentIndex(), -1);
  EXPECT_TRUE(child<QRadioButton>(*window_, "rb_templateAuto")->isChecked());
  EXPECT_TRUE(child<QLabel>(*window_, "label_preferences")
                  ->text()
                  .endsWith("Template b no longer exists: Automatic is chosen."))
      << child<QLabel>(*window_, "label_preferences")->text().toStdString();
  selectCampaign();
  // Automatic is a valid choice, so Parse is enabled once a folder is selected.
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_parse")->isEnabled());
  // Choosing a template again ends the note.
  child<QComboBox>(*window_, "cb_template")->setCurrentIndex(0);
  // Any explicit template choice removes the note from the summary.
  EXPECT_FALSE(child<QLabel>(*window_, "label_preferences")->text().contains("no longer exists"));
}

TEST_F(MainWindow, ParseIsNeverGreyedOutWithoutAReason) {
  auto* parse = child<QPushButton>(*window_, "btn_parse");
  auto* hint = child<QLabel>(*window_, "label_parseHint");
  // Returns the hint's text only while it is visible, so a hidden label with stale text reads as
  // hidden.
  const auto shown = [&] { return hint->isVisible() ? hint->text().toStdString() : std::string("(hidden)"); };
  EXPECT_FALSE(parse->isEnabled());
  // Parse is disabled and the hint gives the first missing step.
  EXPECT_EQ(shown(), "Select a folder with JSON files to parse.");
  selectCampaign();
  EXPECT_TRUE(parse->isEnabled());
  EXPECT_EQ(shown(), "(hidden)");
  check("cb_outputCSV", false);
  // With no output checked, the hint switches to the output reason.
  EXPECT_EQ(shown(), "Check an output format to parse.");
  check("cb_outputLVJ", true);
  child<QRadioButton>(*window_, "rb_templateCache")->setChecked(true);
  EXPECT_FALSE(parse->isEnabled());
  // In cached-template mode with no template chosen, the hint asks for a template or Automatic.
  EXPECT_EQ(shown(), "Choose a template, or Automatic, to parse.");
  // On the Options page Parse and its hint are both hidden.
  click("btn_preferences");  // other pages have no Parse and no hint
  EXPECT_EQ(shown(), "(hidden)");
}

TEST_F(MainWindow, LongFolderElidedInTheMiddleAndTheFileCount) {
  // Two 60-character segments make the path too wide for the label.
  const std::string longFolder = out_.file(std::string(60, 'a') + "/" + std::string(60, 'b') + "/survey.2023");
  fs::create_directories(longFolder);
  for (const char* name : {"one.json", "two.json"}) testing::writeSampleFile(longFolder + "/" + name);
  selectCampaign(longFolder);
  auto* label = child<QLabel>(*window_, "label_selectedFolder");
  const QString shown = label->text();
  // The tooltip always holds the whole path.
  EXPECT_EQ(label->toolTip().toStdString(), longFolder);
  EXPECT_LT(shown.size(), static_cast<qsizetype>(longFolder.size()));
  // The ellipsis sits in the middle: the start of the path and its last segment both remain.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();  // the ellipsis
  EXPECT_TRUE(shown.startsWith(QString::fromStdString(longFolder.substr(0, 5)))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("survey.2023")) << shown.toStdString();
  // The elided text fits the label's content width.
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  EXPECT_EQ(child<QLabel>(*window_, "label_fileCount")->text(), "2 JSON files found.");

  // A short one stays whole.
  selectCampaign();
  // A path that fits is shown whole, and the count follows the new selection.
  EXPECT_EQ(label->text().toStdString(), campaign_->folder());
  EXPECT_EQ(child<QLabel>(*window_, "label_fileCount")->text(), "3 JSON files found.");
}

// Each file dialog opens in the input folder, except Export, which opens where Import found its
// file.
TEST_F(MainWindow, DialogsStartInTheInputFolder) {
  selectCampaign();
  // The parse's save dialog.
  dialogs_.files = {""};
  click("btn_parse");
  EXPECT_EQ(dialogs_.startedIn.back(), campaign_->folder());
  // New and Import of the Templates page, then Export where Import took its file.
  click("btn_manageTemplates");
  // An empty answer cancels the new template's file dialog, so no editor opens.
  dialogs_.files = {""};
  click("btn_newTemplate");
  EXPECT_EQ(dialogs_.startedIn.back(), campaign_->folder());
  const std::string elsewhere = out_.file("t.parser");
  std::ofstream(elsewhere) << "Description=x\r\n";
  // Import uses a multi-file picker, answered here with a list of one file outside the input
  // folder.
  dialogs_.fileLists = {{elsewhere}};
  click("btn_importTemplate");
  EXPECT_EQ(dialogs_.startedIn.back(), campaign_->folder());
  dialogs_.files = {""};
  click("btn_exportTemplate");
  // Export starts in the folder of the file Import just took.
  EXPECT_EQ(dialogs_.startedIn.back(), out_.path().string());
  // No dialog is opened without a starting folder.
  for (const std::string& start : dialogs_.startedIn) EXPECT_FALSE(start.empty());
}

TEST_F(MainWindow, UnreadableTemplateAtTheStartOfAParse) {
  fs::create_directories(programData_.store());
  // sensorMeasures is a number here, where the readable templates give an array, so the template
  // cannot be read.
  std::ofstream(programData_.store() + "broken.parser", std::ios::binary)
      << "Description=x\r\nSynchronizer=SPECTRO_2878\r\nGPS={\"sensorMeasures\":5}\r\n";
  window_.reset();
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  selectCampaign();
  // The broken template is the only entry, at index 0.
  child<QComboBox>(*window_, "cb_template")->setCurrentIndex(0);
  child<QRadioButton>(*window_, "rb_templateCache")->setChecked(true);
  dialogs_.files = {out_.file("run.csv")};
  click("btn_parse");
  // Exactly one error dialog is shown when the parse starts with this template.
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(window_->page(), MainPage::Progress);
  // The memo repeats the dialog's text and then the abort.
  EXPECT_EQ(memoLines(*window_), (std::vector<std::string>{dialogs_.errors.front(), "Parsing aborted."}));
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_close")->isVisible());
  // After this abort Close is enabled, unlike the aborted start with no template.
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_close")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_back")->isEnabled());
  // No output file is written.
  EXPECT_FALSE(fs::exists(out_.file("run.csv")));
}

TEST_F(MainWindow, DetailsPanelShowsTheSelectedTemplate) {
  fs::create_directories(programData_.store());
  const std::string good =
      "Description=spectra\r\nSynchronizer=SPECTRO_2878\r\n"
      R"x(GPS={"classID":"GPS","eID":"^GPS_[0-9]{4}$","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Latitude","measureDescriptor":"latitude in degrees north of the equator, WGS84, as the receiver gives it","measureUnit":"deg","measureUnitEx":"degree(deg)"}]})x"
      "\r\n";
  // a and c are readable, b is not. The list shows them as a, b, c.
  for (const char* name : {"a", "c"}) std::ofstream(programData_.store() + name + ".parser", std::ios::binary) << good;
  std::ofstream(programData_.store() + "b.parser", std::ios::binary)
      << "Description=x\r\nGPS={\"sensorMeasures\":5}\r\n";
  window_.reset();
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  // The Templates page opens with the first row, a, selected and shown.
  click("btn_manageTemplates");
  auto* list = child<QListWidget>(*window_, "lb_templates");
  auto* title = child<QLabel>(*window_, "label_templateTitle");
  auto* tree = child<QTreeWidget>(*window_, "tv_templateDetails");
  // The leaves' whole texts: as tooltips, and the column wide enough for them.
  tree->expandAll();
  // Sensor, then its first measure, then that measure's first leaf, the description.
  QTreeWidgetItem* description = tree->topLevelItem(0)->child(0)->child(0);
  EXPECT_TRUE(description->text(0).startsWith("Description: latitude"));
  EXPECT_EQ(description->toolTip(0), description->text(0));
  // Pending events are processed so the column resize is applied before its width is measured.
  QApplication::processEvents();
  EXPECT_GE(tree->columnWidth(0), tree->fontMetrics().horizontalAdvance(description->text(0)));

  // An unreadable template: its own name, its reason, no other template's tree.
  list->setCurrentRow(1);
  // Selecting b shows one error dialog.
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(title->text(), "b");
  EXPECT_TRUE(child<QLabel>(*window_, "label_templateDesc")->text().startsWith("This template cannot be read: "));
  // The tree is cleared, so a's details do not stay under b's title.
  EXPECT_EQ(tree->topLevelItemCount(), 0);

  // A failed import: one message about the file, nothing about b.
  dialogs_.errors.clear();
  const std::string missing = out_.file("gone.parser");
  dialogs_.fileLists = {{missing}};
  click("btn_importTemplate");
  // One message naming the missing file. The selection and the shown template stay on b.
  EXPECT_EQ(dialogs_.errors,
            (std::vector<std::string>{"Failed to import the template!\n" + missing + ": the file does not exist."}));
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(title->text(), "b");

  // A delete: the template that takes its place is shown.
  dialogs_.confirmations = {true};
  click("btn_deleteTemplate");
  EXPECT_EQ(list->currentItem()->text(), "c");
  EXPECT_EQ(title->text(), "c");
  EXPECT_EQ(tree->topLevelItemCount(), 1);
}

TEST_F(MainWindow, TemplatesPage) {
  fs::create_directories(programData_.store());
  const std::string text =
      "Description=spectra\r\nSynchronizer=SPECTRO_2878\r\n"
      R"x(GPS={"classID":"GPS","eID":"^GPS_[0-9]{4}$","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Latitude","measureDescriptor":"lat","measureUnit":"deg","measureUnitEx":"degree(deg)"}]})x"
      "\r\n";
  for (const char* name : {"a", "b"}) std::ofstream(programData_.store() + name + ".parser", std::ios::binary) << text;
  // The new window is built before the assignment destroys the SetUp window, so it lists the two
  // templates.
  window_ = std::make_unique<Tform_main>(MainThreadDispatcher::instance(), &dialogs_);
  window_->show();
  ASSERT_EQ(child<QComboBox>(*window_, "cb_template")->count(), 2);
  click("btn_manageTemplates");
  EXPECT_EQ(window_->page(), MainPage::Templates);
  auto* list = child<QListWidget>(*window_, "lb_templates");
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(child<QWidget>(*window_, "panel_templateDetails")->isVisible());
  EXPECT_EQ(child<QLabel>(*window_, "label_templateTitle")->text(), "a");
  auto* tree = child<QTreeWidget>(*window_, "tv_templateDetails");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "GPS (GPS_0000)");
  // The unit leaf shows measureUnitEx, not measureUnit.
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->child(1)->text(0), "Unit: degree(deg)");
  EXPECT_TRUE(child<QPushButton>(*window_, "btn_deleteTemplate")->isEnabled());

  list->setCurrentRow(1);
  click("btn_back");
  EXPECT_EQ(child<QComboBox>(*window_, "cb_template")->currentText(), "b");
  // Selecting a template on the page and going back also switches the main page to cached-template
  // mode.
  EXPECT_TRUE(child<QRadioButton>(*window_, "rb_templateCache")->isChecked());

  // Delete from the page: the list and the drop-down list follow.
  click("btn_manageTemplates");
  dialogs_.confirmations = {true};
  // b, still the current row, is deleted after the scripted confirmation.
  click("btn_deleteTemplate");
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentRow(), 0);
  // The deleted template was the chosen one, so the drop-down list has no selection afterwards.
  EXPECT_EQ(child<QComboBox>(*window_, "cb_template")->currentIndex(), -1);
}

TEST_F(MainWindow, TemplateEditorReadsASampleFile) {
  const std::string sample = out_.file("sample.json");
  testing::writeSampleFile(sample);
  // Built as a child of the window with the same scripted dialogs. It is used here without its
  // modal loop.
  Tform_template editor(MainThreadDispatcher::instance(), dialogs_, window_.get());
  editor.prepareCreateMode(sample);
  editor.show();
  // The sample is read in the background. The tree is only checked once the model has nodes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.model().nodes().empty(); }, 30000));
  auto* tree = child<QTreeWidget>(editor, "tv_template");
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "GPS_0815");
  // The second sensor's first quantity starts ticked.
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->checkState(0), Qt::Checked);
  auto* sync = child<QComboBox>(editor, "cb_syncQuantity");
  EXPECT_EQ(sync->currentText(), "SPECTRO_2878.Spectrum");
  // The whole text shows, and is the tooltip of the box and of its entry.
  QApplication::processEvents();
  // After layout the box is at least as wide as it needs to show its whole text.
  EXPECT_GE(sync->width(), sync->sizeHint().width());
  EXPECT_EQ(sync->toolTip(), sync->currentText());
  EXPECT_EQ(sync->itemData(0, Qt::ToolTipRole).toString(), sync->itemText(0));
  EXPECT_FALSE(child<QWidget>(editor, "panel_importFromFile")->isVisible());
  EXPECT_TRUE(child<QPlainTextEdit>(editor, "memo_info")->toPlainText().contains("\"classID\": \"GPS\""));

  // Unticking both GPS quantities in the tree unticks the sensor.
  tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
  tree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
  tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // Ticking the sensor again ticks its children.
  EXPECT_EQ(tree->topLevelItem(0)->child(1)->checkState(0), Qt::Checked);

  // Esc asks about the changes; Cancel keeps the window open.
  dialogs_.yesNoCancel = {WindowDialogs::Answer::Cancel};
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(dialogs_.questions.back(), "Save changes made to the template?");
  // Save through the button: name asked, file written, the window ends with OK.
  dialogs_.texts = {{"from sample", "made in the editor"}};
  QTest::mouseClick(child<QPushButton>(editor, "btn_save"), Qt::LeftButton);
  // Saving closes the editor with Accepted.
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_EQ(editor.lastFileWritten(), "from sample");
  EXPECT_TRUE(fs::exists(programData_.store() + "from sample.parser"));
}

// Creates a template through the Templates page, where the editor runs modally.
TEST_F(MainWindow, NewTemplateThroughTheModalEditor) {
  const std::string sample = out_.file("sample.json");
  testing::writeSampleFile(sample);
  click("btn_manageTemplates");
  dialogs_.files = {sample};
  dialogs_.texts = {{"gps and spectra", "from the window"}};
  // Inside the editor's modal loop: once the sample is read, press Save.
  bool saved = false;
  // The click below blocks in the editor's modal loop. This zero-delay timer fires inside that
  // loop, finds the editor, waits for the sample to be read and presses Save. A failed ASSERT
  // inside it only leaves the lambda.
  QTimer::singleShot(0, [&] {
    auto* editor = window_->findChild<Tform_template*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->model().nodes().empty(); }, 30000));
    QTest::mouseClick(editor->findChild<QPushButton*>("btn_save"), Qt::LeftButton);
    saved = true;
  });
  click("btn_newTemplate");  // returns when the editor has closed
  // Shows that the timer's lambda ran to its end.
  EXPECT_TRUE(saved);
  // The first dialog was the JSON file picker.
  EXPECT_EQ(dialogs_.log.front(), "open: Select an kLIO JSON file to create a template from [kLIO JSON files|*.json]");
  auto* list = child<QListWidget>(*window_, "lb_templates");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentItem()->text(), "gps and spectra");
  EXPECT_EQ(child<QLabel>(*window_, "label_templateDesc")->text(), "from the window");
  // The new template is listed and shown on the page, but not chosen in the main drop-down list.
  EXPECT_EQ(child<QComboBox>(*window_, "cb_template")->currentIndex(), -1);
  // The editor is deleted once it has closed.
  EXPECT_EQ(window_->findChild<Tform_template*>(), nullptr);  // freed after its use

  // A sample without spectra: the error, the editor ends with Cancel, nothing new.
  const std::string gps = out_.file("gps.json");
  testing::writeGpsOnlyFile(gps);
  dialogs_.files = {gps};
  click("btn_newTemplate");
  // A GPS-only sample is refused with an error, and the editor ends with Cancel.
  EXPECT_EQ(dialogs_.errors.back(),
            "The file you loaded does not contain spectra, and cannot be used to create a template.");
  // No template is added.
  EXPECT_EQ(list->count(), 1);
}

}  // namespace
}  // namespace klio

namespace klio {
namespace {

TEST(QtDialogFilters, PipeFiltersBecomeQtFilters) {
  // "description|pattern" becomes "description (pattern)". An empty filter stays empty.
  EXPECT_EQ(QtDialogs::qtFilter("CSV files|*.csv"), "CSV files (*.csv)");
  EXPECT_EQ(QtDialogs::qtFilter("Parser template files|*.parser"), "Parser template files (*.parser)");
  EXPECT_EQ(QtDialogs::qtFilter(""), "");
}

}  // namespace
}  // namespace klio
