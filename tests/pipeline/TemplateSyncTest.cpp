// The synchronize stage of the parser driver, and templates applied to the
// import of a generated campaign.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/TKLIOParser.h"
#include "platform/Error.h"
#include "support/ProgramDataFolder.h"
#include "support/ScratchFolder.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"

using namespace klio;
namespace fs = std::filesystem;

namespace {

// Records the driver's events in order as text.
struct EventLog {
  // Entries read "state o->n", "error message" or "progress p", with p written by std::to_string
  // in six decimals, as in "progress 1.000000".
  std::vector<std::string> events;
  void attach(TKLIOParser& parser) {
    // Only these three callbacks are set; the others keep their defaults.
    parser.setEvents({.onProgress = [this](void*, float p) { events.push_back("progress " + std::to_string(p)); },
                      .onError = [this](void*, const std::string& m) { events.push_back("error " + m); },
                      .onStateChange =
                          [this](void*, TParseState o, TParseState n) {
                            events.push_back("state " + std::to_string(static_cast<int>(o)) + "->" +
                                             std::to_string(static_cast<int>(n)));
                          }});
  }
};

// The not-found message as EventLog records it, behind the error prefix.
const std::string kNotFound =
    "error The spectra specified in the template were not found, unable to synchronize the project.";

// Two spectrometers (each a spectrum every 2 s) and a depth counter (every
// second) in the driver's project, with one import set.
struct DriverProject {
  TKLIOParser parser;
  // One quantity per spectrometer, both labelled Spectrum, so only the sensor identifier tells
  // them apart.
  TRecordQuantity* spectrum[2] = {};
  TRecordQuantity* depth = nullptr;

  DriverProject() {
    TLumvarProject& p = parser.lumvarProject();
    TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
    const char* ids[2] = {"SPECTRO_1111", "SPECTRO_2222"};
    for (int i = 0; i < 2; ++i) {
      auto s = std::make_unique<TRecordSensor>();
      s->setClassID("Spectrometer");
      s->setEId(ids[i]);
      auto q = std::make_unique<TRecordQuantity>();
      q->setSensor(p.addSensor(std::move(s)));
      q->setQLabel("Spectrum");
      spectrum[i] = p.addQuantity(std::move(q));
    }
    auto s = std::make_unique<TRecordSensor>();
    s->setClassID("DepthCounter");
    s->setEId("DEPTH_0417");
    auto q = std::make_unique<TRecordQuantity>();
    q->setSensor(p.addSensor(std::move(s)));
    q->setQLabel("Depth");
    depth = p.addQuantity(std::move(q));
    // Even t holds depth t, odd t a spectrum of spectrometer (t / 2) % 2: SPECTRO_1111 at 1, 5 and
    // 9 s, SPECTRO_2222 at 3 and 7 s, depth at 0, 2, 4, 6 and 8 s.
    for (int t = 0; t < 10; ++t) {
      auto m = std::make_unique<TRecordMeasurement>();
      // Day 45000 plus t seconds in days, one measurement per second.
      m->setTimeStamp(45000 + t / 86400.0);
      if (t % 2)
        m->addData(p.newDataArray(spectrum[(t / 2) % 2], set, 4));
      else
        m->addData(p.newData(depth, set, t));
      p.addMeasurement(std::move(m));
    }
    // Tests read the project right after synchronize(), so the driver is set to wait for its
    // worker threads.
    parser.setWaitForThreads(true);
  }
  // Gives the driver a template whose synchronizer identifier is taken as a pattern or, with
  // useRegEx false, as exact text.
  void useTemplate(const std::string& synchronizer, bool useRegEx = true) {
    auto t = std::make_unique<TImportTemplate>();
    t->setSynchronizer(synchronizer);
    t->setUseRegEx(useRegEx);
    parser.setTemplate(std::move(t));
  }
  // How many spectra of each spectrometer received a computed depth.
  std::vector<int> servedPoints() {
    std::vector<int> served(2, 0);
    for (const auto& m : parser.lumvarProject().measurements())
      for (int i = 0; i < 2; ++i)
        if (m->data()[0]->quantity() == spectrum[i] && m->hasQuantity(depth)) ++served[i];
    return served;
  }
};

}  // namespace

// Every case leaves the driver without a spectrum to synchronize on. It must report the not-found
// error, then progress 1, return to idle (state 0) and add no set.
TEST(TKLIOParserSynchronize, NoMatchingSpectrumReportsAndReturnsToIdle) {
  struct Case {
    const char* name;
    const char* synchronizer;  // nullptr: no template at all
    bool useRegEx;
    std::vector<std::string> extraErrors;
  };
  // Identifiers match case-sensitively. In exact mode a pattern is compared as plain text, so
  // neither the lowercase name nor the pattern finds a spectrometer.
  const std::vector<Case> cases = {
      {"no template", nullptr, true, {}},
      {"other sensor", "DEPTH_0417", true, {}},
      {"case differs", "spectro_1111", true, {}},
      {"pattern in exact mode", "^SPECTRO_[0-9]{4}$", false, {}},
      {"invalid pattern",
       "SPECTRO_(",
       true,
       {"error The automatic template: the identifier \"SPECTRO_(\" is not a valid pattern (missing closing "
        "parenthesis at offset 9); it selects no sensor."}},
  };
  for (const auto& c : cases) {
    DriverProject d;
    d.parser.setWaitForThreads(false);  // the failure path never waits
    if (c.synchronizer) d.useTemplate(c.synchronizer, c.useRegEx);
    EventLog log;
    log.attach(d.parser);
    d.parser.synchronize();
    std::vector<std::string> want = {"state 0->2"};
    want.insert(want.end(), c.extraErrors.begin(), c.extraErrors.end());
    want.insert(want.end(), {kNotFound, "progress 1.000000", "state 2->0"});
    EXPECT_EQ(log.events, want) << c.name;
    EXPECT_EQ(d.parser.parseState(), TParseState::psIdle) << c.name;
    EXPECT_EQ(d.parser.lumvarProject().sets().size(), 1u) << c.name;
  }
}

TEST(TKLIOParserSynchronize, TheLastMatchingSpectrumIsTheTimeBase) {
  struct Case {
    const char* synchronizer;
    bool useRegEx;
    std::vector<int> served;
  };
  // SPECTRO_2222's spectra at 3 and 7 s both lie between depths, giving {0, 2}. For SPECTRO_1111
  // only 1 and 5 s are served, giving {2, 0}.
  const Case cases[] = {
      {"^SPECTRO_[0-9]{4}$", true, {0, 2}},  // both match: the last one wins
      {"SPECTRO_1111", true, {2, 0}},        // its spectrum at 9 s lies after the last depth
      {"SPECTRO_1111", false, {2, 0}},
      {"SPECTRO_", true, {0, 2}},  // a plain stored identifier is not anchored
  };
  for (const auto& c : cases) {
    DriverProject d;
    d.useTemplate(c.synchronizer, c.useRegEx);
    EventLog log;
    log.attach(d.parser);
    d.parser.synchronize();
    EXPECT_EQ(log.events, (std::vector<std::string>{"state 0->2", "progress 1.000000", "state 2->0"}))
        << c.synchronizer;
    EXPECT_EQ(d.servedPoints(), c.served) << c.synchronizer;
    ASSERT_EQ(d.parser.lumvarProject().sets().size(), 2u);
    // The output set's description names the quantity label, the same Spectrum for either
    // spectrometer.
    EXPECT_EQ(d.parser.lumvarProject().sets()[1]->description(), "Data synchronized on Spectrum.");
  }
}

TEST(TKLIOParserSynchronize, WindowIsThirtySecondsByDefault) {
  DriverProject d;
  d.useTemplate("SPECTRO_2222");
  // Move the last depth value to 48 s: the spectrum at 7 s lies more than
  // 30 s before it and gets nothing.
  TLumvarProject& p = d.parser.lumvarProject();
  // Index 8 is the depth at 8 s, since measurements were added in time order; at 48 s it is 41 s
  // after the spectrum at 7 s.
  p.measurements()[8]->setTimeStamp(45000 + 48 / 86400.0);
  d.parser.synchronize();
  EXPECT_EQ(d.servedPoints(), (std::vector<int>{0, 1}));
  DriverProject wide;
  wide.useTemplate("SPECTRO_2222");
  wide.parser.lumvarProject().measurements()[8]->setTimeStamp(45000 + 48 / 86400.0);
  // 60 s in days; the 41 s now fits and both SPECTRO_2222 spectra are served.
  wide.parser.setMaxSyncTimeDiff(60.0f / 86400.0f);
  wide.parser.synchronize();
  EXPECT_EQ(wide.servedPoints(), (std::vector<int>{0, 2}));
}

// ---- a generated campaign read through templates ----

namespace {

// Runs a campaign generator once per suite into a scratch folder, then imports the result through
// templates written into each test's program data store.
class CampaignTemplates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<klio::testing::ScratchFolder>();
    dir_ = &scratch_->path();
    // Half a minute of data in one file, made by running python3 through the shell; a nonzero exit
    // status fails the suite setup.
    const std::string cmd = std::string("python3 \"") + KLIO_SOURCE_DIR + "/tools/gen_campaign.py\" \"" +
                            (*dir_ / "campaign").string() + "\" --minutes 0.5 --files 1 --quiet";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The same campaign from a spectrometer with another serial number.
    fs::create_directories(*dir_ / "other");
    for (const auto& e : fs::directory_iterator(*dir_ / "campaign")) {
      if (e.path().extension() != ".json") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      // Every occurrence is replaced. Both identifiers have 12 characters, so searching on from i
      // never takes the new text for a match.
      for (std::size_t i = text.find("SPECTRO_2878"); i != std::string::npos; i = text.find("SPECTRO_2878", i))
        text.replace(i, 12, "SPECTRO_1234");
      // Written back in binary, so the copy differs from the original only in the serial number.
      std::ofstream(*dir_ / "other" / e.path().filename(), std::ios::binary) << text;
    }
  }
  static void TearDownTestSuite() {
    // dir_ points into scratch_, so it is cleared before the folder is released.
    dir_ = nullptr;
    scratch_.reset();
  }

  // A template keeping the spectrometer and the depth counter.
  static void writeTemplate(const std::string& name, bool serialsAsRegEx) {
    // Lines end in CRLF, and each line starting with = holds one sensor as JSON with the measures
    // to keep. The spectrometer lists Spectrum, Livetime and Total, yet the import test expects
    // only Spectrum and Livetime from it.
    const std::string text =
        "Description=spectra and depth\r\nSynchronizer=SPECTRO_2878\r\n"
        R"x(={"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[)x"
        R"x({"measureLabel":"Spectrum"},{"measureLabel":"Livetime"},{"measureLabel":"Total","displayData":false}]})x"
        "\r\n"
        R"x(={"classID":"DepthCounter","eID":"DEPTH_0417","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[)x"
        R"x({"measureLabel":"Depth"}]})x"
        "\r\n";
    // The text is written to a raw file and read back, then renamed and saved under the template's
    // default file name. serialsAsRegEx decides how serial numbers are saved, which the regex test
    // sees as ^SPECTRO_[0-9]{4}$.
    const std::string raw = (*dir_ / "raw.parser").string();
    std::ofstream(raw, std::ios::binary) << text;
    TImportTemplate t;
    ASSERT_TRUE(t.readFromFile(raw));
    t.setName(name);
    t.writeToFile(t.defaultFilename(), serialsAsRegEx);
  }

  static std::unique_ptr<TKLIOParser> importWith(const std::string& templateName, const std::string& folder,
                                                 std::vector<std::string>* errors) {
    // A new driver for each import, waiting for its threads, with the named template loaded from
    // the store and errors collected into the caller's vector.
    auto parser = std::make_unique<TKLIOParser>();
    parser->setWaitForThreads(true);
    parser->setTemplate(loadTemplate(templateName));
    parser->setEvents({.onError = [errors](void*, const std::string& m) { errors->push_back(m); }});
    // Every .json file of the folder is added before the import runs.
    for (const auto& e : fs::directory_iterator(*dir_ / folder))
      if (e.path().extension() == ".json") parser->addFile(e.path().string());
    parser->importFiles();
    return parser;
  }

  static std::vector<std::string> sensorIds(const TLumvarProject& p) {
    std::vector<std::string> out;
    for (const auto& s : p.sensors()) out.push_back(s->eId());
    return out;
  }

  // The template store of each test; PROGRAMDATA is restored after it.
  klio::testing::ProgramDataFolder programData_;

  // Shared by all tests of the suite; set in SetUpTestSuite and released in TearDownTestSuite.
  static inline std::unique_ptr<klio::testing::ScratchFolder> scratch_;
  static inline const fs::path* dir_ = nullptr;
};

}  // namespace

TEST_F(CampaignTemplates, KeepsOnlyTheSensorsAndQuantitiesOfTheTemplate) {
  writeTemplate("spectra_depth", false);
  std::vector<std::string> errors;
  auto parser = importWith("spectra_depth", "campaign", &errors);
  const TLumvarProject& p = parser->lumvarProject();
  // Only the template's two sensors remain, and no datum of the campaign's GPS sensor is kept.
  EXPECT_EQ(sensorIds(p), (std::vector<std::string>{"SPECTRO_2878", "DEPTH_0417"}));
  std::vector<std::string> labels;
  for (const auto& q : p.quantities()) labels.push_back(q->qLabel());
  // Total is expected to be absent, though the template lists it with displayData false.
  EXPECT_EQ(labels, (std::vector<std::string>{"Spectrum", "Livetime", "Depth"}));
  std::size_t spectra = 0;
  for (const auto& m : p.measurements()) {
    ASSERT_FALSE(m->data().empty());
    for (const TRecordData* d : m->data()) EXPECT_NE(d->quantity()->sensor()->classID(), "GPS");
    if (m->hasQuantity(p.quantities()[0].get())) ++spectra;
  }
  EXPECT_GT(spectra, 20u);
  // gtest streams errors.front() only when the check fails, so it is never read from an empty
  // vector.
  EXPECT_TRUE(errors.empty()) << errors.front();

  // Every spectrum inside the depth readings receives a depth.
  parser->synchronize();
  EXPECT_TRUE(errors.empty()) << errors.front();
  std::size_t served = 0;
  for (const auto& m : p.measurements())
    if (m->hasQuantity(p.quantities()[0].get()) && m->hasQuantity(p.quantities()[2].get())) ++served;
  // A spectrum at either end of the depth readings may get no depth, so one fewer is allowed.
  EXPECT_GE(served, spectra - 1);
  EXPECT_GT(served, 0u);

  // Under another serial number the spectrometer is not this template's.
  errors.clear();
  auto other = importWith("spectra_depth", "other", &errors);
  // In exact mode SPECTRO_1234 does not match the template's SPECTRO_2878, so only the depth
  // counter is kept.
  EXPECT_EQ(sensorIds(other->lumvarProject()), (std::vector<std::string>{"DEPTH_0417"}));
}

TEST_F(CampaignTemplates, MatchAllSerialNumbersKeepsTheSpectrometerUnderAnotherSerial) {
  writeTemplate("all_serials", true);
  std::vector<std::string> errors;
  auto parser = importWith("all_serials", "other", &errors);
  // Saved with serialsAsRegEx, the template's synchronizer is read back as an anchored pattern for
  // any four digits.
  EXPECT_EQ(parser->importTemplate()->synchronizer(), "^SPECTRO_[0-9]{4}$");
  const TLumvarProject& p = parser->lumvarProject();
  EXPECT_EQ(sensorIds(p), (std::vector<std::string>{"SPECTRO_1234", "DEPTH_0417"}));
  std::size_t spectra = 0;
  for (const auto& m : p.measurements())
    if (m->hasQuantity(p.quantities()[0].get())) ++spectra;
  EXPECT_GT(spectra, 20u);

  parser->synchronize();
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The synchronized set is the last of the project's sets.
  EXPECT_EQ(p.sets().back()->sLabel(), "Synchronized data");
}
