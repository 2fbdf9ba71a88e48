// The parse run with a scripted view: its questions, memo lines, labels and
// the chaining of the stages on the driver's state changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/ParseRunView.h"
#include "pipeline/ProgressPageText.h"
#include "pipeline/RunNotice.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/Paths.h"
#include "platform/QueueDispatcher.h"
#include "support/ProgramDataFolder.h"
#include "support/ScratchFolder.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateStore.h"

using namespace klio;

namespace {

// The system record that opens each campaign file this fixture writes; none of the expectations
// below depend on its field values.
const char* const kSystem =
    R"J([{"Hostname":"logger-01","OrvaneID":"0042","objectVersion":"1.0","CarrierVersion":"2.1","PSUVersion":"1.3"}])J";
// A single spectrometer whose one array measure is "Spectrum" in "cnts"; the CSV header "Spectrum
// (cnts)" expected below matches that label and unit.
const char* const kSpectrometer =
    R"J([{"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureDescriptor":"","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)","measureAccuracy":1}]}])J";
// Identical to kSpectrometer except for its eID, so a file holding both declares two
// spectrometers, which is the multi-sensor case in AbortTexts.
const char* const kSecondSpectrometer =
    R"J([{"classID":"Spectrometer","eID":"SPECTRO_3001","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureDescriptor":"","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)","measureAccuracy":1}]}])J";
// The depth sensor in metres; its label and unit match the "Depth (m)" CSV column expected below.
const char* const kDepthCounter =
    R"J([{"classID":"DepthCounter","eID":"DEPTH_0417","objectVersion":"1.2","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Depth","measureDescriptor":"","measureType":"number","measureUnit":"m","measureUnitEx":"meter(m)","measureAccuracy":0.01}]}])J";
// Five records one second apart (vT steps of 1000): depth, spectrum, depth, spectrum, depth. That
// gives three depth values and two 4-channel spectra, hence "5 measurements" with the full
// template and "3 measurements" once the spectrum is left out. The block already ends in a
// newline, so write() adds none.
const char* const kMeasurements =
    "[{\"eID\":\"DEPTH_0417\",\"vT\":1577865600000,\"v\":{\"Depth\":1.0}}]\n"
    "[{\"eID\":\"SPECTRO_2878\",\"vT\":1577865601000,\"v\":{\"Spectrum\":[1,2,3,4]}}]\n"
    "[{\"eID\":\"DEPTH_0417\",\"vT\":1577865602000,\"v\":{\"Depth\":2.0}}]\n"
    "[{\"eID\":\"SPECTRO_2878\",\"vT\":1577865603000,\"v\":{\"Spectrum\":[5,6,7,8]}}]\n"
    "[{\"eID\":\"DEPTH_0417\",\"vT\":1577865604000,\"v\":{\"Depth\":3.0}}]\n";
// A lone depth record; together with kDepthCounter and no spectrometer it is the file for which
// the automatic template fails.
const char* const kDepthOnly = "[{\"eID\":\"DEPTH_0417\",\"vT\":1577865600000,\"v\":{\"Depth\":1.0}}]\n";

// What the view was told, and its scripted answers.
class ScriptedView : public ParseRunView {
 public:
  // Memo lines in the order added; clearMemo empties it, so it holds only what came after the last
  // clear.
  std::vector<std::string> memo;
  std::vector<std::string> labels;
  // Every value given to setProgressPercent, so a test can check that the last one is 100.
  std::vector<int> percents;
  // Labels and percentages in the order they came ("label ..." and numbers).
  std::vector<std::string> labelsAndPercents;
  // Every overwrite question asked, whatever the scripted answer was.
  std::vector<std::string> questions;
  // Messages shown through showError; in the broken-template case below they appear here while the
  // memo stays empty.
  std::vector<std::string> errors;
  // Both stay empty when no save dialog was opened, which is how the import-only test shows that
  // none was.
  std::string dialogTitle, dialogFilter;
  // Counts calls, so a run that ends before any stage can be told apart from one that reached the
  // Progress page.
  int progressPagesShown = 0;

  // When set, askExportFileName returns false and leaves the caller's file name as it was.
  bool cancelDialog = false;
  // The name the dialog hands back. The tests expect each output to take its folder and stem, e.g.
  // out.txt gives out.lvj and out.csv.
  std::string chosenFile;
  std::deque<bool> answers;  // to the confirmations, in order

  // Each typed notice in arrival order, recorded before the base class renders it, so the typed
  // sequence can be compared with what the page shows.
  std::vector<RunNotice> notices;

  void notify(const RunNotice& notice) override {
    notices.push_back(notice);
    ParseRunView::notify(notice);  // the Progress page's rendering
  }
  void clearMemo() override { memo.clear(); }
  void addMemoLine(const std::string& line) override { memo.push_back(line); }
  void setProgressLabel(const std::string& text) override {
    labels.push_back(text);
    labelsAndPercents.push_back("label " + text);
  }
  void setProgressPercent(int percent) override {
    percents.push_back(percent);
    labelsAndPercents.push_back(std::to_string(percent));
  }
  // Title and filter are recorded before the cancel check, so a test can see which dialog was
  // chosen even when it was cancelled.
  bool askExportFileName(const std::string& title, const std::string& filter, std::string& filename) override {
    dialogTitle = title;
    dialogFilter = filter;
    if (cancelDialog) return false;
    filename = chosenFile;
    return true;
  }
  bool confirm(const std::string& question) override {
    questions.push_back(question);
    // With the scripted answers used up, every further question is answered "no", so a test that
    // scripts nothing declines every overwrite.
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void showError(const std::string& message) override { errors.push_back(message); }
  // Only counted; the tests check whether the page was reached at all.
  void showProgressPage() override { ++progressPagesShown; }
};

// The driver, the view and the dispatcher are shared by the run under test and by helpers such as
// storeTemplate, all on the test's thread.
class ParseRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setDispatcher(&dispatcher);
    // The default dialog answer points into the scratch folder, so each run's outputs land there
    // and are removed with it.
    view.chosenFile = path("out.txt");
  }

  // Every name resolves inside the scratch folder, and the same name always gives the same path.
  std::string path(const std::string& name) const { return scratch_.file(name); }
  std::string write(const std::string& name, const std::vector<const char*>& lines) {
    std::ofstream out(path(name), std::ios::binary);
    // Lines already ending in '\n', such as the multi-line measurement blocks, get no second
    // newline, so no empty line enters the campaign file.
    for (const char* l : lines) out << l << (l[std::char_traits<char>::length(l) - 1] == '\n' ? "" : "\n");
    return path(name);
  }
  // a.json is rewritten on each call with the same content, so calling this both in storeTemplate
  // and in a test leaves one identical file.
  std::string campaignFile() { return write("a.json", {kSystem, kSpectrometer, kDepthCounter, kMeasurements}); }
  // Binary mode keeps "\r\n" line ends byte for byte, which the CSV and LVJ expectations depend
  // on.
  static std::string readBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Parse pressed, then the main thread pumps until the run has finished.
  void parseAndWait(TParseRun& run) {
    // parse may open the dialog and ask its questions synchronously before any stage starts, so
    // the scripted answers must be set first.
    run.parse();
    // At most 200 waits of 50 ms, about ten seconds, before giving up; the expectations that
    // follow then fail instead of hanging.
    for (int i = 0; i < 200 && driver.parseState() != TParseState::psIdle; ++i)
      dispatcher.waitAndProcess(std::chrono::milliseconds(50));
    // Notices posted just as the driver went idle are delivered here, before the test inspects the
    // view.
    dispatcher.processPending();
  }

  // A template store entry made from the campaign's automatic template.
  void storeTemplate(const std::string& name, const std::string& synchronizer, bool withSpectrometer) {
    // A separate driver, so storing a template leaves the fixture's driver and its project
    // untouched. With waitForThreads, importFiles returns with the import finished, so
    // createDefaultTemplate sees the campaign's sensors.
    TKLIOParser probe;
    probe.setDispatcher(&dispatcher);
    probe.setWaitForThreads(true);
    probe.addFile(campaignFile());
    probe.importFiles();
    auto t = probe.createDefaultTemplate();
    t->setSynchronizer(synchronizer);
    if (!withSpectrometer) {
      // This relies on the spectrum coming first in the default template; what is left holds only
      // depth, as the 3-measurement expectations show.
      t->quantities().erase(t->quantities().begin());  // the spectrum
      t->sensors().erase(t->sensors().begin());
    }
    // Written into the store under the given name, where the tests find it again through
    // TemplateStore().fileOf(name).
    t->writeToFile(TemplateStore().fileOf(name), false);
  }

  // Made first and gone last: the driver's stage may still use the files.
  klio::testing::ProgramDataFolder programData_;
  klio::testing::ScratchFolder scratch_;
  // Declared before the driver, so the driver is destroyed first and never outlives the queue it
  // was given.
  QueueDispatcher dispatcher;
  TKLIOParser driver;
  ScriptedView view;
};

}  // namespace

// Drives the full chain of template, import, synchronization, LVJ and CSV with the automatic
// template and no questions, since no output file exists yet.
TEST_F(ParseRunTest, AutomaticTemplateRunsAllStagesLvjBeforeCsv) {
  driver.addFile(campaignFile());
  TParseRun run(driver, view, dispatcher);
  run.options.outputLVJ = true;
  run.options.outputCSV = true;
  parseAndWait(run);

  // Several outputs share one "Basic file name" dialog with no filter; a run with only a CSV
  // output gets "Save CSV file" instead (see OverwriteDeclinedForOneOutput).
  EXPECT_EQ(view.dialogTitle, "Basic file name");
  EXPECT_EQ(view.dialogFilter, "");
  EXPECT_EQ(view.progressPagesShown, 1);
  EXPECT_EQ(view.memo, (std::vector<std::string>{
                           "Determining default configuration.",
                           "5 measurements imported from file a.json.",
                           "Importing done.",
                           "Synchronizing done.",
                           "Exporting to out.lvj done.",
                           "Exporting to out.csv done.",
                       }));
  const std::vector<std::string> stageLabels = {"Importing 1 file(s)...", "Synchronizing...", "Exporting to out.lvj...",
                                                "Exporting to out.csv..."};
  std::vector<std::string> shown;
  // Empty labels come between and after stages and are left out here; the last label is checked on
  // its own to show it is cleared at the end.
  for (const std::string& l : view.labels)
    if (!l.empty()) shown.push_back(l);
  EXPECT_EQ(shown, stageLabels);
  EXPECT_EQ(view.labels.back(), "");
  ASSERT_FALSE(view.percents.empty());
  EXPECT_EQ(view.percents.back(), 100);
  // Each stage's bar starts at 0, not at the 100 of the stage before.
  for (std::size_t i = 0; i < view.labelsAndPercents.size(); ++i) {
    const std::string& e = view.labelsAndPercents[i];
    // Entries that do not start with "label " are percentages, and "label " alone is the clearing
    // label, which needs no 0 after it.
    if (e.rfind("label ", 0) != 0 || e == "label ") continue;
    ASSERT_LT(i + 1, view.labelsAndPercents.size()) << e;
    EXPECT_EQ(view.labelsAndPercents[i + 1], "0") << e;
  }
  // A finished run leaves no export pending, and both Back and Close are available again.
  EXPECT_TRUE(run.exportFiles().empty());
  EXPECT_TRUE(run.backEnabled());
  EXPECT_TRUE(run.closeEnabled());
  EXPECT_EQ(run.result().errorsReported, 0);
  EXPECT_EQ(run.result().outputsDeclined, 0);
  EXPECT_FALSE(run.result().aborted);

  // Both files are written; the CSV has the defaults of the window: comma,
  // original length, rounded channels; depth synchronized onto the spectra.
  EXPECT_EQ(readBytes(path("out.csv")),
            "Timestamp,Spectrum (cnts),Depth (m)\r\n"
            "43831.33334491,1;2;3;4,1.50,\r\n"
            "43831.33336806,5;6;7;8,2.50,\r\n");
  // In the CSV above, 1.50 and 2.50 lie halfway between the depths recorded one second before and
  // one second after each spectrum (1.0 and 2.0, then 2.0 and 3.0). For the LVJ only its opening
  // brace and CRLF are checked.
  EXPECT_EQ(readBytes(path("out.lvj")).substr(0, 3), "{\r\n");
}

// A failing output does not stop the outputs after it; the failure counts as one reported error.
TEST_F(ParseRunTest, AllThreeOutputsRunInTheOrderLvjLvbCsv) {
  // The campaign carries no calibration: the LVB export reports it and the
  // run goes on with the CSV export.
  driver.addFile(campaignFile());
  TParseRun run(driver, view, dispatcher);
  run.options.outputLVJ = true;
  run.options.outputLVB = true;
  run.options.outputCSV = true;
  parseAndWait(run);
  // The failed LVB export still ends with "Exporting to out.lvb done.", just after its error line,
  // as ProgressPageText renders a failed export.
  EXPECT_EQ(view.memo, (std::vector<std::string>{
                           "Determining default configuration.",
                           "5 measurements imported from file a.json.",
                           "Importing done.",
                           "Synchronizing done.",
                           "Exporting to out.lvj done.",
                           "Error: No OCF data found, unable to export to LVB.",
                           "Exporting to out.lvb done.",
                           "Exporting to out.csv done.",
                       }));
  EXPECT_EQ(run.result().errorsReported, 1);
  EXPECT_TRUE(std::filesystem::exists(path("out.lvj")));
  // The failed LVB export leaves no file behind, while the outputs on either side are written.
  EXPECT_FALSE(std::filesystem::exists(path("out.lvb")));
  EXPECT_TRUE(std::filesystem::exists(path("out.csv")));
}

TEST_F(ParseRunTest, FieldOutputsFollowTheOthersInOrder) {
  // The campaign has no GPS: the track formats hold no feature, the column
  // formats every row. An ASEG-GDF2 output counts as existing when its
  // definition file does.
  driver.addFile(campaignFile());
  // Only the definition file exists, not out.dat; the single question expected below is therefore
  // about out.dat.
  write("out.dfn", {"older"});
  TParseRun run(driver, view, dispatcher);
  run.options.outputCSV = true;
  run.options.outputGeoJSON = true;
  run.options.outputKML = true;
  run.options.outputGDF = true;
  run.options.outputXYZ = true;
  // Zero keeps each spectrum at its own 4 channels, which is the "4I3" checked in the definition
  // file.
  run.options.fieldSpectrumLength = 0;
  // Yes to the only question, out.dat, so all five outputs are written.
  view.answers = {true};
  parseAndWait(run);
  EXPECT_EQ(view.dialogTitle, "Basic file name");
  EXPECT_EQ(view.questions,
            std::vector<std::string>{"The file out.dat already exists! Do you want to overwrite this file?"});
  EXPECT_EQ(view.memo, (std::vector<std::string>{
                           "Determining default configuration.",
                           "5 measurements imported from file a.json.",
                           "Importing done.",
                           "Synchronizing done.",
                           "Exporting to out.csv done.",
                           "Exporting to out.geojson done.",
                           "Exporting to out.kml done.",
                           "Exporting to out.dat done.",
                           "Exporting to out.xyz done.",
                       }));
  EXPECT_EQ(run.result().errorsReported, 0);
  // With no GPS in the campaign, the feature list is empty but the collection is still well
  // formed.
  EXPECT_EQ(readBytes(path("out.geojson")), "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
  EXPECT_NE(readBytes(path("out.dfn")).find(";Spectrum:4I3:"), std::string::npos) << readBytes(path("out.dfn"));
  EXPECT_TRUE(std::filesystem::exists(path("out.des")));
  EXPECT_NE(readBytes(path("out.xyz")).find("Line 1\r\n1 2020/01/01 "), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path("out.kml")));
}

TEST_F(ParseRunTest, OverwriteDeclinedForOneOutput) {
  driver.addFile(campaignFile());
  // An existing CSV with known content, so a declined overwrite can be shown to leave it byte for
  // byte.
  write("out.csv", {"keep me"});
  TParseRun run(driver, view, dispatcher);
  run.options.outputLVJ = true;
  run.options.outputCSV = true;
  view.answers = {false};
  parseAndWait(run);
  EXPECT_EQ(view.questions,
            std::vector<std::string>{"The file out.csv already exists! Do you want to overwrite this file?"});
  // The CSV export never ran, so the LVJ line is the last one in the memo.
  EXPECT_EQ(view.memo.back(), "Exporting to out.lvj done.");
  EXPECT_TRUE(std::filesystem::exists(path("out.lvj")));
  EXPECT_EQ(readBytes(path("out.csv")), "keep me\n");
  EXPECT_TRUE(run.closeEnabled());
  EXPECT_EQ(run.result().outputsDeclined, 1);
  EXPECT_EQ(run.result().errorsReported, 0);
  EXPECT_FALSE(run.result().aborted);

  // Every output declined, or the dialog cancelled: no run at all.
  for (bool cancel : {false, true}) {
    // A fresh view asks for the default outputs only, a single CSV, so the dialog is the CSV one;
    // its chosen file still holds "keep me" from above.
    ScriptedView quiet;
    quiet.chosenFile = path("out.csv");
    quiet.cancelDialog = cancel;
    TParseRun again(driver, quiet, dispatcher);
    again.parse();
    EXPECT_EQ(quiet.dialogTitle, "Save CSV file");
    EXPECT_EQ(quiet.dialogFilter, "CSV files|*.csv");
    // A cancelled dialog ends the run before any question; otherwise one question is asked and,
    // with no scripted answer, declined.
    EXPECT_EQ(quiet.questions.size(), cancel ? 0u : 1u);
    EXPECT_EQ(quiet.progressPagesShown, 0);
    EXPECT_TRUE(quiet.memo.empty());
    EXPECT_TRUE(again.exportFiles().empty());
    EXPECT_EQ(driver.parseState(), TParseState::psIdle);
    // With nothing left to write, the run counts as aborted without the progress page or a memo
    // line.
    EXPECT_TRUE(again.result().aborted);
    EXPECT_EQ(again.result().outputsDeclined, cancel ? 0 : 1);
  }
}

TEST_F(ParseRunTest, AbortTexts) {
  struct Case {
    std::vector<const char*> lines;
    bool automatic;
    const char* templateFile;
    std::vector<std::string> memo;
  };
  // The first case has two spectrometers, the second has none, and the third names a template file
  // that does not exist.
  const Case cases[] = {
      {{kSystem, kSpectrometer, kSecondSpectrometer, kDepthCounter, kMeasurements},
       true,
       "",
       {"Determining default configuration.",
        "Multi sensor system detected, unable to automatically create a template.",
        "Please select a template from the list.", "Parsing aborted."}},
      {{kSystem, kDepthCounter, kDepthOnly},
       true,
       "",
       {"Determining default configuration.", "Failed to automatically create a template.",
        "Please select a template from the list.", "Parsing aborted."}},
      {{kSystem, kSpectrometer, kDepthCounter, kMeasurements},
       false,
       "no such template.parser",
       {"Invalid template.", "Parsing aborted."}},
  };
  for (const Case& c : cases) {
    TKLIOParser d;
    d.setDispatcher(&dispatcher);
    d.addFile(write("abort.json", c.lines));
    ScriptedView v;
    v.chosenFile = path("aborted.csv");
    TParseRun run(d, v, dispatcher);
    run.options.automaticTemplate = c.automatic;
    run.options.templateFile = c.templateFile;
    run.parse();
    // No waiting loop: each case aborts within parse, so pending notices are all there is to
    // deliver.
    dispatcher.processPending();
    EXPECT_EQ(v.memo, c.memo);
    EXPECT_EQ(d.parseState(), TParseState::psIdle);
    EXPECT_TRUE(d.lumvarProject().measurements().empty());
    EXPECT_TRUE(run.backEnabled());
    EXPECT_FALSE(run.closeEnabled());  // the export list keeps its file
    // The abort happens before any export, so the chosen CSV never appears.
    EXPECT_FALSE(std::filesystem::exists(path("aborted.csv")));
    EXPECT_TRUE(run.result().aborted);
  }
}

// An interrupted run: the reader is asked to end before its end notice is
// delivered, so its file gets no count, no later stage starts, and the memo
// ends with "Parsing aborted.". An older output stays as it was.
TEST_F(ParseRunTest, AbortEndsTheRunningStageAndStartsNoOther) {
  driver.addFile(campaignFile());
  // The older content lets the test show that an interrupted run writes nothing over it, even
  // after a "yes" to overwriting.
  std::ofstream(path("out.csv"), std::ios::binary) << "older";
  view.answers = {true};  // overwrite out.csv
  TParseRun run(driver, view, dispatcher);
  // Called with nothing running, it neither writes to the memo nor marks the run aborted for the
  // parse that follows.
  run.abort();  // nothing runs yet: nothing happens
  EXPECT_TRUE(view.memo.empty());
  run.parse();
  // The import must still be running for the second abort to interrupt a stage rather than come
  // after the run.
  ASSERT_EQ(driver.parseState(), TParseState::psImporting);
  run.abort();
  for (int i = 0; i < 200 && driver.parseState() != TParseState::psIdle; ++i)
    dispatcher.waitAndProcess(std::chrono::milliseconds(50));
  dispatcher.processPending();
  // Neither a file count nor "Importing done." appears: the interrupted import's notices render as
  // nothing, and only the abort text follows.
  EXPECT_EQ(view.memo, (std::vector<std::string>{"Determining default configuration.", "Parsing aborted."}));
  EXPECT_EQ(driver.parseState(), TParseState::psIdle);
  EXPECT_TRUE(run.result().aborted);
  // The pending exports are dropped with the abort, so the run may be closed.
  EXPECT_TRUE(run.exportFiles().empty());
  EXPECT_TRUE(run.closeEnabled());
  EXPECT_EQ(readBytes(path("out.csv")), "older");
  // The label is cleared on abort too, as after a normal end.
  EXPECT_EQ(view.labels.back(), "");

  // The next run goes through as usual.
  view.answers = {true};
  parseAndWait(run);
  EXPECT_FALSE(run.result().aborted);
  EXPECT_EQ(view.memo.back(), "Exporting to out.csv done.");
}

// A synchronization error is reported and counted, but the exports still run; only the CSV, which
// needs spectra, fails.
TEST_F(ParseRunTest, SynchronizationErrorIsStillFollowedByTheExports) {
  // A stored template without the spectrometer whose synchronizer is not in
  // the data: no spectra to synchronize on, none to export as CSV.
  storeTemplate("depth only", "SPECTRO_9999", false);
  driver.addFile(campaignFile());
  TParseRun run(driver, view, dispatcher);
  run.options.automaticTemplate = false;
  // With automaticTemplate off, the run reads exactly this file; no "Determining default
  // configuration." line is expected.
  run.options.templateFile = TemplateStore().fileOf("depth only");
  run.options.outputLVJ = true;
  run.options.outputCSV = true;
  parseAndWait(run);
  EXPECT_EQ(view.memo, (std::vector<std::string>{
                           "3 measurements imported from file a.json.",
                           "Importing done.",
                           "Error: The spectra specified in the template were not found, unable to synchronize the "
                           "project.",
                           "Synchronizing done.",
                           "Exporting to out.lvj done.",
                           "Error: No spectra found, unable to export.",
                           "Exporting to out.csv done.",
                       }));
  EXPECT_TRUE(std::filesystem::exists(path("out.lvj")));
  EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
  EXPECT_TRUE(run.closeEnabled());
  // One error from synchronization and one from the CSV export, yet the run is not aborted.
  EXPECT_EQ(run.result().errorsReported, 2);
  EXPECT_FALSE(run.result().aborted);
}

TEST_F(ParseRunTest, StoredTemplateAndItsReadError) {
  storeTemplate("survey", "SPECTRO_2878", true);
  driver.addFile(campaignFile());
  {
    TParseRun run(driver, view, dispatcher);
    run.options.automaticTemplate = false;
    run.options.templateFile = TemplateStore().fileOf("survey");
    run.options.delimiter = CsvDelimiter::tab;
    // 512 channels from 4: each of the 4 counts is shared over 128 new channels, so the first
    // count of 1 becomes 0.0078, printed as 0.008.
    run.options.csvSpectrumLength = 512;
    // Without rounding, the shares keep their three decimals instead of becoming whole counts.
    run.options.roundSpectrumChannels = false;
    parseAndWait(run);
    EXPECT_EQ(view.memo.front(), "5 measurements imported from file a.json.");
    const std::string csv = readBytes(path("out.csv"));
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "Timestamp\tSpectrum (cnts)\tDepth (m)\r\n");
    EXPECT_NE(csv.find("\t0.008,0.008,"), std::string::npos);  // 4 -> 512: shares, three decimals
  }

  // A sensor line without "sensorConfig" cannot be read: a message, no import.
  {
    std::ofstream bad(TemplateStore().fileOf("broken"), std::ios::binary);
    // A well-formed template file except for the sensor line, which lacks "sensorConfig".
    bad << "Description=x\r\nSynchronizer=SPECTRO_2878\r\n"
        << R"J(Spectrometer={"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorMeasures":[]})J"
        << "\r\n";
  }
  ScriptedView v;
  v.chosenFile = path("broken.csv");
  TParseRun run(driver, v, dispatcher);
  run.options.automaticTemplate = false;
  run.options.templateFile = TemplateStore().fileOf("broken");
  run.parse();
  dispatcher.processPending();
  // A template that cannot be read is shown in one error dialog before any stage, so the memo
  // stays empty.
  EXPECT_EQ(v.errors.size(), 1u);
  EXPECT_TRUE(v.memo.empty());
  EXPECT_TRUE(run.result().aborted);
  EXPECT_EQ(driver.parseState(), TParseState::psIdle);
  EXPECT_TRUE(run.backEnabled());
  // Nothing will be written: the run is over and may be closed.
  EXPECT_TRUE(run.exportFiles().empty());
  EXPECT_TRUE(run.closeEnabled());
}

// A template is read from any path given, not only from the store; without one a parse aborts.
TEST_F(ParseRunTest, TheTemplateFileGivenIsReadAndAParseNeedsOne) {
  storeTemplate("survey", "SPECTRO_2878", true);
  const std::string copy = path("copy.parser");
  // A copy outside the store, read by its path alone.
  std::filesystem::copy_file(TemplateStore().fileOf("survey"), copy);
  driver.addFile(campaignFile());

  // A file outside the store (the command line names one).
  {
    ScriptedView v;
    v.chosenFile = path("by-file.csv");
    TParseRun run(driver, v, dispatcher);
    run.options.automaticTemplate = false;
    run.options.templateFile = copy;
    parseAndWait(run);
    ASSERT_FALSE(v.memo.empty());
    EXPECT_EQ(v.memo.front(), "5 measurements imported from file a.json.");
    EXPECT_TRUE(std::filesystem::exists(path("by-file.csv")));
  }
  // No template at all: a parse cannot synchronize without one.
  {
    ScriptedView v;
    v.chosenFile = path("none.csv");
    TParseRun run(driver, v, dispatcher);
    run.options.automaticTemplate = false;
    // Neither automatic nor a file: the run aborts within parse, so no waiting loop is needed.
    run.parse();
    dispatcher.processPending();
    EXPECT_EQ(v.memo, (std::vector<std::string>{"Invalid template.", "Parsing aborted."}));
    EXPECT_TRUE(run.result().aborted);
  }
}

TEST(TParseRunValues, OptionsAndTexts) {
  // The value delimiter and the delimiter between spectrum channels always differ: a comma outside
  // gives a semicolon inside, and otherwise a comma inside.
  EXPECT_EQ(TParseRun::valuesDelimiter(CsvDelimiter::comma), ",");
  EXPECT_EQ(TParseRun::valuesDelimiter(CsvDelimiter::semicolon), ";");
  EXPECT_EQ(TParseRun::valuesDelimiter(CsvDelimiter::tab), "\t");
  EXPECT_EQ(TParseRun::spectrumDelimiter(","), ";");
  EXPECT_EQ(TParseRun::spectrumDelimiter(";"), ",");
  EXPECT_EQ(TParseRun::spectrumDelimiter("\t"), ",");

  // 0.995f lies a hair above 0.995 and gives 100; 0.125f times 100 is exactly 12.5 and is expected
  // as 12; 0.135f lies just above 0.135 and gives 14.
  EXPECT_EQ(TParseRun::progressPercent(0.995f), 100);
  EXPECT_EQ(TParseRun::progressPercent(0.125f), 12);
  EXPECT_EQ(TParseRun::progressPercent(0.135f), 14);
  EXPECT_EQ(TParseRun::progressPercent(0.0f), 0);
  EXPECT_EQ(TParseRun::progressPercent(1.0f), 100);
  // Out of range (a file that grew while it was read): the bar stays in 0..100.
  EXPECT_EQ(TParseRun::progressPercent(1.7f), 100);
  EXPECT_EQ(TParseRun::progressPercent(-0.2f), 0);
  // NaN counts as no progress rather than reaching the bar as an undefined integer.
  EXPECT_EQ(TParseRun::progressPercent(std::numeric_limits<float>::quiet_NaN()), 0);
}

// The window may drop its run while a stage is still running: the stage goes
// on to its end, and the events it raises meanwhile reach nobody. Run under
// ThreadSanitizer this also shows that clearing the driver's events is
// ordered with the reader raising them on its thread.
TEST_F(ParseRunTest, DestroyingTheRunWhileAStageRunsSilencesIt) {
  std::string lines;
  // Enough lines that the import is still running when the run is destroyed a few statements
  // later.
  constexpr int kMeasurements = 20000;
  for (int i = 0; i < kMeasurements; ++i) {
    lines += "[{\"eID\":\"DEPTH_0417\",\"vT\":" + std::to_string(1577865600000LL + i * 1000LL) +
             ",\"v\":{\"Depth\":1.0}}]\n";
    // True for i = 2500, 7500, 12500 and 17500: four bad lines added beside the records, so all
    // 20000 depth records are still imported.
    if (i % 5000 == 2500) lines += "not a record\n";  // an error event from the reader's thread
  }
  driver.addFile(write("long.json", {kSystem, kSpectrometer, kDepthCounter, lines.c_str()}));

  auto run = std::make_unique<TParseRun>(driver, view, dispatcher);
  // importFiles is called directly, not parse, so no dialog or template step takes place before
  // the reader starts.
  driver.importFiles();
  EXPECT_EQ(driver.parseState(), TParseState::psImporting);
  // The run goes away while the reader is still running; from here on nothing it raises may reach
  // the view.
  run.reset();
  // Snapshots taken right after the reset; the view must not grow beyond them.
  const std::size_t memoLines = view.memo.size();
  const std::size_t percents = view.percents.size();

  // Up to 400 waits of 50 ms, about twenty seconds, for the longer file.
  for (int i = 0; i < 400 && driver.parseState() != TParseState::psIdle; ++i)
    dispatcher.waitAndProcess(std::chrono::milliseconds(50));
  dispatcher.processPending();
  EXPECT_EQ(driver.parseState(), TParseState::psIdle);
  // The stage ran to its end although its run was gone.
  EXPECT_EQ(driver.lumvarProject().measurements().size(), static_cast<std::size_t>(kMeasurements));
  EXPECT_EQ(view.memo.size(), memoLines);
  EXPECT_EQ(view.percents.size(), percents);
}

// Each notice as the Progress page shows it: the label it sets (or none) and
// the memo lines it adds.
TEST(ProgressPageTextTest, EveryNoticeAsThePageShowsIt) {
  struct Case {
    RunNotice notice;
    std::optional<std::string> label;
    std::vector<std::string> memo;
  };
  // A path with a space in a folder name: only the file name, out.lvj, reaches the label and the
  // memo.
  const std::string out = "/data/survey 7/out.lvj";
  // std::nullopt means the notice leaves the label as it is, while "" clears it; output notices
  // and interrupted stage ends add no memo line at all.
  const Case cases[] = {
      {RunNotice::determiningTemplate(), std::nullopt, {"Determining default configuration."}},
      {RunNotice::fileImported("/in/a b.json", 1234), std::nullopt, {"1234 measurements imported from file a b.json."}},
      {RunNotice::fileImported("/in/empty.json", 0), std::nullopt, {"0 measurements imported from file empty.json."}},
      {RunNotice::stageStarted(RunStage::importing, 3), "Importing 3 file(s)...", {}},
      {RunNotice::stageStarted(RunStage::synchronizing), "Synchronizing...", {}},
      {RunNotice::stageStarted(RunStage::exporting, 0, out), "Exporting to out.lvj...", {}},
      {RunNotice::stageEnded(RunStage::importing, StageOutcome::done), "", {"Importing done."}},
      {RunNotice::stageEnded(RunStage::synchronizing, StageOutcome::failed), "", {"Synchronizing done."}},
      {RunNotice::stageEnded(RunStage::exporting, StageOutcome::done, out), "", {"Exporting to out.lvj done."}},
      {RunNotice::stageEnded(RunStage::exporting, StageOutcome::failed, out), "", {"Exporting to out.lvj done."}},
      {RunNotice::stageEnded(RunStage::exporting, StageOutcome::interrupted, out), "", {}},
      {RunNotice::stageEnded(RunStage::importing, StageOutcome::interrupted), "", {}},
      {RunNotice::error("Line 3 of a.json: Invalid data"), std::nullopt, {"Error: Line 3 of a.json: Invalid data"}},
      {RunNotice::aborted(AbortReason::multiSensor),
       std::nullopt,
       {"Multi sensor system detected, unable to automatically create a template.",
        "Please select a template from the list.", "Parsing aborted."}},
      {RunNotice::aborted(AbortReason::automaticTemplateFailed),
       std::nullopt,
       {"Failed to automatically create a template.", "Please select a template from the list.", "Parsing aborted."}},
      {RunNotice::aborted(AbortReason::invalidTemplate), std::nullopt, {"Invalid template.", "Parsing aborted."}},
      {RunNotice::aborted(AbortReason::interrupted), std::nullopt, {"Parsing aborted."}},
      {RunNotice::outputWritten(out, 12), std::nullopt, {}},
      {RunNotice::outputDeclined(out), std::nullopt, {}},
      {RunNotice::outputFailed(out, "Writing to file out.lvj failed."), std::nullopt, {}},
      {RunNotice::gainsFound(out), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const ProgressPageText text = ProgressPageText::of(c.notice);
    // The kind number is printed on failure so the failing case can be found.
    EXPECT_EQ(text.label, c.label) << static_cast<int>(c.notice.kind);
    EXPECT_EQ(text.memoLines, c.memo) << static_cast<int>(c.notice.kind);
  }
}

// What a run tells its view, typed: the stages with their outcomes, each
// output's fate with its rows or reason, in the order they happen.
TEST_F(ParseRunTest, NoticesTellEveryStageAndOutput) {
  driver.addFile(campaignFile());
  // An existing LVJ that is kept, so the first notice is its decline, before the run even starts.
  write("out.lvj", {"keep me"});
  view.answers = {false};  // keep out.lvj
  TParseRun run(driver, view, dispatcher);
  run.options.outputLVJ = true;
  run.options.outputLVB = true;
  run.options.outputCSV = true;
  parseAndWait(run);

  std::vector<std::string> seen;
  for (const RunNotice& n : view.notices) {
    using K = RunNotice::Kind;
    std::string text;
    switch (n.kind) {
      case K::determiningTemplate:
        text = "determining";
        break;
      case K::fileImported:
        // Import and synchronization stages carry an empty path, hence the trailing space in
        // "start 0 " and the double space in their end lines.
        text = "file " + fileNameOf(n.path) + " " + std::to_string(n.count);
        break;
      case K::stageStarted:
        text = "start " + std::to_string(static_cast<int>(n.stage)) + " " + fileNameOf(n.path);
        break;
      case K::stageEnded:
        text = "end " + std::to_string(static_cast<int>(n.stage)) + " " + fileNameOf(n.path) + " outcome " +
               std::to_string(static_cast<int>(n.outcome));
        break;
      case K::gainsFound:
        text = "gains " + fileNameOf(n.path);
        break;
      case K::outputWritten:
        // The count of an output notice is its rows: 2 for the CSV, one per spectrum.
        text = "written " + n.path + " " + std::to_string(n.count);
        break;
      case K::outputDeclined:
        text = "declined " + n.path;
        break;
      case K::outputFailed:
        text = "failed " + n.path + " (" + n.message + ")";
        break;
      case K::error:
        text = "error " + n.message;
        break;
      case K::aborted:
        text = "aborted";
        break;
    }
    seen.push_back(text);
  }
  // Stages: 0 import, 1 synchronization, 2 export; outcomes: 0 done, 1 failed.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "declined " + path("out.lvj"),
                      "determining",
                      "start 0 ",
                      "file a.json 5",
                      "end 0  outcome 0",
                      "start 1 ",
                      "end 1  outcome 0",
                      "start 2 out.lvb",
                      "error No OCF data found, unable to export to LVB.",
                      "end 2 out.lvb outcome 1",
                      "failed " + path("out.lvb") + " (No OCF data found, unable to export to LVB.)",
                      "start 2 out.csv",
                      "end 2 out.csv outcome 0",
                      "written " + path("out.csv") + " 2",
                  }));
  // The declined LVJ keeps its content byte for byte.
  EXPECT_EQ(readBytes(path("out.lvj")), "keep me\n");
}

// An import-only run (klio check): no save dialog, no question, the import
// with or without a template, no synchronization and no output.
TEST_F(ParseRunTest, ImportOnlyRunStopsAfterTheImport) {
  storeTemplate("depth", "SPECTRO_2878", false);
  const std::string file = campaignFile();
  struct Case {
    std::string templateFile;
    std::vector<std::string> memo;
    std::size_t quantities;
  };
  // No template imports both quantities, the depth template imports one, and a missing template
  // file aborts with none.
  const Case cases[] = {
      {"", {"5 measurements imported from file a.json.", "Importing done."}, 2},
      {TemplateStore().fileOf("depth"), {"3 measurements imported from file a.json.", "Importing done."}, 1},
      {path("missing.parser"), {"Invalid template.", "Parsing aborted."}, 0},
  };
  for (const Case& c : cases) {
    TKLIOParser d;
    d.setDispatcher(&dispatcher);
    d.addFile(file);
    ScriptedView v;
    // Any dialog would end the run, so an empty dialog title afterwards shows that none was
    // opened.
    v.cancelDialog = true;  // a dialog would end the run
    TParseRun run(d, v, dispatcher);
    run.options.importOnly = true;
    run.options.automaticTemplate = false;
    run.options.templateFile = c.templateFile;
    // Asked for, yet never written: an import-only run makes no output whatever the output options
    // say.
    run.options.outputCSV = true;
    v.chosenFile = path("never.csv");
    run.parse();
    for (int i = 0; i < 200 && d.parseState() != TParseState::psIdle; ++i)
      dispatcher.waitAndProcess(std::chrono::milliseconds(50));
    dispatcher.processPending();
    EXPECT_EQ(v.memo, c.memo) << c.templateFile;
    EXPECT_EQ(v.dialogTitle, "");
    EXPECT_TRUE(v.questions.empty());
    EXPECT_EQ(d.lumvarProject().quantities().size(), c.quantities) << c.templateFile;
    // Nothing is pending, so Close is available even after the aborted case.
    EXPECT_TRUE(run.closeEnabled());
    EXPECT_FALSE(std::filesystem::exists(path("never.csv")));
  }
}
