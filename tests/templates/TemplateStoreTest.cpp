// The template store's operations (list, details, delete, export, import,
// save) with their questions, and a new template made from a project.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "platform/Error.h"
#include "support/ScratchFolder.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateFromProject.h"
#include "templates/TemplateQuestions.h"
#include "templates/TemplateStore.h"

using namespace klio;
using klio::testing::readBytes;
using klio::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Answers every question with `answer` and records the questions asked.
struct ScriptedQuestions : TemplateQuestions {
  // One instance gives the same answer to both overwrite and delete questions, so a single flag
  // scripts a whole case.
  explicit ScriptedQuestions(bool a) : answer(a) {}
  // The question text is recorded before answering, so tests can check its exact wording and that
  // it was asked just once.
  bool confirmOverwrite(const std::string& q) override {
    asked.push_back(q);
    return answer;
  }
  bool confirmDelete(const std::string& q) override {
    asked.push_back(q);
    return answer;
  }
  // Shared by both questions: true means Yes, false means No.
  bool answer;
  // Questions in the order they were asked; an empty vector means the operation asked nothing.
  std::vector<std::string> asked;
};

// Binary mode writes "\r\n" and other bytes exactly as given, with no newline translation. The
// temporary stream closes at the end of the statement, so the file is complete before the next
// line reads it. An existing file is truncated and replaced.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A GPS receiver stored as an all-serials pattern with two displayed
// quantities, a spectrometer whose only quantity is hidden, and a depth
// counter with a plain identifier.
const std::string kStoredTemplate =
    "Description=Borehole logging\r\n"
    "Synchronizer=^SPECTRO_[0-9]{4}$\r\n"
    R"x(={"classID":"GPS","eID":"^GPS_[0-9]{4}$","objectVersion":"1.0","sensorConfig":null,"sensorMeasures":[)x"
    R"x({"measureLabel":"Lat","measureDescriptor":"Latitude","measureUnit":"degree","measureUnitEx":"degree(s)","displayData":true},)x"
    R"x({"measureLabel":"Lon","measureDescriptor":"Longitude","measureUnit":"degree","measureUnitEx":"degree(s)"}]})x"
    "\r\n"
    R"x(={"classID":"Spectrometer","eID":"^SPECTRO_[0-9]{4}$","objectVersion":"1.0","sensorConfig":null,"sensorMeasures":[)x"
    R"x({"measureLabel":"Spectrum","measureDescriptor":"Gamma spectrum","displayData":false}]})x"
    "\r\n"
    R"x(={"classID":"DepthCounter","eID":"DEPTH_external","objectVersion":"1.0","sensorConfig":null,"sensorMeasures":[)x"
    R"x({"measureLabel":"Depth","measureDescriptor":"Depth of the probe","measureUnit":"m","measureUnitEx":"meter(m)"}]})x"
    "\r\n";

// Each test gets a fresh scratch folder and a store rooted in its "store" entry, so no files carry
// over between tests.
class TemplateStoreTest : public ::testing::Test {
 protected:
  // Declared before store because store's initializer calls scratch.file; members initialize in
  // declaration order, so reordering them would use scratch before it exists.
  ScratchFolder scratch;
  TemplateStore store{scratch.file("store")};
  // Builds a path inside the store folder with fs::path's operator/, which works whether or not
  // folder() ends in a separator.
  fs::path storeFile(const std::string& fileName) const { return fs::path(store.folder()) / fileName; }
};

TEST_F(TemplateStoreTest, ListsOnlyParserFilesSortedByName) {
  // Written out of alphabetical order, so a list in creation order would fail.
  writeFile(storeFile("b.parser"), "x");
  writeFile(storeFile("a.parser"), "x");
  writeFile(storeFile("C.PARSER"), "x");
  writeFile(storeFile("notes.txt"), "x");
  // A file named only ".parser" has an empty name, so it must not be listed.
  writeFile(storeFile(".parser"), "x");
  // A folder with the template suffix is not a file, so it is skipped too.
  fs::create_directory(storeFile("folder.parser"));
  // C.PARSER is no template file: show and delete could not open it.
  EXPECT_EQ(store.list(), (std::vector<std::string>{"a", "b"}));
  // A store on a path where nothing was written lists nothing rather than failing.
  EXPECT_TRUE(TemplateStore(scratch.file("empty")).list().empty());
}

// The list is in the order of the campaign folders: letter case ignored,
// and "a-b.parser" before "a.parser" as the file names sort.
TEST_F(TemplateStoreTest, ListsInFolderOrder) {
  // These names check how letter case and punctuation sort.
  for (const char* name : {"b", "a", "a-b", "Logging", "aB", "a_b", "LOGGING", "logging2"})
    writeFile(storeFile(std::string(name) + ".parser"), "x");
  // The order follows the whole file names. "a-b.parser" comes before "a.parser" because '-'
  // (0x2D) is below '.' (0x2E). "aB" comes before "a_b" only if letters compare in upper case: 'B'
  // (0x42) is below '_' (0x5F), while 'b' (0x62) would sort after it. "LOGGING" and "Logging" are
  // equal when case is ignored, and the exact bytes then put 'O' before 'o'.
  EXPECT_EQ(store.list(), (std::vector<std::string>{"a-b", "a", "aB", "a_b", "b", "LOGGING", "Logging", "logging2"}));
}

TEST_F(TemplateStoreTest, DetailsShowPatternsAndOnlyDisplayedQuantities) {
  writeFile(storeFile("logging.parser"), kStoredTemplate);
  const TemplateDetails d = store.details("logging");
  EXPECT_EQ(d.name, "logging");
  EXPECT_EQ(d.description, "Borehole logging");
  EXPECT_EQ(d.synchronizer, "^SPECTRO_[0-9]{4}$");
  // The shown identifier turns the pattern into a sample value. Anchors are dropped and each digit
  // class becomes zeros, so "^SPECTRO_[0-9]{4}$" becomes "SPECTRO_0000".
  EXPECT_EQ(d.shownSynchronizer, "SPECTRO_0000");
  EXPECT_TRUE(d.readCompletely);
  EXPECT_TRUE(d.valid);
  // The spectrometer's only quantity is hidden: its node is gone.
  ASSERT_EQ(d.sensors.size(), 2u);
  // text() joins the class ID with the shown identifier in parentheses.
  EXPECT_EQ(d.sensors[0].text(), "GPS (GPS_0000)");
  // The raw pattern is kept beside the shown form, so the stored value is not lost.
  EXPECT_EQ(d.sensors[0].storedIdentifier, "^GPS_[0-9]{4}$");
  // Lat has displayData true, and Lon has no displayData key at all. Both are listed, so a missing
  // key counts as displayed.
  ASSERT_EQ(d.sensors[0].quantities.size(), 2u);
  EXPECT_EQ(d.sensors[0].quantities[1].label, "Lon");
  EXPECT_EQ(d.sensors[0].quantities[1].descriptor, "Longitude");
  EXPECT_EQ(d.sensors[0].quantities[1].unitEx, "degree(s)");
  // The depth counter is at index 1 because the spectrometer node was dropped. Its plain
  // identifier is shown unchanged.
  EXPECT_EQ(d.sensors[1].text(), "DepthCounter (DEPTH_external)");
  EXPECT_EQ(d.sensors[1].quantities[0].unitEx, "meter(m)");
}

TEST_F(TemplateStoreTest, DetailsOfBrokenOrMissingTemplates) {
  // Only the two header lines: not read completely, not valid, no sensors.
  writeFile(storeFile("short.parser"), "Description=d\r\nSynchronizer=X\r\n");
  // The header alone gives a result instead of an error. The flags tell the caller that no sensor
  // lines followed.
  TemplateDetails d = store.details("short");
  EXPECT_FALSE(d.readCompletely);
  EXPECT_FALSE(d.valid);
  EXPECT_TRUE(d.sensors.empty());
  // Every quantity hidden: valid, but no sensor node remains.
  writeFile(storeFile("hidden.parser"),
            "Description=\r\nSynchronizer=S_0001\r\n"
            R"x(={"classID":"Spectrometer","eID":"S_0001","objectVersion":"1.0","sensorConfig":null,)x"
            R"x("sensorMeasures":[{"measureLabel":"Spectrum","displayData":false}]})x"
            "\r\n");
  d = store.details("hidden");
  EXPECT_TRUE(d.valid);
  EXPECT_TRUE(d.sensors.empty());
  // Asking for a name with no file throws an Error naming the template, instead of returning empty
  // details.
  try {
    store.details("nothing");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Template nothing not found.");
  }
}

// Delete, export and import share a shape: an operation that may meet an
// existing file, a question answered Yes or No, and the files afterwards.
TEST_F(TemplateStoreTest, QuestionsGuardEveryDestructiveOperation) {
  // One row per combination of operation, existing target and answer, with the outcome and
  // question expected.
  struct Case {
    const char* operation;
    bool targetExists;
    bool answer;
    bool expectDone;
    // Tested with *c.expectQuestion, so the empty literal stands for no question.
    const char* expectQuestion;  // empty: no question
  };
  const Case cases[] = {
      {"delete", true, true, true, "Delete template a? This action cannot be undone."},
      {"delete", true, false, false, "Delete template a? This action cannot be undone."},
      {"export", false, false, true, ""},
      {"export", true, true, true,
       "The template out.parser already exists. Do you want to overwrite the existing file?"},
      {"export", true, false, false,
       "The template out.parser already exists. Do you want to overwrite the existing file?"},
      {"import", false, false, true, ""},
      {"import", true, true, true, "The template a.parser already exists. Do you want to overwrite the existing file?"},
      {"import", true, false, false,
       "The template a.parser already exists. Do you want to overwrite the existing file?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + (c.targetExists ? " over an existing file" : "") +
                 (c.answer ? ", Yes" : ", No"));
    // A new folder and store for each case, so files left by one case cannot affect the next.
    ScratchFolder outside;
    TemplateStore s(outside.file("store"));
    const fs::path stored = fs::path(s.folder()) / "a.parser";
    // The import source is named a.parser so it lands as template "a", where the delete and export
    // cases keep their stored file.
    const fs::path target = outside.path() / (std::string(c.operation) == "import" ? "a.parser" : "out.parser");
    ScriptedQuestions questions(c.answer);
    bool done = false;
    const std::string op = c.operation;
    if (op == "delete") {
      writeFile(stored, "stored");
      done = s.remove("a", questions);
      // The stored file is gone exactly when the delete went ahead.
      EXPECT_EQ(fs::exists(stored), !c.expectDone);
    } else if (op == "export") {
      writeFile(stored, "stored");
      if (c.targetExists) writeFile(target, "older");
      done = s.exportTo("a", target.string(), questions);
      // The target's bytes show whether the export replaced the older file.
      EXPECT_EQ(readBytes(target.string()), c.expectDone ? "stored" : "older");
    } else {
      // The content is not a valid template. Import copies the bytes without parsing them.
      writeFile(target, "imported, unchecked");
      if (c.targetExists) writeFile(stored, "stored");
      const auto results = s.importFiles({target.string()}, questions);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].name, "a");
      done = results[0].outcome == TemplateStore::ImportResult::Outcome::Imported;
      EXPECT_EQ(readBytes(stored.string()), c.expectDone ? "imported, unchecked" : "stored");
    }
    EXPECT_EQ(done, c.expectDone);
    // Expects exactly one question with that exact wording, not just any question.
    if (*c.expectQuestion)
      EXPECT_EQ(questions.asked, std::vector<std::string>{c.expectQuestion});
    else
      EXPECT_TRUE(questions.asked.empty());
    // Never a temporary file left beside a target.
    for (const auto& e : fs::directory_iterator(outside.path()))
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

TEST_F(TemplateStoreTest, FailuresCarryTheirMessagesAndLeaveTheStoreAlone) {
  ScriptedQuestions yes(true);
  writeFile(storeFile("a.parser"), "stored");
  // Export into a folder that does not exist.
  try {
    // Export into a missing folder throws with the message the window shows.
    store.exportTo("a", scratch.file("missing/out.parser"), yes);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Failed to export the template!");
  }
  // Exporting a name with no stored file also throws.
  EXPECT_THROW(store.exportTo("zz", scratch.file("out.parser"), yes), Error);
  // An import of a missing file fails; the next file is still imported.
  writeFile(scratch.file("b.parser"), "b");
  // Results come back one per input, in input order. A failure does not stop the later files.
  const auto results = store.importFiles({scratch.file("missing.parser"), scratch.file("b.parser")}, yes);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].outcome, TemplateStore::ImportResult::Outcome::Failed);
  EXPECT_EQ(results[0].message, "Failed to import the template!");
  // message is the general headline, and reason says what went wrong with this file.
  EXPECT_EQ(results[0].reason, "the file does not exist.");
  EXPECT_EQ(results[1].outcome, TemplateStore::ImportResult::Outcome::Imported);
  EXPECT_EQ(results[1].reason, "");
  EXPECT_EQ(store.list(), (std::vector<std::string>{"a", "b"}));
  // Why an import fails, in the words the window shows after the file's name.
  fs::create_directory(storeFile("folder.parser"));
  writeFile(scratch.file("folder.parser"), "x");
  fs::create_directory(scratch.file("notafile.parser"));
  const struct {
    std::string file;
    const char* reason;
  } failures[] = {
      {scratch.file("missing.parser"), "the file does not exist."},
      {scratch.file("notafile.parser"), "it is not a file."},
      {scratch.file("folder.parser"), "a folder of that name is in the way."},
  };
  // Overwrite is answered Yes, so each failure comes from the file itself and not from a declined
  // question.
  ScriptedQuestions overwrite(true);
  for (const auto& f : failures) {
    const auto r = store.importFiles({f.file}, overwrite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].outcome, TemplateStore::ImportResult::Outcome::Failed) << f.file;
    EXPECT_EQ(r[0].reason, f.reason) << f.file;
  }
  // Removed so the blocking folder does not affect the checks that follow.
  fs::remove(storeFile("folder.parser"));
  // A name with a folder in it never reaches outside the store.
  writeFile(scratch.file("outside.parser"), "outside");
  // The store lives in scratch/store, so "../outside" would resolve to scratch/outside.parser.
  // Such a name is refused instead of being followed.
  EXPECT_FALSE(store.contains("../outside"));
  EXPECT_THROW(store.details("../outside"), Error);
  EXPECT_THROW(store.remove("../outside", yes), Error);
  // The outside file survives the refused delete.
  EXPECT_TRUE(fs::exists(scratch.file("outside.parser")));
  // Deleting a template that is not there.
  try {
    store.remove("zz", yes);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Template zz not found.");
  }
  // No call in this test asked anything. The failed remove throws before any question, and the
  // export and imports met no existing file.
  EXPECT_TRUE(yes.asked.empty());
}

TEST(TemplateNames, FileNameCharactersDecide) {
  // Blanks, non-ASCII letters, inner dots and a lone "-" are all allowed in a name.
  for (const char* good : {"a", "with blanks", "Süd", "x.y", "-"})
    EXPECT_TRUE(TemplateStore::isValidName(good)) << good;
  // Rejected are the empty name, both slash kinds, the characters " * : < > ? | and control
  // characters such as tab and 0x1f. This is the same set the import rule text below lists.
  for (const std::string& bad : std::vector<std::string>{"", "a/b", "a?", "a\\b", "a:b", "a*", "a<b", "a>b", "a|b",
                                                         "a\"b", std::string("a\tb"), std::string(1, '\x1f')})
    EXPECT_FALSE(TemplateStore::isValidName(bad)) << bad;
}

// A project with a GPS receiver, a spectrometer and a Lumvar sensor holding a
// stabilized spectrum, as a sample file gives it.
struct SampleProject {
  TLumvarProject project;
  // One "cnts" unit is shared by the spectrometer and Lumvar quantities. The GPS quantities get no
  // unit.
  SampleProject() {
    auto unit = std::make_unique<TRecordUnit>();
    unit->setULabel("cnts");
    unit->setULabelEx("count(s)");
    // The project takes ownership. The returned raw pointer stays valid only as long as the
    // project lives.
    TRecordUnit* counts = project.addUnit(std::move(unit));
    add("GPS", "GPS_0815", {"Lat", "Lon"}, nullptr);
    add("Spectrometer", "SPECTRO_2878", {"Livetime", "Spectrum"}, counts);
    add("Lumvar", "STAB_0001", {"StabSpectrum"}, counts);
  }
  // Registers the sensor first, then one quantity per label, each pointing at that sensor and the
  // given unit. Quantity indexes follow the call order: Lat 0, Lon 1, Livetime 2, Spectrum 3,
  // StabSpectrum 4.
  void add(const char* classID, const char* eId, std::vector<const char*> labels, TRecordUnit* unit) {
    auto s = std::make_unique<TRecordSensor>();
    s->setClassID(classID);
    s->setEId(eId);
    TRecordSensor* sensor = project.addSensor(std::move(s));
    for (const char* label : labels) {
      auto q = std::make_unique<TRecordQuantity>();
      q->setSensor(sensor);
      q->setQLabel(label);
      q->setQUnit(unit);
      project.addQuantity(std::move(q));
    }
  }
};

TEST(TemplateFromProjectTest, SelectsEverythingAndSynchronizesOnTheFirstSpectrum) {
  // Allocated on the heap so it can be destroyed at the next step while the template is still
  // checked.
  auto tmpl = std::make_unique<SampleProject>();
  std::unique_ptr<TImportTemplate> t = templateFromProject(tmpl->project);
  tmpl.reset();  // the template stands on its own
  ASSERT_EQ(t->sensors().size(), 3u);
  ASSERT_EQ(t->quantities().size(), 5u);
  // Every quantity is displayed and has a unit. Each points at a sensor found in the template's
  // own list, not in the destroyed project.
  for (const auto& q : t->quantities()) {
    EXPECT_TRUE(q->displayData());
    ASSERT_NE(q->qUnit(), nullptr);
    ASSERT_NE(q->sensor(), nullptr);
    EXPECT_NE(
        std::find_if(t->sensors().begin(), t->sensors().end(), [&](const auto& s) { return s.get() == q->sensor(); }),
        t->sensors().end());
  }
  // Index 3 is the spectrometer's Spectrum, which belongs to the template's second sensor.
  EXPECT_EQ(t->quantities()[3]->sensor(), t->sensors()[1].get());
  EXPECT_EQ(t->quantities()[3]->qUnit()->uLabelEx(), "count(s)");
  // The GPS quantities had a null unit. The template gives them a unit labelled "Unknown" instead.
  EXPECT_EQ(t->quantities()[0]->qUnit()->uLabel(), "Unknown");
  // The synchronizer is the eID of the first sensor that has a spectrum quantity.
  EXPECT_EQ(t->synchronizer(), "SPECTRO_2878");
  // Only the spectrum quantities are offered, in quantity order, as "eID.label". Livetime and the
  // GPS quantities are left out.
  const std::vector<SyncChoice> choices = syncChoices(*t);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].text, "SPECTRO_2878.Spectrum");
  EXPECT_EQ(choices[1].text, "STAB_0001.StabSpectrum");
  EXPECT_EQ(choices[1].quantity, t->quantities()[4].get());

  // No spectrum in the project: no synchronizer and nothing to choose.
  TLumvarProject gpsOnly;
  auto s = std::make_unique<TRecordSensor>();
  s->setClassID("GPS");
  s->setEId("GPS_0815");
  auto q = std::make_unique<TRecordQuantity>();
  q->setSensor(gpsOnly.addSensor(std::move(s)));
  q->setQLabel("Spectrum");  // a spectrum only on a spectrometer
  gpsOnly.addQuantity(std::move(q));
  std::unique_ptr<TImportTemplate> none = templateFromProject(gpsOnly);
  EXPECT_TRUE(none->synchronizer().empty());
  EXPECT_TRUE(syncChoices(*none).empty());
}

TEST(TemplateFromProjectTest, SaveWritesPatternsAndAsksOnlyForAnotherName) {
  ScratchFolder scratch;
  TemplateStore store(scratch.file("store"));
  SampleProject sample;
  std::unique_ptr<TImportTemplate> t = templateFromProject(sample.project);
  ScriptedQuestions no(false);

  // The fifth argument chooses patterns: true stores "STAB_0001" as "^STAB_[0-9]{4}$", where its
  // four digits become a digit class. No file existed yet, so nothing is asked.
  ASSERT_TRUE(store.save(*t, "logging", "Borehole", "STAB_0001", true, no));
  EXPECT_TRUE(no.asked.empty());
  std::string bytes = readBytes(store.fileOf("logging"));
  // rfind with position 0 checks that the bytes start with the header.
  EXPECT_EQ(bytes.rfind("Description=Borehole\r\nSynchronizer=^STAB_[0-9]{4}$\r\n", 0), 0u) << bytes;
  EXPECT_NE(bytes.find(R"x("eID":"^GPS_[0-9]{4}$")x"), std::string::npos);
  // A successful save gives the template the name it was saved under.
  EXPECT_EQ(t->name(), "logging");

  // The same name again: no question (an edited template saved in place).
  ASSERT_TRUE(store.save(*t, "logging", "Borehole 2", "STAB_0001", false, no));
  EXPECT_TRUE(no.asked.empty());
  bytes = readBytes(store.fileOf("logging"));
  // With false, the identifiers are written as given, without patterns.
  EXPECT_EQ(bytes.rfind("Description=Borehole 2\r\nSynchronizer=STAB_0001\r\n", 0), 0u) << bytes;
  EXPECT_NE(bytes.find(R"x("eID":"GPS_0815")x"), std::string::npos);

  // Another template of an existing name: asked, declined, nothing changes.
  std::unique_ptr<TImportTemplate> other = templateFromProject(sample.project);
  // other has no name yet, so the existing logging.parser triggers the question. No returns false.
  EXPECT_FALSE(store.save(*other, "logging", "Other", "SPECTRO_2878", true, no));
  EXPECT_EQ(no.asked, std::vector<std::string>{
                          "The template logging.parser already exists. Do you want to overwrite the existing file?"});
  // The declined save leaves the file byte for byte as it was.
  EXPECT_EQ(readBytes(store.fileOf("logging")), bytes);
  // Its name stays empty because nothing was saved.
  EXPECT_TRUE(other->name().empty());

  try {
    // An invalid name throws before any question or write.
    store.save(*other, "a/b", "", "SPECTRO_2878", true, no);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Please enter a valid template name");
  }
}

}  // namespace

TEST_F(TemplateStoreTest, HoldsOnlyTemplateFileNamesAndListsWhatItCanOpen) {
  // folder() is joined by plain string concatenation, so it ends with a separator. The settings
  // file lives in the store folder.
  const std::string settings = store.folder() + "klio_parser.ini";
  writeFile(settings, "[form_main]\r\n");
  // Every refused name gets this same reason text.
  const std::string rule =
      "a template file is named NAME.parser (\".parser\" in lower case), NAME not empty and free of "
      "control characters and of \" * / : < > ? \\ |.";
  struct Case {
    std::string fileName;
    bool imported;
  };
  // Only an exact lower-case ".parser" ending counts. "x.y.parser" becomes "x.y", while
  // klio_parser.ini is refused and cannot replace the settings file.
  const std::vector<Case> cases{
      {"good.parser", true},   {"klio_parser.ini", false},    {"plain", false},   {"UPPER.PARSER", false},
      {"Mixed.Parser", false}, {"back\\slash.parser", false}, {".parser", false}, {"a.parser.bak", false},
      {"what?.parser", false}, {"x.y.parser", true},
  };
  fs::create_directories(scratch.path() / "in");
  ScriptedQuestions yes(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    const std::string source = (scratch.path() / "in" / c.fileName).string();
    writeFile(source, "Description=d\r\n");
    // Each file is imported on its own, so one refusal cannot affect another case.
    const auto results = store.importFiles({source}, yes);
    ASSERT_EQ(results.size(), 1u);
    if (c.imported) {
      EXPECT_EQ(results[0].outcome, TemplateStore::ImportResult::Outcome::Imported);
    } else {
      EXPECT_EQ(results[0].outcome, TemplateStore::ImportResult::Outcome::Failed);
      EXPECT_EQ(results[0].message, "Failed to import the template!");
      EXPECT_EQ(results[0].reason, rule);
    }
  }
  // No question was asked: each accepted name was new to the store.
  EXPECT_TRUE(yes.asked.empty());
  EXPECT_EQ(readBytes(settings), "[form_main]\r\n");

  // Files put into the store by other means: the list shows exactly the
  // names that show and delete open.
  for (const char* other : {"OTHER.PARSER", "b\\c.parser", ".parser", "tab\t.parser"})
    writeFile(store.folder() + other, "Description=d\r\n");
  const std::vector<std::string> names = store.list();
  // The list leaves out every file whose name breaks the rule.
  EXPECT_EQ(names, (std::vector<std::string>{"good", "x.y"}));
  for (const std::string& name : names) {
    EXPECT_TRUE(store.contains(name)) << name;
    EXPECT_NO_THROW(store.details(name)) << name;
  }
  // contains refuses these names even though their files exist. The empty name would match
  // ".parser".
  for (const char* hidden : {"OTHER", "b\\c", "", "tab\t"}) EXPECT_FALSE(store.contains(hidden)) << hidden;
  // Deleting a listed name succeeds when the answer is Yes.
  EXPECT_TRUE(store.remove("good", yes));
  EXPECT_EQ(store.list(), std::vector<std::string>{"x.y"});
}

TEST_F(TemplateStoreTest, OversizedImportIsRefusedBeforeItIsRead) {
  // An existing big.parser in the store shows whether a refused import touched it.
  writeFile(store.folder() + "big.parser", "stored");
  // A sparse file one byte beyond the limit: refused from its size alone.
  const std::string big = scratch.file("big.parser");
  writeFile(big, "");
  // resize_file extends the empty file without writing data. The size check has to work from the
  // size alone.
  fs::resize_file(big, TImportTemplate::kMaxFileSize + 1);
  ScriptedQuestions yes(true);
  const auto results = store.importFiles({big}, yes);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, TemplateStore::ImportResult::Outcome::Failed);
  EXPECT_EQ(results[0].message, "Failed to import the template!");
  // The reason gives both numbers: the file holds 16777217 bytes, one more than the 16777216
  // allowed.
  EXPECT_EQ(results[0].reason,
            "the file is 16777217 bytes long, more than the 16777216 bytes a template file may hold.");
  // The size check comes before the overwrite question, even though big.parser already exists in
  // the store.
  EXPECT_TRUE(yes.asked.empty());
  EXPECT_EQ(readBytes(store.folder() + "big.parser"), "stored");
  // At the limit it is taken.
  fs::resize_file(big, TImportTemplate::kMaxFileSize);
  EXPECT_EQ(store.importFiles({big}, yes)[0].outcome, TemplateStore::ImportResult::Outcome::Imported);
  // The whole file was copied into the store, replacing the earlier "stored" bytes.
  EXPECT_EQ(fs::file_size(store.folder() + "big.parser"), TImportTemplate::kMaxFileSize);
}
