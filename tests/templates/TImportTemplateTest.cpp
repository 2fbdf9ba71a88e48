/*
 * Tests how import templates are read, written and matched against sensors and quantities. The
 * TemplateFiles fixture points PROGRAMDATA at a fresh folder, so the template store and every file
 * written by a test live there and are removed afterwards. A template file holds a Description=
 * line, a Synchronizer= line, and then one line per sensor: an optional name, "=", and a JSON
 * object whose sensorMeasures array carries the quantities with their units. The tests compare
 * written bytes with hand-built text, read those bytes back, and check that lookups through the
 * template's index agree with a plain scan of its lists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/Document.h"
#include "platform/Error.h"
#include "platform/TextLineReader.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramDataFolder.h"
#include "templates/IdentifierPattern.h"
#include "templates/TImportTemplate.h"
#include "templates/TemplateLoader.h"

using namespace klio;
namespace fs = std::filesystem;

namespace {

// A fresh temporary folder, also the PROGRAMDATA of the test (the store),
// restored after the test.
class TemplateFiles : public ::testing::Test {
 protected:
  // Builds paths under the fixture's folder. write replaces any file of that name, and because the
  // stream is a temporary, the file is closed and flushed before the path is returned for reading.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  klio::testing::ProgramDataFolder programData_;
  // A reference into programData_. It is valid only because programData_ is declared above it and
  // so is constructed first.
  const fs::path& dir_ = programData_.root().path();
};

// Sensor line of a spectrometer as a file holds it: two quantity entries.
const std::string kSpectroLine =
    R"x(={"id":0,"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{"channels":1024,"eID":"DET_0042"},)x"
    R"x("sensorMeasures":[)x"
    R"x({"id":0,"measureLabel":"Spectrum","measureDescriptor":"Gamma spectrum","sensor_id":0,"unit_id":0,"measureType":"array",)x"
    R"x("measureLow":0,"measureHigh":65535,"measureResolution":1,"measureAccuracy":1,"synchronisation_method":0,)x"
    R"x("measureUnit":"cnts","measureUnitEx":"count(s)","displayData":true},)x"
    R"x({"id":1,"measureLabel":"Livetime","measureDescriptor":"","sensor_id":0,"unit_id":1,"measureType":"number",)x"
    R"x("measureLow":0,"measureHigh":10,"measureResolution":0.5,"measureAccuracy":0.5,"synchronisation_method":1,)x"
    R"x("measureUnit":"s","measureUnitEx":"second(s)","displayData":false}]})x";

// A depth counter whose only quantity gives just a label and unit texts, with a null sensorConfig;
// it is used where defaults and a second sensor are needed.
const std::string kDepthLine =
    R"x(={"id":1,"classID":"DepthCounter","eID":"DEPTH_0417","objectVersion":"1.0","sensorConfig":null,"sensorMeasures":[)x"
    R"x({"measureLabel":"Depth","measureUnit":"m","measureUnitEx":"meter(m)"}]})x";

// Reads file into a new template and returns the template whatever the outcome. The boolean answer
// goes to result only when a pointer is given, and errors raised by readFromFile pass through to
// the caller.
std::unique_ptr<TImportTemplate> readTemplate(const std::string& file, bool* result = nullptr) {
  auto t = std::make_unique<TImportTemplate>();
  bool ok = t->readFromFile(file);
  if (result) *result = ok;
  return t;
}

}  // namespace

TEST_F(TemplateFiles, WritesTheFileFormatByteForByte) {
  TImportTemplate t;
  t.setDescription("Bohrloch Süd");  // non-ASCII becomes "?"
  t.setSynchronizer("SPECTRO_2878");
  auto* s = t.sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
  s->setClassID("Spectrometer");
  s->setEId("SPECTRO_2878");
  s->setObjectVersion("1.0");
  s->setSensorConfig(json::Document::fromText(R"x({"site":"Köln","eID":"DET_0042"})x").root());
  auto* u = t.units().emplace_back(std::make_unique<TRecordUnit>()).get();
  // The µ sign also becomes "?", while the quotes and the backslash are written as JSON escapes.
  u->setULabel("µSv/h \"peak\"");  // quotes and backslashes stay valid JSON
  u->setULabelEx("a\\b");
  auto* q = t.quantities().emplace_back(std::make_unique<TRecordTemplateQuantity>()).get();
  q->setSensor(s);
  q->setQUnit(u);
  q->setQLabel("Dose");
  q->setMinimum(0);
  q->setMaximum(100);
  q->setResolution(0.5f);
  q->setAccuracy(1);
  q->setDisplayData(false);
  // A second sensor that has a name and no quantities. Its line starts with the name before "=",
  // and its empty members are written as "", null and [].
  auto* gps = t.sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
  gps->setClassID("GPS");
  gps->setEId("GPS_external");
  gps->setName("gps");

  // Every line ends in CR LF. sensor_id and unit_id are -1 because neither the sensor nor the unit
  // carries an identifier, and measureType is written as an empty text.
  const std::string plain =
      "Description=Bohrloch S?d\r\n"
      "Synchronizer=SPECTRO_2878\r\n"
      R"x(={"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{"site":"K\u00F6ln","eID":"DET_0042"},)x"
      R"x("sensorMeasures":[{"measureLabel":"Dose","measureDescriptor":"","sensor_id":-1,"unit_id":-1,"measureType":"",)x"
      R"x("measureLow":0,"measureHigh":100,"measureResolution":0.5,"measureAccuracy":1,"synchronisation_method":0,)x"
      R"x("measureUnit":"?Sv/h \"peak\"","measureUnitEx":"a\\b","displayData":false}]})x"
      "\r\n"
      R"x(gps={"classID":"GPS","eID":"GPS_external","objectVersion":"","sensorConfig":null,"sensorMeasures":[]})x"
      "\r\n";
  t.writeToFile(path("plain.parser"), false);
  EXPECT_EQ(slurp(path("plain.parser")), plain);

  // In serials mode the synchronizer and every eID of the form prefix_four digits are rewritten,
  // including the one nested in sensorConfig, while GPS_external is kept. 25, 20 and 16 are the
  // lengths of the texts being replaced.
  std::string serials = plain;
  serials.replace(serials.find("Synchronizer=SPECTRO_2878"), 25, "Synchronizer=^SPECTRO_[0-9]{4}$");
  serials.replace(serials.find(R"x("eID":"SPECTRO_2878")x"), 20, R"x("eID":"^SPECTRO_[0-9]{4}$")x");
  serials.replace(serials.find(R"x("eID":"DET_0042")x"), 16, R"x("eID":"^DET_[0-9]{4}$")x");
  t.writeToFile(path("serials.parser"), true);
  EXPECT_EQ(slurp(path("serials.parser")), serials);

  // Every written sensor line is valid JSON behind its "=".
  for (const std::string& text : {plain, serials}) {
    // Sensor lines begin after the line end that follows Synchronizer=. Each one is split at its
    // first "=", so a named sensor line is parsed as well.
    std::size_t a = text.find("\r\n", text.find("Synchronizer=")) + 2;
    while (a < text.size()) {
      std::size_t e = text.find("\r\n", a);
      std::string line = text.substr(a, e - a);
      json::Document d;
      EXPECT_TRUE(d.tryParse(line.substr(line.find('=') + 1))) << line;
      a = e + 2;
    }
  }
}

TEST_F(TemplateFiles, ReadsAFileAndWritesItBack) {
  // LF line ends, a UTF-8 byte-order mark and a UTF-8 description.
  const std::string file = write("Borehole A.parser",
                                 "\xEF\xBB\xBF"
                                 "Description=Süd\nSynchronizer=SPECTRO_2878\n" +
                                     kSpectroLine + "\n");
  bool ok = false;
  auto t = readTemplate(file, &ok);
  ASSERT_TRUE(ok);
  // The name is taken from the file name without its extension.
  EXPECT_EQ(t->name(), "Borehole A");
  EXPECT_EQ(t->description(), "Süd");
  EXPECT_EQ(t->synchronizer(), "SPECTRO_2878");
  ASSERT_EQ(t->sensors().size(), 1u);
  ASSERT_EQ(t->quantities().size(), 2u);
  ASSERT_EQ(t->units().size(), 2u);
  // The second entry of sensorMeasures has unit_id 1 and synchronisation_method 1, and the latter
  // reads as smClosest. Every entry gets its own unit, in order.
  const auto& live = *t->quantities()[1];
  EXPECT_EQ(live.sensor(), t->sensors()[0].get());
  EXPECT_EQ(live.qUnit(), t->units()[1].get());
  EXPECT_EQ(live.qUnit()->uLabelEx(), "second(s)");
  EXPECT_FALSE(live.displayData());
  EXPECT_EQ(live.synchronisationMethod(), TSynchronisationMethod::smClosest);
  EXPECT_TRUE(t->quantities()[0]->displayData());

  // Written back: CR LF, "?" for non-ASCII, the units made while reading have
  // no identifier yet (-1).
  std::string expected = "Description=S?d\r\nSynchronizer=SPECTRO_2878\r\n" + kSpectroLine + "\r\n";
  // Each replace acts on the first remaining occurrence, so the two unit_id members are reset one
  // after the other; 11 is the length of "unit_id":0.
  expected.replace(expected.find(R"x("unit_id":0)x"), 11, R"x("unit_id":-1)x");
  expected.replace(expected.find(R"x("unit_id":1)x"), 11, R"x("unit_id":-1)x");
  EXPECT_EQ(t->toFileText(false), expected);
}

TEST_F(TemplateFiles, ANegativeSensorIdReadsAsNone) {
  // The sensor line leaves out an id below 0, its quantities write the
  // sensor's id as "sensor_id": written once and read again, the text stays.
  const std::string line =
      R"x(={"id":-12,"classID":"GPS","eID":"G","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Dose"}]})x";
  // Read, written, then read and written again: the id -12 is not written, the quantity carries
  // sensor_id -1, and the second text equals the first.
  auto t = readTemplate(write("n.parser", "Description=d\r\nSynchronizer=S\r\n" + line + "\r\n"));
  const std::string once = t->toFileText(false);
  EXPECT_NE(once.find(R"x("sensor_id":-1,)x"), std::string::npos) << once;
  EXPECT_EQ(readTemplate(write("again.parser", once))->toFileText(false), once);
}

TEST_F(TemplateFiles, SerialPatternsSurviveReadingAndWritingAgain) {
  auto t = readTemplate(write("a.parser", "Description=x\r\nSynchronizer=SPECTRO_2878\r\n" + kSpectroLine + "\r\n"));
  // Written with serial patterns. When read back the identifiers are patterns, which either write
  // mode leaves alone, so both modes give the stored bytes.
  t->writeToFile(path("b.parser"), true);
  auto again = readTemplate(path("b.parser"));
  EXPECT_EQ(again->synchronizer(), "^SPECTRO_[0-9]{4}$");
  EXPECT_EQ(again->sensors()[0]->eId(), "^SPECTRO_[0-9]{4}$");
  EXPECT_EQ(again->toFileText(false), slurp(path("b.parser")));
  EXPECT_EQ(again->toFileText(true), slurp(path("b.parser")));

  // The same spectrometer under another serial number is kept.
  TRecordSensor other;
  other.setClassID("Spectrometer");
  other.setEId("SPECTRO_1234");
  // The pattern that was read back matches another serial number, while the literal identifier of
  // the first template does not.
  EXPECT_TRUE(again->hasSensor(other));
  EXPECT_FALSE(t->hasSensor(other));
}

TEST_F(TemplateFiles, ResultRulesOfReading) {
  const std::string head = "Description=d\r\nSynchronizer=SPECTRO_2878\r\n";
  struct Case {
    const char* name;
    std::string text;
    bool result;
    std::size_t sensors;
    std::size_t quantities;
  };
  // result is the answer of readFromFile, and sensors and quantities count what was kept. Fewer
  // than three lines fails even when a sensor was read, and header lines may come in any order. A
  // missing "=" is accepted, a bare CR ends a line, and the last line needs no line end. An empty
  // line or a line of bad JSON ends with false and keeps only what came before. A missing
  // sensorMeasures gives a sensor without quantities.
  const Case cases[] = {
      {"three lines", head + kSpectroLine + "\r\n", true, 1, 2},
      {"two lines only", head, false, 0, 0},
      {"one sensor line only", kSpectroLine + "\r\n", false, 1, 2},
      {"sensor line first", "Description=d\r\n" + kSpectroLine + "\r\nSynchronizer=S\r\n", true, 1, 2},
      {"no equals sign", head + kSpectroLine.substr(1), true, 1, 2},
      {"CR line ends", "Description=d\rSynchronizer=S\r" + kSpectroLine + "\r" + kDepthLine, true, 2, 3},
      {"empty line between sensors", head + kSpectroLine + "\r\n\r\n" + kDepthLine + "\r\n", false, 1, 2},
      {"bad JSON first", head + "={\"classID\":\r\n" + kDepthLine + "\r\n", false, 0, 0},
      {"no sensorMeasures", head + R"x(={"classID":"GPS","eID":"G","sensorConfig":{}})x", true, 1, 0},
  };
  for (const auto& c : cases) {
    // ok starts as the opposite of the expected answer, so a reader that never set it cannot pass.
    bool ok = !c.result;
    auto t = readTemplate(write("case.parser", c.text), &ok);
    EXPECT_EQ(ok, c.result) << c.name;
    EXPECT_EQ(t->sensors().size(), c.sensors) << c.name;
    EXPECT_EQ(t->quantities().size(), c.quantities) << c.name;
    // Each quantity read gets a unit of its own, so units and quantities count alike.
    EXPECT_EQ(t->units().size(), c.quantities) << c.name;
    // The same text read from memory: the same answer and template.
    TImportTemplate fromMemory;
    fromMemory.setName(t->name());
    // The same bytes read from memory into a template that has the file's name, so both templates
    // must write identical text.
    const std::unique_ptr<TextLineReader> reader = TextLineReader::fromBytes(c.text, "case.parser", 16);
    EXPECT_EQ(fromMemory.readLines(*reader), c.result) << c.name;
    EXPECT_EQ(fromMemory.toFileText(false), t->toFileText(false)) << c.name;
  }
}

TEST_F(TemplateFiles, LaterHeaderLinesReplaceEarlierOnesAfterAFailure) {
  // After the bad line, later sensor lines are no longer kept, yet later header lines still
  // replace the earlier values.
  auto t = readTemplate(write("x.parser", "Description=a\r\nSynchronizer=S\r\nnot json\r\n" + kDepthLine +
                                              "\r\nDescription=b\r\nSynchronizer=T\r\n"));
  EXPECT_EQ(t->description(), "b");
  EXPECT_EQ(t->synchronizer(), "T");
  EXPECT_TRUE(t->sensors().empty());
}

TEST_F(TemplateFiles, MissingFileLeavesTheTemplateUnchanged) {
  TImportTemplate t;
  t.setName("keep");
  // Both a full path and a bare name (looked up in the store) fail without changing the name or
  // the lists.
  EXPECT_FALSE(t.readFromFile(path("nothing.parser")));
  EXPECT_FALSE(t.readFromFile("nothing"));
  EXPECT_EQ(t.name(), "keep");
  EXPECT_TRUE(t.sensors().empty());
}

TEST_F(TemplateFiles, OnlyRegularFilesOfBoundedLinesAreRead) {
  // Devices and FIFOs are no template files: never opened (a FIFO would block
  // the reader, a device like /dev/zero would fill its buffer without end).
  const std::string fifo = path("pipe.parser");
  // mkfifo creates a named pipe that only the owner may read and write.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& other : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    TImportTemplate t;
    EXPECT_FALSE(t.readFromFile(other)) << other;
    // resolveTemplateFile answers empty for each of them, and loadTemplate raises with the path in
    // its message.
    EXPECT_EQ(resolveTemplateFile(other), "") << other;
    try {
      loadTemplate(other);
      ADD_FAILURE() << other;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Template " + other + " is not a regular file.");
    }
  }

  // A line may be as long as kMaxLineLength bytes, not longer.
  const std::string head = "Description=d\r\nSynchronizer=S\r\n";
  TImportTemplate atLimit;
  // A last line of exactly kMaxLineLength bytes with no line end is read without raising; the
  // answer is false only because that line is no sensor line.
  EXPECT_FALSE(atLimit.readFromFile(write("long.parser", head + std::string(TImportTemplate::kMaxLineLength, 'x'))));
  TImportTemplate beyond;
  try {
    // One byte more raises. The message names the file by its name alone and states the limit in
    // bytes.
    beyond.readFromFile(write("longer.parser", head + std::string(TImportTemplate::kMaxLineLength + 1, 'x') + "\r\n"));
    ADD_FAILURE() << "a line beyond the limit was read";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "A line of file longer.parser is longer than 1048576 bytes.");
  }
}

TEST_F(TemplateFiles, RecordErrorsAreRaised) {
  const std::string head = "Description=d\r\nSynchronizer=S\r\n";
  // In turn: a line without sensorConfig, a sensorMeasures that is an object instead of an array,
  // and an entry whose displayData is text.
  for (const std::string& line :
       {std::string(R"x(={"classID":"GPS","eID":"G"})x"),
        std::string(R"x(={"classID":"GPS","eID":"G","sensorConfig":{},"sensorMeasures":{}})x"),
        std::string(R"x(={"classID":"GPS","sensorConfig":{},"sensorMeasures":[{"displayData":"yes"}]})x")}) {
    TImportTemplate t;
    EXPECT_THROW(t.readFromFile(write("e.parser", head + line + "\r\n")), Error) << line;
  }
}

TEST_F(TemplateFiles, EntryDefaults) {
  // A displayData that is missing or null reads as true. A null measureUnit gives a unit whose
  // label and extended label are both Unknown, while the depth counter's unit keeps m.
  auto t = readTemplate(write(
      "d.parser",
      "Description=\r\nSynchronizer=\r\n" + kDepthLine + "\r\n" +
          R"x(={"classID":"GPS","eID":"G","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","measureUnit":null,"displayData":null}]})x"));
  ASSERT_EQ(t->quantities().size(), 2u);
  for (const auto& q : t->quantities()) EXPECT_TRUE(q->displayData()) << q->qLabel();
  EXPECT_EQ(t->quantities()[0]->qUnit()->uLabel(), "m");
  EXPECT_EQ(t->quantities()[1]->qUnit()->uLabel(), "Unknown");
  EXPECT_EQ(t->quantities()[1]->qUnit()->uLabelEx(), "Unknown");
}

TEST_F(TemplateFiles, StoreFollowsProgramData) {
  // Asking for the store creates its Lumvar folder under PROGRAMDATA.
  EXPECT_EQ(TImportTemplate::getTemplateStore(), dir_.string() + "/Lumvar/");
  EXPECT_TRUE(fs::is_directory(dir_ / "Lumvar"));
  TImportTemplate t;
  t.setName("Probe");
  EXPECT_EQ(t.defaultFilename(), dir_.string() + "/Lumvar/Probe.parser");

  // A bare name finds the file of that name in the store.
  write("Lumvar/Probe.parser", "Description=stored\r\nSynchronizer=SPECTRO_2878\r\n" + kSpectroLine + "\r\n");
  TImportTemplate byName;
  // A bare name is looked up as store/name.parser, and the template takes that name.
  EXPECT_TRUE(byName.readFromFile("Probe"));
  EXPECT_EQ(byName.description(), "stored");
  EXPECT_EQ(byName.name(), "Probe");

  // The name is the file name up to its last "."; a template without a name
  // is the file ".parser" and reads back with an empty name.
  const std::string body = "Description=d\r\nSynchronizer=S\r\n" + kSpectroLine + "\r\n";
  for (const auto& [file, name] :
       {std::pair<std::string, std::string>{"Lumvar/.parser", ""}, {"Lumvar/Bohrung.v2.parser", "Bohrung.v2"}}) {
    TImportTemplate t2;
    EXPECT_TRUE(t2.readFromFile(write(file, body))) << file;
    EXPECT_EQ(t2.name(), name) << file;
  }

  // The core lookup used by the command line: store name or file path.
  EXPECT_EQ(loadTemplate("Probe")->description(), "stored");
  EXPECT_EQ(loadTemplate(path("Lumvar/Probe.parser"))->name(), "Probe");
  // Nope has no file. Empty holds only two lines, which reading rejects, so loadTemplate raises
  // for both.
  EXPECT_THROW(loadTemplate("Nope"), Error);
  write("Lumvar/Empty.parser", "Description=\r\nSynchronizer=\r\n");
  EXPECT_THROW(loadTemplate("Empty"), Error);

  // An empty PROGRAMDATA falls back on XDG_DATA_HOME (both restored after).
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // Only XDG_DATA_HOME is saved here, because the fixture restores PROGRAMDATA.
  const std::optional<std::string> xdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
  ::setenv("PROGRAMDATA", "", 1);
  ::setenv("XDG_DATA_HOME", (dir_ / "xdg").string().c_str(), 1);
  EXPECT_EQ(TImportTemplate::getTemplateStore(), (dir_ / "xdg").string() + "/Lumvar/");
  if (xdg)
    ::setenv("XDG_DATA_HOME", xdg->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

TEST(TImportTemplateMatching, SensorNeedsClassAndIdentifier) {
  TImportTemplate t;
  auto* s = t.sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
  // The class must match exactly, case included. In regular-expression mode the stored eID is an
  // expression searched in the identifier; in plain mode it is compared as text, so a pattern then
  // matches only itself.
  s->setClassID("Spectrometer");
  s->setEId("^SPECTRO_[0-9]{4}$");
  TRecordSensor in;
  in.setClassID("Spectrometer");
  in.setEId("SPECTRO_0815");
  EXPECT_TRUE(t.hasSensor(in));
  in.setClassID("spectrometer");
  EXPECT_FALSE(t.hasSensor(in));
  in.setClassID("Spectrometer");
  in.setEId("SPECTRO_08150");
  EXPECT_FALSE(t.hasSensor(in));
  t.setUseRegEx(false);
  in.setEId("SPECTRO_0815");
  EXPECT_FALSE(t.hasSensor(in));
  in.setEId("^SPECTRO_[0-9]{4}$");
  EXPECT_TRUE(t.hasSensor(in));

  // A stored identifier that does not compile matches nothing; preparing the
  // template names it.
  t.setUseRegEx(true);
  // A stored expression that does not compile makes hasSensor answer false instead of raising.
  // prepareMatching returns one message for it that names the template and the reason.
  s->setEId("SPECTRO_(");
  in.setEId("SPECTRO_(");
  EXPECT_FALSE(t.hasSensor(in));
  t.setName("S");
  EXPECT_EQ(t.prepareMatching(),
            std::vector<std::string>{"Template S: the identifier \"SPECTRO_(\" is not a valid pattern (missing "
                                     "closing parenthesis at offset 9); it selects no sensor."});
}

// The index by class, label and stored identifier answers as a scan of the
// lists with the plain pattern match would: every kind of stored identifier
// (literals contained in the identifier, all-serials patterns, other
// expressions, invalid ones), first entry in list order, in large groups
// (looked up by substrings) and small ones (scanned).
TEST(TImportTemplateMatching, IndexAnswersAsTheScanOfTheLists) {
  const std::vector<std::string> stored = {
      "GPS_external", "GPS",   "PS_e", "^GPS_[0-9]{4}$", "^GPS_[0-9]{4}",  "GPS.ext",  "^G(PS)_x$", "GPS_(", "S_0",
      "^_[0-9]{4}$",  "rnal$", "0001", "[0-9]",          "^A_B_[0-9]{4}$", "A_B_0042", "B_004",     "x{2}",  "}",
      "a]",           "é",     "G\\PS"};
  const std::vector<std::string> identifiers = {
      "GPS_external", "GPS_0001", "GPS_0001\n", "xGPS_0001", "GPS_00012", "GPS_x",    "G",   "",      "_0001",
      "A_B_0042",     "A_B_004",  "xx",         "}",         "a]",        "\xc3\xa9", "GPS", "G\\PS", "S_0"};
  // Scan of the lists with the plain pattern match; an identifier that does
  // not compile matches nothing.
  const auto matchesPlainly = [](const std::string& identifier, const std::string& s) {
    try {
      return identifierMatches(identifier, s, true);
    } catch (const Error&) {
      return false;
    }
  };
  // With one copy the 21 entries form small groups. With 40 copies there are 840 entries, and the
  // filler literals (such as "0_3Q") come first, so the first matching entry in list order is
  // still one of the real ones.
  for (const std::size_t copies : {1u, 40u}) {  // 40 copies: groups too large to scan
    TImportTemplate t;
    std::vector<std::pair<std::string, bool>> entries;  // stored, displayData, in list order
    for (std::size_t c = 0; c < copies; ++c)
      for (std::size_t i = 0; i < stored.size(); ++i) {
        // Copies after the first are distinct literals that match nothing
        // here, placed before the real ones.
        const std::string eId = c + 1 < copies ? std::to_string(c) + "_" + std::to_string(i) + "Q" : stored[i];
        TRecordSensor* s = t.sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
        s->setClassID("GPS");
        s->setEId(eId);
        auto* q = t.quantities().emplace_back(std::make_unique<TRecordTemplateQuantity>()).get();
        q->setSensor(s);
        q->setQLabel("Lat");
        // Every entry at an index of the form 3n+1 is not displayed, so hasQuantity depends on
        // which entry matches first.
        q->setDisplayData(i % 3 != 1);
        entries.emplace_back(eId, i % 3 != 1);
      }
    for (const std::string& id : identifiers) {
      TRecordSensor in;
      in.setClassID("GPS");
      in.setEId(id);
      TRecordQuantity q;
      q.setSensor(&in);
      q.setQLabel("Lat");
      bool anySensor = false;
      std::optional<bool> firstEntry;
      // The expected answers: hasSensor is true if any entry matches, and hasQuantity takes the
      // displayData of the first matching entry, or false when none matches.
      for (const auto& [eId, display] : entries)
        if (matchesPlainly(id, eId)) {
          anySensor = true;
          if (!firstEntry) firstEntry = display;
        }
      EXPECT_EQ(t.hasSensor(in), anySensor) << id << " x" << copies;
      EXPECT_EQ(t.hasQuantity(q), firstEntry.value_or(false)) << id << " x" << copies;
      for (const std::string& s : stored)
        EXPECT_EQ(t.identifierMatches(id, s), matchesPlainly(id, s)) << id << " / " << s;
      // A label or a class with no entries answers false.
      q.setQLabel("Lon");
      EXPECT_FALSE(t.hasQuantity(q)) << id;
      in.setClassID("Spectrometer");
      EXPECT_FALSE(t.hasSensor(in)) << id;
    }
  }
}

TEST(TImportTemplateMatching, OnlyTheFirstQualifyingEntryCounts) {
  TImportTemplate t;
  auto* a = t.sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
  a->setClassID("GPS");
  a->setEId("GPS_");
  auto* b = t.sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
  b->setClassID("GPS");
  b->setEId("GPS_external");
  auto add = [&](TRecordSensor* s, const char* label, bool display) {
    auto* q = t.quantities().emplace_back(std::make_unique<TRecordTemplateQuantity>()).get();
    q->setSensor(s);
    q->setQLabel(label);
    q->setDisplayData(display);
  };
  add(a, "Lat", false);
  add(b, "Lat", true);
  add(b, "Lon", true);

  TRecordSensor in;
  in.setClassID("GPS");
  in.setEId("GPS_external");
  TRecordQuantity q;
  q.setSensor(&in);
  q.setQLabel("Lat");
  EXPECT_FALSE(t.hasQuantity(q));  // "GPS_" matches first and is not displayed
  q.setQLabel("Lon");
  EXPECT_TRUE(t.hasQuantity(q));
  q.setQLabel("Height");
  EXPECT_FALSE(t.hasQuantity(q));
  t.setUseRegEx(false);
  q.setQLabel("Lat");
  EXPECT_TRUE(t.hasQuantity(q));  // now only the exact identifier qualifies
  TRecordQuantity noSensor;
  noSensor.setQLabel("Lat");
  // A quantity without a sensor answers false even though its label exists.
  EXPECT_FALSE(t.hasQuantity(noSensor));
}

TEST_F(TemplateFiles, WritesOnlyWhatReadsBackAndNeverCutsAnOlderFile) {
  const std::string older = "Description=older\r\nSynchronizer=S\r\n" + kDepthLine + "\r\n";
  const std::string stored = write("stored.parser", older);

  // Entries read in their shortest form are written with every member: a
  // sensor line of 5000 of them reads (90 kB) but would be written far
  // beyond the reader's line limit. Refused, and the older file stays.
  std::string entries;
  for (int i = 0; i < 5000; ++i)
    entries += std::string(i ? "," : "") + R"({"measureLabel":"q)" + std::to_string(i) + "\"}";
  const std::string wide = write("wide.parser", std::string("Description=d\r\nSynchronizer=S\r\n") +
                                                    R"(={"classID":"Probe","eID":"P_0001","sensorConfig":null,)"
                                                    R"("sensorMeasures":[)" +
                                                    entries + "]}\r\n");
  bool ok = false;
  auto t = readTemplate(wide, &ok);
  ASSERT_TRUE(ok);
  try {
    t->writeToFile(stored, false);
    ADD_FAILURE() << "a template that cannot be read back was written";
  } catch (const Error& e) {
    const std::string message = e.what();
    const std::string start =
        "The template cannot be written to " + stored + ": the line of sensor Probe P_0001 (5000 quantities) would be ";
    // rfind at offset 0 checks that the message starts with start, and ends_with checks its tail,
    // so the byte count between them is not fixed by the test.
    EXPECT_EQ(message.rfind(start, 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(" bytes long, more than the 1048576 bytes a template line may hold.")) << message;
  }
  EXPECT_TRUE(slurp(stored) == older) << "the older template was changed";

  // A write the disk refuses (here a file size limit) leaves the older file
  // whole, and no partial file beside it.
  auto small = readTemplate(write("small.parser", "Description=d\r\nSynchronizer=S\r\n" + kSpectroLine + "\r\n"));
  {
    // 64 bytes is less than the template being written, so the write fails inside this scope. The
    // old limit and the old SIGXFSZ handler come back at the closing brace, before the file is
    // read again.
    klio::testing::FileSizeLimit limit(64);
    try {
      small->writeToFile(stored, false);
      ADD_FAILURE() << "a write beyond the limit succeeded";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Writing to file " + stored + " failed.");
    }
  }
  EXPECT_TRUE(slurp(stored) == older) << "the older template was changed";
  std::vector<std::string> names;
  // Only the three files written by the test remain: neither failed write has left any other
  // regular file in the folder.
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.is_regular_file()) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"small.parser", "stored.parser", "wide.parser"}));
}
