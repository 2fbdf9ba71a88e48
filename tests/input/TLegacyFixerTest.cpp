/*
 * Tests the legacy fixer, which rewrites old record lines in place before they are parsed.
 * Borehole concentration arrays become named STABSPECTRO values, the nested "data" object of
 * JSON_external records is flattened into v, and an enciphered calibration on the first line is
 * wrapped into an OCF record. The fixer takes a callback that receives each description document
 * it injects; the direct tests pass a no-op or collect the compact text. The ReaderTest cases read
 * whole files and check that the injected descriptions give sensors and quantities, and that the
 * converted records become measurements.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReaderFixture.h"
#include "input/TLegacyFixer.h"
#include "json/Writer.h"
#include "platform/Cipher.h"

namespace klio::test {
namespace {

using ::testing::ElementsAre;

// The eID here is not BoreHoleMeasurement; LegacyGuidInjectsStabSpectro shows that this MSGUID
// alone is enough for the STABSPECTRO description to be injected.
const char* kGuidRecord =
    R"([{"eID":"SOMETHING","MSGUID":"A3B10F94-9390-420C-8273-0500E07F1E2C","vT":1577836800000,"v":{"Depth":1}}])";

// The text conversions, with the injected lines collected as text.
struct TextCase {
  const char* name;
  std::uint32_t lineNr;
  std::string line;
  std::string expected;  // the line after the conversion
};

class FixerText : public ::testing::TestWithParam<TextCase> {};

// parseLine edits the string in place, so every line it does not convert must come back byte for
// byte.
TEST_P(FixerText, RewritesTheLine) {
  const TextCase& c = GetParam();
  TLegacyFixer fixer([](const json::Document&) {});
  std::string line = c.line;
  fixer.parseLine(line, c.lineNr);
  EXPECT_EQ(line, c.expected);
}

// Enciphered with either key, this gives the input of the calibration cases.
const std::string kCalibrationPlain = R"([{"FDetectorID":"detector-0001","FToolDiameter":42}])";

// In the borehole cases AConc[0..2] become K40, U238 and Th232, SConc gives the matching
// s-prefixed values, and a fourth element adds Cs137. Depth moves first even when it followed
// AConc, and eID moves to the end. boreholeFloat shows the values pass through float, so 123.4 is
// written as 123.4000015258789. In external, the members of "data" go after the other members of
// v.
INSTANTIATE_TEST_SUITE_P(
    Legacy, FixerText,
    ::testing::Values(
        TextCase{
            "borehole3", 5,
            R"([{"eID":"BoreHoleMeasurement","vT":1577836800000,"v":{"Depth":12.5,"AConc":[100,20,30],"SConc":[5,1,2]}}])",
            R"([{"vT":1577836800000,"v":{"Depth":12.5,"K40":100,"sK40":5,"U238":20,"sU238":1,"Th232":30,"sTh232":2},"eID":"STABSPECTRO"}])"},
        TextCase{
            "borehole4", 5,
            R"([{"eID":"BoreHoleMeasurement","vT":1,"v":{"AConc":[100,20,30,4],"Depth":1,"SConc":[5,1,2,0.5]}}])",
            R"([{"vT":1,"v":{"Depth":1,"K40":100,"sK40":5,"U238":20,"sU238":1,"Th232":30,"sTh232":2,"Cs137":4,"sCs137":0.5},"eID":"STABSPECTRO"}])"},
        TextCase{
            "boreholeFloat", 5, R"([{"eID":"BoreHoleMeasurement","v":{"AConc":[123.4,0,0],"SConc":[0.1,0,0]}}])",
            R"([{"v":{"K40":123.4000015258789,"sK40":0.10000000149011612,"U238":0,"sU238":0,"Th232":0,"sTh232":0},"eID":"STABSPECTRO"}])"},
        TextCase{"external", 5, R"([{"eID":"JSON_external","vT":1,"v":{"a":1,"data":{"b":2,"c":3},"d":4}}])",
                 R"([{"eID":"JSON_external","vT":1,"v":{"a":1,"d":4,"b":2,"c":3}}])"},
        TextCase{"externalWithoutV", 5, R"([{"eID":"JSON_external","vT":1}])", R"([{"eID":"JSON_external","vT":1}])"},
        TextCase{
            "firstLineCalibration", 0, encipher(kCalibrationPlain, kCipherKey2),
            R"([{"ocf_name":"Unknown","encrypted_ocf_string":")" + encipher(kCalibrationPlain, kCipherKey2) + R"("}])"},
        TextCase{"calibrationOnLaterLine", 1, encipher(kCalibrationPlain, kCipherKey1),
                 encipher(kCalibrationPlain, kCipherKey1)},
        TextCase{"firstLineOtherCipherText", 0, encipher(R"([{"a":1}])", kCipherKey1),
                 encipher(R"([{"a":1}])", kCipherKey1)},
        TextCase{"firstLineJunk", 0, "#### junk", "#### junk"},
        TextCase{"untouched", 0, R"([{"eID":"X","vT":1,"v":{"a":1}}])", R"([{"eID":"X","vT":1,"v":{"a":1}}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines fail in turn on a v that is not an object, two-element arrays, lengths of 4 against 3,
// a non-number concentration, a missing AConc, and a JSON_external v that is not an object; each
// must throw Error rather than pass through.
TEST(LegacyFixer, FailuresAreErrors) {
  TLegacyFixer fixer([](const json::Document&) {});
  for (const char* line : {
           R"([{"eID":"BoreHoleMeasurement","v":[1]}])",
           R"([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2],"SConc":[1,2,3]}}])",
           R"([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,2,3,4],"SConc":[1,2,3]}}])",
           R"([{"eID":"BoreHoleMeasurement","v":{"AConc":[1,"x",3],"SConc":[1,2,3]}}])",
           R"([{"eID":"BoreHoleMeasurement","v":{"SConc":[1,2,3]}}])",
           R"([{"eID":"JSON_external","v":5}])",
       }) {
    std::string l = line;
    EXPECT_THROW(fixer.parseLine(l, 3), Error) << line;
  }
}

TEST(LegacyFixer, ExternalDescriptionEscapesNames) {
  std::vector<std::string> injected;
  // Each injected description is kept as compact text so that it can be parsed again and
  // inspected.
  TLegacyFixer fixer([&](const json::Document& d) { injected.push_back(json::toCompact(d.root())); });
  // The names hold a quote and a backslash; because "data" is flattened, both names become
  // measures, and their labels must survive escaping.
  std::string line = R"([{"eID":"JSON_external","vT":1,"v":{"a\"b":1,"data":{"c\\d":2}}}])";
  fixer.parseLine(line, 1);
  ASSERT_EQ(injected.size(), 1u);
  const json::Document d = json::Document::fromText(injected[0]);
  const json::Value measures = d.root().at(0).find("sensorMeasures");
  ASSERT_EQ(measures.size(), 2u);
  EXPECT_EQ(measures.at(0).find("measureLabel").stringValue(), "a\"b");
  EXPECT_EQ(measures.at(1).find("measureLabel").stringValue(), "c\\d");
  // Once per file.
  fixer.parseLine(line, 2);
  // The second call on the same fixer injects nothing, so the once-per-file state is held by the
  // fixer instance.
  EXPECT_EQ(injected.size(), 1u);
}

TEST(LegacyFixer, StoredDescriptionsAreValid) {
  // The stored descriptions are static, so they can be checked without a fixer.
  const json::Value stab = TLegacyFixer::stabSpectroDocument().root().at(0);
  EXPECT_EQ(stab.find("classID").stringValue(), "Lumvar");
  EXPECT_EQ(stab.find("sensorMeasures").size(), 16u);
  EXPECT_EQ(stab.find("sensorConfig").find("LumvarConfig").find("OCFfile").stringValue(),
            "detector-0001_calibration.ocf");
  const json::Value gps = TLegacyFixer::gpsExternalDocument().root().at(0);
  EXPECT_EQ(gps.find("objectVersion").numberText(), "1");
  ASSERT_EQ(gps.find("sensorMeasures").size(), 7u);
  // The sixth GPS measure has no measureUnitEx, so that member cannot be taken for granted.
  EXPECT_FALSE(gps.find("sensorMeasures").at(5).has("measureUnitEx"));
}

// Through the reader: the injected descriptions and the converted records.
TEST_F(ReaderTest, LegacyBoreholeRecords) {
  const std::string bore =
      R"([{"eID":"BoreHoleMeasurement","MSGUID":"A3B10F94-9390-420C-8273-0500E07F1E2C","vT":1577836800000,"v":{"Depth":12.5,"StabSpectrum":[1,2,3],"AConc":[123.4,20,30],"SConc":[5,1,2]}}])";
  // The fourth line has a one-element AConc, so its conversion fails; the reader reports it and
  // goes on, which leaves three measurements from the three bore lines.
  ReadResult r =
      readLines({kSystemLine, bore, bore, R"([{"eID":"BoreHoleMeasurement","vT":1,"v":{"AConc":[1]}}])", bore});
  EXPECT_THAT(r.messages(), ElementsAre("Invalid data on line 4 of file f.json."));
  ASSERT_EQ(project->sensors().size(), 1u);
  EXPECT_EQ(project->sensors()[0]->classID(), "Lumvar");
  EXPECT_EQ(project->quantities().size(), 16u);
  ASSERT_EQ(project->measurements().size(), 3u);
  const auto& data = project->measurements()[0]->data();
  ASSERT_EQ(data.size(), 8u);  // Depth, StabSpectrum, K40 .. sTh232
  EXPECT_TRUE(data[1]->quantity()->isSpectrum());
  EXPECT_EQ(data[2]->quantity()->qLabel(), "K40");
  // The stored value is 123.4 rounded to float, the same rounding as in the text conversion.
  EXPECT_EQ(data[2]->value(), static_cast<double>(123.4f));
}

TEST_F(ReaderTest, LegacyGuidInjectsStabSpectro) {
  readLines({kGuidRecord});
  EXPECT_EQ(project->getSensorByEId("STABSPECTRO")->classID(), "Lumvar");
  EXPECT_EQ(project->quantities().size(), 16u);
}

TEST_F(ReaderTest, LegacyExternalData) {
  const std::string rec = R"([{"eID":"JSON_external","vT":1577836800000,"v":{"a":1,"data":{"b":2,"c":3}}}])";
  // The description is built from the first JSON_external record only, giving quantities a, b and
  // c in that order.
  readLines({rec, R"([{"eID":"JSON_external","vT":1577836801000,"v":{"a":4,"e":5}}])"});
  ASSERT_EQ(project->quantities().size(), 3u);
  EXPECT_EQ(project->quantities()[2]->qLabel(), "c");
  EXPECT_EQ(project->quantities()[2]->floatFormat(), "0.0000000");
  ASSERT_EQ(project->measurements().size(), 2u);
  ASSERT_EQ(project->measurements()[0]->data().size(), 3u);
  EXPECT_EQ(project->measurements()[0]->data()[2]->value(), 3.0);
  EXPECT_EQ(project->measurements()[1]->data().size(), 1u);  // "e" has no quantity
  // A later file injects again, but the first description wins.
  readLines({R"([{"eID":"JSON_external","vT":1577836802000,"v":{"e":6}}])"});
  EXPECT_EQ(project->quantities().size(), 3u);
  // The later record holds only e, which has no quantity, so it adds no measurement.
  EXPECT_EQ(project->measurements().size(), 2u);
}

TEST_F(ReaderTest, LegacyGpsInjection) {
  ReadResult r = readLines({gpsLine(5), gpsLine(6)});
  EXPECT_TRUE(r.errors.empty());
  // With the conversion on, the GPS description gives 7 quantities and each line a measurement.
  EXPECT_EQ(project->quantities().size(), 7u);
  EXPECT_EQ(project->measurements().size(), 2u);
  // Without the conversion, nothing is known about the GPS.
  newProject();
  // The callback turns the conversion off on the importer before the line is read.
  readLines({gpsLine(5)}, [](TImporterJSON& i) { i.setFixLegacyIssues(false); });
  EXPECT_TRUE(project->sensors().empty());
}

TEST_F(ReaderTest, LegacyFirstLineCalibration) {
  const std::string enc = encipher(R"([{"FDetectorID":"d","FToolDiameter":42}])", kCipherKey1);
  // The enciphered calibration is on the first line and is kept verbatim as an OCF string; the
  // system line after it still reads without errors.
  ReadResult r = readLines({enc, kSystemLine});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_THAT(project->OCFStrings(), ElementsAre(enc));
}

}  // namespace
}  // namespace klio::test
