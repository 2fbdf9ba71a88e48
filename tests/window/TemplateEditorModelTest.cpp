// The template editor without widgets: the tree read from a sample file, the
// check rules, saving with its name rules and questions, closing.

#include <gtest/gtest.h>

#include <optional>

#include "platform/QueueDispatcher.h"
#include "support/ProgramDataFolder.h"
#include "support/SampleCampaign.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedDialogs.h"
#include "window/TemplateEditorModel.h"

namespace klio {
namespace {

using testing::ProgramDataFolder;
using testing::readBytes;
using testing::ScratchFolder;
using testing::ScriptedDialogs;
using Answer = WindowDialogs::Answer;

// Fixture for the editor tests: a program-data folder whose store receives saved templates, a
// scratch folder for sample files, and scripted dialogs that hand out prepared answers and record
// what the model showed.
class TemplateEditor : public ::testing::Test {
 protected:
  // Its store() path is joined directly to bare file names, as in store() + "a.parser", so the
  // tests rely on it ending with a path separator.
  ProgramDataFolder programData_;
  // Sample files live here, outside the store, so they never count as stored templates.
  ScratchFolder dir_;
  // Lists such as texts, confirmations and yesNoCancel are answers used up in order, one per
  // dialog; errors, warnings, questions, textsOffered and log record what was shown.
  ScriptedDialogs dialogs_;

  // True when the store folder is missing or has no entries, which is how the tests check that a
  // refused read or save wrote nothing.
  bool storeIsEmpty() const {
    // The error code lets exists return false instead of throwing when the store path cannot be
    // examined.
    std::error_code ec;
    return !std::filesystem::exists(programData_.store(), ec) || std::filesystem::is_empty(programData_.store());
  }

  // A model in create mode after reading the sample file.
  std::unique_ptr<TemplateEditorModel> created(bool secondSpectrometer = false) {
    const std::string sample = dir_.file("sample.json");
    // With secondSpectrometer the sample gains a third sensor, SPECTRO_3001, which CheckRules
    // relies on.
    testing::writeSampleFile(sample, secondSpectrometer);
    auto model = std::make_unique<TemplateEditorModel>();
    // Without this the read stays in psImporting after startReading (see
    // NoClosingWhileTheSampleIsRead); with it finishReading can follow directly.
    model->driver().setWaitForThreads(true);
    model->startReading(sample);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(model->finishReading(dialogs_));
    return model;
  }

  // Splits at CRLF, the line ending of template files; a final piece without a trailing CRLF is
  // dropped and a lone LF stays inside its line, so "A\r\nB" gives just {"A"}.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) break;
      out.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    return out;
  }
};

// A good sample gives one tree node per sensor in file order, everything ticked, and fills the
// synchronization list.
TEST_F(TemplateEditor, SampleFileGivesEverySensorAndQuantityChecked) {
  auto model = created();
  const auto& nodes = model->nodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].text, "GPS_0815");
  EXPECT_EQ(nodes[1].text, "SPECTRO_2878");
  for (const auto& s : nodes) {
    EXPECT_TRUE(s.checked);
    ASSERT_EQ(s.quantities.size(), 2u);
    for (const auto& q : s.quantities) EXPECT_TRUE(q.checked);
  }
  EXPECT_EQ(nodes[1].quantities[0].quantity->qLabel(), "Spectrum");
  // One sync entry per spectrometer spectrum, labelled sensor.quantity; with a single spectrometer
  // that entry is preselected at index 0.
  ASSERT_EQ(model->syncItems().size(), 1u);
  EXPECT_EQ(model->syncItems()[0].text, "SPECTRO_2878.Spectrum");
  EXPECT_EQ(model->syncIndex(), 0);
  // A freshly read sample counts as changed, so a close asks whether to save (CloseQuestions
  // depends on this).
  EXPECT_TRUE(model->changed());
  EXPECT_TRUE(dialogs_.log.empty());

  // The info memo: the record's JSON, indented by four.
  const std::string info = model->infoText(0, 1);
  // infoText(sensor, quantity): (0, 1) is the GPS's second quantity, Longitude; the search string
  // requires a newline and four spaces before the key.
  EXPECT_NE(info.find("\n    \"measureLabel\": \"Longitude\""), std::string::npos) << info;
  // A quantity index of -1 selects the sensor's own record, whose JSON holds its eID.
  EXPECT_NE(model->infoText(1, -1).find("\"eID\": \"SPECTRO_2878\""), std::string::npos);
}

// A sample holding only a GPS receiver is refused: finishReading fails with exactly one error and
// the store stays empty.
TEST_F(TemplateEditor, SampleWithoutSpectraIsRefused) {
  const std::string sample = dir_.file("gps.json");
  testing::writeGpsOnlyFile(sample);
  TemplateEditorModel model;
  model.driver().setWaitForThreads(true);
  model.startReading(sample);
  EXPECT_FALSE(model.finishReading(dialogs_));
  EXPECT_EQ(dialogs_.errors, (std::vector<std::string>{TemplateEditorModel::kNoSpectraMessage}));
  EXPECT_TRUE(storeIsEmpty());
}

TEST_F(TemplateEditor, CheckRules) {
  // Three sensors: the GPS at 0 and the two spectrometers at 1 and 2.
  auto model = created(true);
  ASSERT_EQ(model->syncItems().size(), 2u);  // both spectrometers, in tree order
  EXPECT_EQ(model->syncItems()[1].text, "SPECTRO_3001.Spectrum");

  // Unticking the only ticked quantity of a sensor unticks the sensor.
  model->setQuantityChecked(0, 0, false);
  // Unticking one of two quantities leaves the sensor ticked.
  EXPECT_TRUE(model->nodes()[0].checked);
  model->setQuantityChecked(0, 1, false);
  EXPECT_FALSE(model->nodes()[0].checked);
  // Unticking also clears the quantity record's displayData, the flag that ends up in the saved
  // file.
  EXPECT_FALSE(model->nodes()[0].quantities[1].quantity->displayData());
  // Ticking a sensor ticks all its quantities.
  model->setSensorChecked(0, true);
  for (const auto& q : model->nodes()[0].quantities) {
    EXPECT_TRUE(q.checked);
    EXPECT_TRUE(q.quantity->displayData());
  }
  // Unticking sensor 2 unticks its quantities but leaves the other spectrometer, sensor 1, ticked.
  model->setSensorChecked(2, false);
  EXPECT_FALSE(model->nodes()[2].quantities[0].checked);
  EXPECT_TRUE(model->nodes()[1].checked);
}

// Save fails before asking for a name both when the sync quantity is unticked and when no sync
// quantity is chosen.
TEST_F(TemplateEditor, SynchronizationQuantityMustBeIncluded) {
  auto model = created();
  // (1, 0) is SPECTRO_2878.Spectrum, the only sync item of this sample.
  model->setQuantityChecked(1, 0, false);  // the spectrum
  EXPECT_FALSE(model->save(dialogs_));
  // Clearing the choice with -1 and then ticking the spectrum again does not reselect it, so the
  // second save fails too.
  model->chooseSyncQuantity(-1);
  model->setQuantityChecked(1, 0, true);
  EXPECT_FALSE(model->save(dialogs_));
  // Both failures show the same message, once each.
  EXPECT_EQ(dialogs_.errors, (std::vector<std::string>(2, TemplateEditorModel::kIncludeSpectrumMessage)));
  EXPECT_TRUE(dialogs_.textsOffered.empty());  // the name was never asked
  EXPECT_TRUE(storeIsEmpty());
}

TEST_F(TemplateEditor, TemplateNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {{"survey 2020", true}, {"a.b-c_d", true},    {"", false},   {"a/b", false}, {"why?", false},
               {"x\\y", false},       {"\"q\"", false},     {"a*", false}, {"c:d", false}, {"<a>", false},
               {"p|q", false},        {"tab\there", false}, {"\x7f", true}};
  for (const auto& c : cases) EXPECT_EQ(TemplateEditorModel::isValidTemplateName(c.name), c.valid) << c.name;

  // An invalid name is warned about and asked again, from the old values.
  auto model = created();
  // Each pair is the name and description entered in one prompt; "bad/name" fails the rule, so a
  // second prompt follows.
  dialogs_.texts = {{"bad/name", "first"}, {"good name", "desc"}};
  ASSERT_TRUE(model->save(dialogs_));
  EXPECT_EQ(dialogs_.warnings, (std::vector<std::string>{TemplateEditorModel::kInvalidNameMessage}));
  ASSERT_EQ(dialogs_.textsOffered.size(), 2u);
  // The repeated prompt offers the values from before the first prompt, which for a new template
  // are empty, not the rejected input.
  EXPECT_EQ(dialogs_.textsOffered[1], (std::pair<std::string, std::string>{"", ""}));
  // lastFileWritten holds the bare name without ".parser", and a successful save clears changed.
  EXPECT_EQ(model->lastFileWritten(), "good name");
  EXPECT_FALSE(model->changed());
  EXPECT_TRUE(std::filesystem::exists(programData_.store() + "good name.parser"));
}

// A folder named taken.parser in the store makes the target exist but impossible to write as a
// file.
TEST_F(TemplateEditor, AFileThatCannotBeWrittenIsShownAndTheEditorStaysOpen) {
  auto model = created();
  std::filesystem::create_directories(programData_.store() + "taken.parser/inside");
  dialogs_.texts = {{"taken", ""}};
  // The answer to the overwrite question that an existing name raises; saying yes leads to the
  // write failure.
  dialogs_.confirmations = {true};
  EXPECT_FALSE(model->save(dialogs_));
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  // The error text names the file, and the model stays changed with no file recorded as written.
  EXPECT_NE(dialogs_.errors[0].find("taken.parser"), std::string::npos) << dialogs_.errors[0];
  EXPECT_TRUE(model->changed());
  EXPECT_TRUE(model->lastFileWritten().empty());
}

TEST_F(TemplateEditor, SavedFileWithAndWithoutSerialPatterns) {
  // The whole save runs twice, once with serial patterns and once with exact serials.
  for (const bool useRegEx : {true, false}) {
    SCOPED_TRACE(useRegEx);
    // Removing the first pass's file keeps the second save from meeting an existing name, which
    // would raise an overwrite question no answer is scripted for.
    std::filesystem::remove(programData_.store() + "t.parser");
    auto model = created();
    // True stores serials as ^PREFIX_[0-9]{4}$ patterns, false keeps the sample's exact serials.
    model->setUseRegEx(useRegEx);
    model->setQuantityChecked(0, 1, false);  // Longitude left out
    dialogs_.texts = {{"t", "GPS and spectra"}};
    ASSERT_TRUE(model->save(dialogs_));
    // Layout checked below: a Description line, a Synchronizer line, then one line per sensor
    // holding its JSON record.
    const auto l = lines(readBytes(programData_.store() + "t.parser"));
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "Description=GPS and spectra");
    EXPECT_EQ(l[1], useRegEx ? "Synchronizer=^SPECTRO_[0-9]{4}$" : "Synchronizer=SPECTRO_2878");
    EXPECT_NE(l[2].find(useRegEx ? R"("eID":"^GPS_[0-9]{4}$")" : R"("eID":"GPS_0815")"), std::string::npos) << l[2];
    EXPECT_NE(l[2].find(R"("measureLabel":"Longitude")"), std::string::npos);
    // The unticked Longitude stays in the file, marked displayData false, rather than being
    // dropped.
    EXPECT_NE(l[2].find(R"("displayData":false)"), std::string::npos);
  }
}

TEST_F(TemplateEditor, EditModeShowsPatternsAndAsksBeforeOverwritingAnotherTemplate) {
  {
    // A template a.parser is made first so the later edit has something to open.
    auto model = created();
    dialogs_.texts = {{"a", "first"}};
    ASSERT_TRUE(model->save(dialogs_));
  }
  // b.parser holds bytes that are not a template; the overwrite question is raised by the name
  // alone, and "keep me" proves when it was left alone.
  std::ofstream(programData_.store() + "b.parser", std::ios::binary) << "keep me";

  TemplateEditorModel edit;
  // openTemplate needs no dialogs, and its tree is available as soon as it returns.
  edit.openTemplate(programData_.store() + "a.parser");
  EXPECT_EQ(edit.importTemplate().name(), "a");
  ASSERT_EQ(edit.nodes().size(), 2u);
  // A stored serial pattern is shown as the prefix with zeros.
  EXPECT_EQ(edit.nodes()[0].text, "GPS_0000");  // the all-serials pattern as shown
  EXPECT_EQ(edit.syncIndex(), 0);               // the stored synchronizer is selected
  // An opened template starts unchanged.
  EXPECT_FALSE(edit.changed());

  // Same name: written without a question.
  dialogs_.texts = {{"a", "second"}};
  // Saving under the template's own name overwrites it without a question.
  ASSERT_TRUE(edit.save(dialogs_));
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(lines(readBytes(programData_.store() + "a.parser"))[0], "Description=second");

  // Another name that exists: asked; No keeps it, and a second Save asks again.
  const std::string question = "The template b.parser already exists. Do you want to overwrite the existing file?";
  dialogs_.texts = {{"b", "third"}};
  dialogs_.confirmations = {false};
  // Answering No makes save return false, leaves b.parser untouched and keeps "a" as the editor's
  // template.
  EXPECT_FALSE(edit.save(dialogs_));
  EXPECT_EQ(dialogs_.questions, (std::vector<std::string>{question}));
  EXPECT_EQ(readBytes(programData_.store() + "b.parser"), "keep me");
  EXPECT_EQ(edit.importTemplate().name(), "a");
  // The scripted answers were used up by the first attempt, so they are given again.
  dialogs_.texts = {{"b", "third"}};
  dialogs_.confirmations = {true};
  EXPECT_TRUE(edit.save(dialogs_));
  EXPECT_EQ(dialogs_.questions, (std::vector<std::string>{question, question}));
  EXPECT_EQ(lines(readBytes(programData_.store() + "b.parser"))[0], "Description=third");
  // Saving under a new name writes a copy; the old file is not renamed or removed.
  EXPECT_TRUE(std::filesystem::exists(programData_.store() + "a.parser"));  // the old name stays
}

TEST_F(TemplateEditor, CloseQuestions) {
  auto model = created();
  // Cancel maps to StayOpen and No to Cancel: the close results do not share the answers' names.
  dialogs_.yesNoCancel = {Answer::Cancel, Answer::No};
  EXPECT_EQ(model->requestClose(dialogs_), TemplateEditorModel::CloseResult::StayOpen);
  EXPECT_EQ(model->requestClose(dialogs_), TemplateEditorModel::CloseResult::Cancel);
  EXPECT_EQ(dialogs_.questions, (std::vector<std::string>(2, TemplateEditorModel::kSaveChangesQuestion)));

  // Yes saves; a save that stops closes with Cancel, one that succeeds with OK.
  dialogs_.yesNoCancel = {Answer::Yes, Answer::Yes};
  // No scripted text means the name prompt is dismissed, the save stops and the close ends with
  // Cancel.
  dialogs_.texts = {};
  EXPECT_EQ(model->requestClose(dialogs_), TemplateEditorModel::CloseResult::Cancel);
  dialogs_.texts = {{"closing", ""}};
  // A successful save closes with Ok and leaves closing.parser in the store for the edit below.
  EXPECT_EQ(model->requestClose(dialogs_), TemplateEditorModel::CloseResult::Ok);

  // An untouched edited template closes at once.
  TemplateEditorModel edit;
  edit.openTemplate(programData_.store() + "closing.parser");
  dialogs_.questions.clear();
  // An unchanged opened template closes with Cancel and no question.
  EXPECT_EQ(edit.requestClose(dialogs_), TemplateEditorModel::CloseResult::Cancel);
  EXPECT_TRUE(dialogs_.questions.empty());
}

TEST_F(TemplateEditor, MoveTemplateFileToStoreKeepsSerialNumbers) {
  auto model = created();
  model->setUseRegEx(false);
  dialogs_.texts = {{"exact", "serials as they are"}};
  ASSERT_TRUE(model->save(dialogs_));
  const std::string outside = dir_.file("survey.parser");
  // Moves the saved file out of the store under a different name.
  std::filesystem::rename(programData_.store() + "exact.parser", outside);
  // The returned name comes from the file name without its extension, and the file lands in the
  // store under that name.
  EXPECT_EQ(TemplateEditorModel::moveTemplatefileToStore(outside), "survey");
  const auto l = lines(readBytes(programData_.store() + "survey.parser"));
  ASSERT_GE(l.size(), 3u);
  // The exact serials survive the move unchanged.
  EXPECT_EQ(l[1], "Synchronizer=SPECTRO_2878");
  EXPECT_NE(l[2].find(R"("eID":"GPS_0815")"), std::string::npos);
}

TEST_F(TemplateEditor, NoClosingWhileTheSampleIsRead) {
  // The reading worker uses the editor's driver: the editor stays until it ends.
  const std::string sample = dir_.file("sample.json");
  testing::writeSampleFile(sample);
  TemplateEditorModel model;
  // Without setWaitForThreads the read is still in progress when startReading returns.
  model.startReading(sample);
  ASSERT_EQ(model.driver().parseState(), TParseState::psImporting);
  // While importing, a close is refused with StayOpen and no question is asked.
  EXPECT_EQ(model.requestClose(dialogs_), TemplateEditorModel::CloseResult::StayOpen);
  EXPECT_TRUE(dialogs_.questions.empty());
  // Processes queued work in steps of up to 10 ms until the driver reports psIdle, giving up after
  // 1000 rounds, about ten seconds.
  for (int i = 0; i < 1000 && model.driver().parseState() != TParseState::psIdle; ++i)
    QueueDispatcher::defaultQueue().waitAndProcess(std::chrono::milliseconds(10));
  ASSERT_EQ(model.driver().parseState(), TParseState::psIdle);
  ASSERT_TRUE(model.finishReading(dialogs_));
  dialogs_.yesNoCancel = {Answer::No};
  // After the read the model is changed, so the close asks; No closes with Cancel.
  EXPECT_EQ(model.requestClose(dialogs_), TemplateEditorModel::CloseResult::Cancel);
}

TEST(TemplateEditorProgress, BarPositionAndVisibility) {
  // The bar is set only when the rounded percentage differs from its position.
  const struct {
    float fraction;
    int current;
    std::optional<int> newPosition;
    bool visible;
  } cases[] = {{0.0f, 0, std::nullopt, false},   {0.00005f, 0, std::nullopt, false}, {0.125f, 0, 12, true},
               {0.125f, 12, std::nullopt, true}, {0.5f, 50, std::nullopt, true},     {0.994f, 50, 99, true},
               {0.99995f, 50, 100, false},       {1.0f, 100, std::nullopt, false},   {1.0f, 37, 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fraction << " at " << c.current);
    const auto bar = TemplateEditorModel::progressBar(c.fraction, c.current);
    EXPECT_EQ(bar.newPosition, c.newPosition);
    EXPECT_EQ(bar.visible, c.visible);
  }
}

}  // namespace
}  // namespace klio
