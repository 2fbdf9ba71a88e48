/*
 * Tests of TImporterJSON built on ReaderTest: a parameterised table of single lines checked on the
 * fast and general paths, both on a worker thread and in process through a 64-byte buffer;
 * comparisons showing that the fast and general paths, and reading ahead on a second thread,
 * import the same measurements with the same errors; and checks of time stamps, blank-line
 * numbering, the error limit that abandons a file, pause markers, enciphered and foreign-system
 * files, sensor descriptions, calibration strings, templates, file errors and progress. Whole
 * imports are compared through the JSON text of every measurement.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "ReaderFixture.h"
#include "json/Writer.h"
#include "model/TRecordDataArray.h"
#include "platform/Cipher.h"
#include "platform/DateTime.h"
#include "templates/TImportTemplate.h"

namespace klio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::string err(const std::string& m, int line) { return m + " on line " + std::to_string(line) + " of file f.json."; }

// The JSON of every measurement, for comparing whole imports.
std::vector<std::string> measurementTexts(const TLumvarProject& p) {
  // Two imports match only when every measurement serialises identically and in the same order,
  // which covers ids, time stamps, sets and every value.
  std::vector<std::string> out;
  for (const auto& m : p.measurements()) out.push_back(m->asJSONString());
  return out;
}

struct LineCase {
  const char* name;
  std::vector<std::string> lines;  // after the system and the two sensor descriptions
  std::vector<std::string> errors;
  std::size_t measurements;
  // Sum of data().size() over every measurement, so a line dropped whole and a line with fewer
  // values both show up.
  std::size_t values;  // over all measurements
};

class LineCases : public ReaderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCases, ImportsAndReportsAsExpected) {
  const LineCase& c = GetParam();
  std::vector<std::string> lines{kSystemLine, kGpsSensorLine, kSpectroSensorLine};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  // Both paths on a worker thread from the file; both on this thread from
  // memory through a 64-byte line buffer (lines longer than the buffer, the
  // fast path's read-ahead in the buffer's padding).
  for (const int mode : {0, 1, 2, 3}) {
    // Modes 0 and 2 use the fast path, 1 and 3 the general one; modes 2 and 3 read in process.
    const bool fast = mode % 2 == 0;
    const bool inProcess = mode >= 2;
    SCOPED_TRACE(std::string(fast ? "fast path" : "general path") + (inProcess ? ", in process" : ", on a thread"));
    // Without a fresh project the four runs of a case would add up their measurements.
    newProject();
    const auto configure = [fast](TImporterJSON& i) { i.setFastPath(fast); };
    ReadResult r = inProcess ? readInProcess(lines, 64, configure) : readLines(lines, configure);
    std::vector<std::string> expected;
    for (const auto& e : c.errors) expected.push_back(e);
    EXPECT_THAT(r.messages(), ElementsAreArray(expected));
    EXPECT_EQ(project->measurements().size(), c.measurements);
    std::size_t values = 0;
    for (const auto& m : project->measurements()) values += m->data().size();
    EXPECT_EQ(values, c.values);
  }
}

// onesArray(3) gives "[1,1,1]"; the array sizes below straddle the 65535-value limit shown by
// longestArray and oneTooMany.
std::string onesArray(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += i ? ",1" : "1";
  return s + "]";
}
// Built once at start-up and reused by every run of tooLongArray.
const std::string k70000 = onesArray(70000);

// Each case is reported by its own name. Worked example, pause: the stop marker at vT 5 makes the
// reader skip gpsLine(6) and even gpsLine(0), whose zero time stamp gives no error while paused,
// and only gpsLine(8) after the start marker is imported, so 1 measurement of 3 values.
// shortHexJunk shows three short hexadecimal lines are each refused as data without the file being
// taken as enciphered, so the GPS line after them still imports.
INSTANTIATE_TEST_SUITE_P(
    Reader, LineCases,
    ::testing::Values(
        LineCase{"measurement", {gpsLine(1577836801000)}, {}, 1, 3},
        LineCase{"objectNotArray", {R"({"eID":"X"})"}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"emptyArray", {"[]"}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"unknownRecord", {R"([{"foo":1}])"}, {err("Unknown data", 4)}, 0, 0},
        LineCase{"firstElementNotObject", {"[1]"}, {err("Unknown data", 4)}, 0, 0},
        LineCase{"notJson", {"#### logger restart ####"}, {err("Invalid data", 4)}, 0, 0},
        // A short hexadecimal junk line may decipher to a bare number: not an enciphered file.
        LineCase{"shortHexJunk",
                 {"3A", "3B", "41", gpsLine(1)},
                 {err("Invalid data", 4), err("Invalid data", 5), err("Invalid data", 6)},
                 1,
                 3},
        LineCase{"cutOff", {R"([{"eID":"GPS_external","vT":1,"v":{"Lat":52.1)"}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"timestampZero", {gpsLine(0)}, {err("Invalid timestamp", 4)}, 0, 0},
        LineCase{"noTimestamp", {R"([{"eID":"GPS_external","v":{"Lat":1}}])"}, {}, 1, 1},
        LineCase{"timestampNotInteger",
                 {R"([{"eID":"GPS_external","vT":1.5,"v":{"Lat":1}}])"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        LineCase{"noEId", {R"([{"vT":5,"v":{"Lat":1}}])"}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"unknownSensor", {R"([{"eID":"DEPTH_1","vT":5,"v":{"Depth":1}}])"}, {}, 0, 0},
        LineCase{"unknownQuantitiesOnly", {gpsLine(5, R"("Height":3,"hDOP":1)")}, {}, 0, 0},
        LineCase{"otherKindsSkipped", {gpsLine(5, R"("Lat":true,"Lon":"5.5","noSat":null,"x":{"a":[1]})")}, {}, 0, 0},
        LineCase{"textInSpectrum",
                 {R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Total":3,"Spectrum":[1,"abc",2]}}])"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        LineCase{"spectrum",
                 {R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Total":3.5,"Spectrum":[1,0,2,-1,2.5e3,1e-50,00012]}}])"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        LineCase{
            "spectrumValid",
            {R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Total":3.5,"Spectrum":[1,0,2,-1,2.5e3,1e-50,12345678, 7 ]}}])"},
            {},
            1,
            2},
        LineCase{"tooLongArray",
                 {R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Spectrum":)" + k70000 + "}}]"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        // The limit itself: 65535 values are kept, one more is refused.
        LineCase{
            "longestArray", {R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Spectrum":)" + onesArray(65535) + "}}]"}, {}, 1, 1},
        LineCase{"oneTooMany",
                 {R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Spectrum":)" + onesArray(65536) + "}}]"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        LineCase{"vArrayAccepted", {R"([{"eID":"SPECTRO_2878","vT":5,"v":[1,2]}])"}, {}, 0, 0},
        LineCase{
            "furtherElementsIgnored", {gpsLine(5).substr(0, gpsLine(5).size() - 1) + R"(,{"x":1},[2]])"}, {}, 1, 3},
        LineCase{"invalidFurtherElement",
                 {gpsLine(5).substr(0, gpsLine(5).size() - 1) + R"(,01])"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        LineCase{"trailingContent", {gpsLine(5) + " x"}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"duplicateMembers",
                 {R"([{"eID":"GPS_external","eID":"nobody","vT":5,"v":{"Lat":1,"Lat":2},"v":{"Lon":1}}])"},
                 {},
                 1,
                 2},
        LineCase{"vBeforeEId", {R"([{"v":{"Lat":1},"vT":5,"eID":"GPS_external"}])"}, {}, 1, 1},
        LineCase{"badNumberInSkippedMember", {gpsLine(5, R"("Lat":1,"zz":1.2.3)")}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"idWrongKind",
                 {R"([{"eID":"GPS_external","vT":5,"id":"x","v":{"Lat":1}}])"},
                 {err("Invalid data", 4)},
                 0,
                 0},
        LineCase{
            "markerWithoutType", {R"([{"eID":"MARKER","vT":5,"v":{"value":"stop"}}])"}, {err("Invalid data", 4)}, 0, 0},
        LineCase{"unknownMarkerValue",
                 {R"([{"eID":"MARKER","vT":5,"v":{"type":"startStop","value":"pause"}}])", gpsLine(6)},
                 {},
                 1,
                 3},
        LineCase{"pause",
                 {R"([{"eID":"MARKER","vT":5,"v":{"type":"startStop","value":"stop"}}])", gpsLine(6), gpsLine(0),
                  R"([{"eID":"MARKER","vT":7,"v":{"type":"startStop","value":"start"}}])", gpsLine(8)},
                 {},
                 1,
                 3},
        LineCase{"calibration",
                 {R"([{"ocf_name":"x","encrypted_ocf_string":"ABCD"}])", R"([{"encrypted_ocf_string":"abcd"}])"},
                 {},
                 0,
                 0},
        LineCase{
            "spectroSumIgnored",
            {R"([{"classID":"Spectrometer","eID":"SPECTRO_sum","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum"}]}])",
             R"([{"eID":"SPECTRO_sum","vT":5,"v":{"Spectrum":[1]}}])"},
            {},
            0,
            0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, MeasurementValuesAndTimestamp) {
  // The GPS line has an id but no vT; the spectrum line has a vT but no id.
  readLines({kSystemLine, kGpsSensorLine, kSpectroSensorLine,
             R"([{"eID":"GPS_external","id":17,"v":{"Lat":52.5,"noSat":9}}])",
             R"([{"eID":"SPECTRO_2878","vT":1577836800000,"v":{"Spectrum":[1,0,16777217,0.1],"Total":4}}])"});
  ASSERT_EQ(project->measurements().size(), 2u);
  const TRecordMeasurement& gps = *project->measurements()[0];
  EXPECT_EQ(gps.id(), 17);
  // A line without vT gets the time stamp of a zero millisecond value.
  EXPECT_EQ(gps.timeStamp(), 25569.0);  // no vT: 1970-01-01 00:00
  ASSERT_EQ(gps.data().size(), 2u);
  EXPECT_EQ(gps.data()[0]->quantity()->qLabel(), "Lat");
  EXPECT_EQ(gps.data()[0]->value(), 52.5);
  // Imported data belong to the project's last set.
  EXPECT_EQ(gps.data()[0]->dSet(), project->sets().back().get());
  const TRecordMeasurement& sp = *project->measurements()[1];
  EXPECT_EQ(sp.id(), -1);
  EXPECT_EQ(sp.timeStamp(), msToDateTime(1577836800000));
  ASSERT_TRUE(sp.data()[0]->isArray());
  // The cast relies on the isArray check just above.
  auto* a = static_cast<const TRecordDataArray*>(sp.data()[0]);
  ASSERT_EQ(a->arrayLength(), 4);
  // 16777217 is one above 2^24 and cannot be held in a float, so it rounds to 16777216.
  EXPECT_EQ(a->getValue(2), 16777216.0f);  // narrowed to a 4-byte float
  EXPECT_EQ(a->getValue(3), 0.1f);
  EXPECT_EQ(sp.data()[1]->value(), 4.0);
}

TEST_F(ReaderTest, FastAndGeneralPathsImportTheSame) {
  std::vector<std::string> lines{kSystemLine, kGpsSensorLine, kSpectroSensorLine};
  // Spacing, escapes in names, out-of-range numbers, an id above the 32-bit range, deep nesting, a
  // lone surrogate and a misspelt literal, each handled by both paths.
  const char* odd[] = {
      R"([{"eID":"SPECTRO_2878","vT":-5,"v":{"Spectrum":[ 0 , 1,2 ,3e2, -0, 0.5, 1E1 ],"Total":1e308}}])",
      R"([ { "eID" : "GPS_external" , "vT" : 9007199254740993 , "v" : { "Lat" : -1.25e-3 , "Lon" : 1e-400 } } ] )",
      R"([{"eID":"GPS_\u0065xternal","vT":3,"v":{"L\u0061t":7,"noSat":12345678901234567890}}])",
      R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Spectrum":[],"Total":[1,2]}}])",
      R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Spectrum":[1e39]}}])",
      R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Total":1e400}}])",
      R"([{"eID":"GPS_external","vT":5,"id":2147483648,"v":{"Lat":1}}])",
      R"([{"eID":"GPS_external","vT":5,"v":{"Lat":1}},{"deep":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}])",
      R"([{"eID":"GPS_external","vT":5,"classID":"x","v":{"Lat":1}}])",
      R"([{"eID":"GPS_external","vT":5,"v":{"Lat":"\ud800"}}])",
      R"([{"eID":"GPS_external","vT":5,"v":{"Lat":tru}}])",
  };
  lines.insert(lines.end(), std::begin(odd), std::end(odd));
  ReadResult fast = readLines(lines);
  const auto fastMeasurements = measurementTexts(*project);
  newProject();
  ReadResult general = readLines(lines, [](TImporterJSON& r) { r.setFastPath(false); });
  // The general run gets a new project, so both sides are compared from empty.
  EXPECT_EQ(fast.errors, general.errors);
  EXPECT_EQ(fastMeasurements, measurementTexts(*project));
  // At least four measurements are required so the equality is not met by two empty imports.
  EXPECT_GE(fastMeasurements.size(), 4u);
}

// Spectra of plain counts are read from their text at once; anything the
// count reader does not take goes element by element, with the same result.
TEST_F(ReaderTest, CountListsImportAsTheGeneralPathDoes) {
  std::vector<std::string> lines{kSystemLine, kGpsSensorLine, kSpectroSensorLine};
  // The first four lists are accepted; the six after them are malformed in spacing, commas,
  // nesting or closing bracket.
  const char* spectra[] = {
      "[ 7 ,8,\t9 , 0 ]",
      "[0,255,256,65535,65536,9999999,12345678]",
      "[ ]",
      "[3]",
      "[01,2]",
      "[1 2]",
      "[1,]",
      "[,1]",
      "[1,[2]]",
      "[1,2}",
  };
  // Each line gets its own vT so the measurements stay distinct and in order.
  std::int64_t vT = 1;
  for (const char* s : spectra)
    lines.push_back(R"([{"eID":"SPECTRO_2878","vT":)" + std::to_string(vT++) + R"(,"v":{"Spectrum":)" + s + "}}]");
  // A line cut off inside the count list.
  lines.push_back(R"([{"eID":"SPECTRO_2878","vT":99,"v":{"Spectrum":[1,2)");
  ReadResult fast = readLines(lines);
  const auto fastMeasurements = measurementTexts(*project);
  newProject();
  ReadResult general = readLines(lines, [](TImporterJSON& r) { r.setFastPath(false); });
  EXPECT_EQ(fast.errors, general.errors);
  // Six malformed lists plus the cut-off line give the seven errors; the four accepted lists give
  // the four measurements.
  EXPECT_EQ(fast.errors.size(), 7u);
  EXPECT_EQ(fastMeasurements, measurementTexts(*project));
  ASSERT_EQ(fastMeasurements.size(), 4u);
  // Integers up to 12345678 fit in a float exactly, so every count of the second list comes back
  // unchanged.
  EXPECT_NE(fastMeasurements[1].find("[0.00,255.00,256.00,65535.00,65536.00,9999999.00,12345678.00]"),
            std::string::npos)
      << fastMeasurements[1];
}

TEST_F(ReaderTest, BlankLinesAreNotCounted) {
  // Non-blank lines are numbered: the system line is 1, "[]" is 2 and "[1,2" is 3 in the messages,
  // while the number paired with each error is one lower.
  const std::string file = writeFile("f.json", {"", kSystemLine, "", "", "[]", "", "[1,2"}, "\r\n");
  ReadResult r = read(file);
  EXPECT_THAT(r.errors, ElementsAre(std::pair<std::uint32_t, std::string>{1, err("Invalid data", 2)},
                                    std::pair<std::uint32_t, std::string>{2, err("Invalid data", 3)}));
  EXPECT_EQ(lastLineCount, 3u);
}

TEST_F(ReaderTest, TenLineErrorsAbandonTheFile) {
  std::vector<std::string> lines;
  // Lines with i below 50 and a multiple of 5 are "[]": ten bad lines, i = 0, 5, ..., 45, at file
  // lines i + 3 after the two description lines.
  for (int i = 0; i < 100; ++i) lines.push_back(i < 50 && i % 5 == 0 ? "[]" : gpsLine(1000 + i));
  lines.insert(lines.begin(), {kSystemLine, kGpsSensorLine});
  ReadResult r = readLines(lines);
  ASSERT_EQ(r.errors.size(), 11u);
  EXPECT_EQ(r.errors[9].second, err("Invalid data", 48));
  EXPECT_EQ(r.errors[10], (std::pair<std::uint32_t, std::string>{
                              47, "10 errors encountered in file f.json, further processing is aborted."}));
  // i from 0 to 44 gives 45 lines, of which the 9 bad ones before the tenth are dropped, leaving
  // 36 measurements.
  EXPECT_EQ(project->measurements().size(), 36u);  // lines 3..47 less the ten bad ones

  newProject();
  // With the limit raised no file is abandoned: 10 errors, and the 90 good lines all import.
  r = readLines(lines, [](TImporterJSON& i) { i.setMaxLineErrorCount(std::numeric_limits<std::int32_t>::max()); });
  EXPECT_EQ(r.errors.size(), 10u);
  EXPECT_EQ(project->measurements().size(), 90u);
}

TEST_F(ReaderTest, PauseIsIgnoredWhenNotSkipping) {
  const std::vector<std::string> lines{kSystemLine, kGpsSensorLine,
                                       R"([{"eID":"MARKER","vT":5,"v":{"type":"startStop","value":"stop"}}])",
                                       gpsLine(6), gpsLine(7)};
  // Not skipping keeps both GPS lines after the stop marker.
  readLines(lines, [](TImporterJSON& r) { r.setSkipPaused(false); });
  EXPECT_EQ(project->measurements().size(), 2u);
  // A pause does not carry over into the next file.
  readLines({gpsLine(8)});
  EXPECT_EQ(project->measurements().size(), 3u);
}

TEST_F(ReaderTest, PauseMarkersAreKeptForTheSurveyLines) {
  // The moments of "stop" and "start" (skipped pause or not); other values,
  // other types and markers without a time are not pauses.
  for (bool skip : {true, false}) {
    newProject();
    readLines({kSystemLine, kGpsSensorLine, R"([{"eID":"MARKER","vT":5000,"v":{"type":"startStop","value":"stop"}}])",
               gpsLine(6), R"([{"eID":"MARKER","vT":7000,"v":{"type":"startStop","value":"start"}}])",
               R"([{"eID":"MARKER","vT":8000,"v":{"type":"startStop","value":"pause"}}])",
               R"([{"eID":"MARKER","vT":9000,"v":{"type":"note","value":"stop"}}])",
               R"([{"eID":"MARKER","v":{"type":"startStop","value":"stop"}}])", R"([{"eID":"MARKER","vT":10000}])"},
              [skip](TImporterJSON& r) { r.setSkipPaused(skip); });
    // Only startStop markers with a vT and the value stop or start are kept, converted from
    // milliseconds.
    EXPECT_EQ(project->pauseMarkers(), (std::vector<TDateTime>{msToDateTime(5000), msToDateTime(7000)})) << skip;
  }
  // clear also empties the pause markers.
  project->clear();
  EXPECT_TRUE(project->pauseMarkers().empty());
}

TEST_F(ReaderTest, EncipheredFileIsSkipped) {
  for (std::uint16_t key : kCipherKeys) {
    newProject();
    // Only gpsLine(5), read before the enciphered line, is imported; gpsLine(7) after it is
    // skipped with the rest of the file.
    ReadResult r = readLines({kSystemLine, kGpsSensorLine, gpsLine(5), encipher(gpsLine(6), key), gpsLine(7)});
    EXPECT_THAT(r.errors, ElementsAre(std::pair<std::uint32_t, std::string>{
                              0, "The file f.json is encrypted and will be skipped."}));
    EXPECT_EQ(project->measurements().size(), 1u);
  }
}

TEST_F(ReaderTest, ForeignSystemAbandonsTheFile) {
  readLines({kSystemLine, kGpsSensorLine, gpsLine(5)});
  std::string other = kSystemLine;
  // Only the PSUVersion value differs from the system of the first file.
  other.replace(other.find("\"1.3\""), 5, "\"1.4\"");
  ReadResult r = read(writeFile("g.json", {gpsLine(6), other, gpsLine(7)}));
  EXPECT_THAT(r.messages(),
              ElementsAre("The file g.json contains data from a different system. Mixing data is not allowed."));
  EXPECT_EQ(r.errors[0].first, 0u);
  // gpsLine(6), read before the foreign system line, is imported; gpsLine(7) after it is not.
  EXPECT_EQ(project->measurements().size(), 2u);
  EXPECT_EQ(project->system().psuVersion(), "1.3");
  // The same system again is fine.
  r = read(writeFile("h.json", {kSystemLine, gpsLine(8)}));
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(project->measurements().size(), 3u);
}

TEST_F(ReaderTest, SensorDescriptions) {
  const std::string secondGps =
      R"([{"classID":"GPS","eID":"GPS_external","objectVersion":2,"sensorConfig":{},"sensorMeasures":[{"measureLabel":"Height","measureUnit":"m"}]}])";
  // The second description repeats the eID GPS_external and is ignored without error, so Height
  // never becomes a quantity and each measurement keeps only Lat.
  ReadResult r = readLines({kGpsSensorLine, secondGps, gpsLine(5, R"("Lat":1,"Height":2)")});
  EXPECT_TRUE(r.errors.empty());
  // The first description wins, in later files too.
  read(writeFile("g.json", {secondGps, gpsLine(6, R"("Lat":1,"Height":2)")}));
  ASSERT_EQ(project->sensors().size(), 1u);
  // The description's numeric objectVersion 1 is stored as the text "1".
  EXPECT_EQ(project->sensors()[0]->objectVersion(), "1");
  ASSERT_EQ(project->quantities().size(), 3u);
  for (const auto& m : project->measurements()) EXPECT_EQ(m->data().size(), 1u);
  // Quantities: sensor set, method forced to interpolation, units shared by labels.
  const auto& q = project->quantities();
  EXPECT_EQ(q[2]->qLabel(), "noSat");
  EXPECT_EQ(q[2]->synchronisationMethod(), TSynchronisationMethod::smInterpolate);
  EXPECT_EQ(q[0]->sensor(), project->sensors()[0].get());
  // Lat and Lon share one unit object because their unit labels match.
  EXPECT_EQ(q[0]->qUnit(), q[1]->qUnit());
  EXPECT_EQ(q[0]->qUnit()->uLabel(), "degree");
  EXPECT_EQ(q[0]->qUnit()->uLabelEx(), "");
  EXPECT_EQ(q[2]->qUnit()->uLabel(), "");
}

TEST_F(ReaderTest, SensorDescriptionFailingPartWayIsDroppedWhole) {
  // None of the three descriptions is accepted, each giving an error, and the D1 measurement line
  // then finds no sensor and adds nothing without an error of its own.
  ReadResult r = readLines(
      {R"([{"classID":"Depth","eID":"D1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Depth","measureUnit":"m"},{"measureLabel":"Speed","measureAccuracy":"fast"}]}])",
       R"([{"classID":"Depth","eID":"D2","sensorConfig":{},"sensorMeasures":{"measureLabel":"Depth"}}])",
       R"([{"classID":"Depth","eID":"D3","sensorMeasures":[]}])", R"([{"eID":"D1","vT":5,"v":{"Depth":1}}])"});
  EXPECT_THAT(r.messages(), ElementsAre(err("Invalid data", 1), err("Invalid data", 2), err("Invalid data", 3)));
  EXPECT_TRUE(project->sensors().empty());
  EXPECT_TRUE(project->quantities().empty());
  EXPECT_TRUE(project->measurements().empty());
  // The unit of the element read before the failure was registered.
  EXPECT_NE(project->getUnitByLabels("m", ""), nullptr);
}

TEST_F(ReaderTest, CalibrationStringsAreStoredOnce) {
  readLines({R"([{"ocf_name":"x","encrypted_ocf_string":"ABCD"}])", R"([{"encrypted_ocf_string":"abcd"}])",
             R"([{"encrypted_ocf_string":"ABCE"}])"});
  // "abcd" differs from "ABCD" only in case and is not stored again, while "ABCE" is.
  EXPECT_THAT(project->OCFStrings(), ElementsAre("ABCD", "ABCE"));
}

TEST_F(ReaderTest, TemplateSelectsSensorsAndQuantities) {
  TImportTemplate t;
  // Regular expressions off for the template's sensor and quantity matching.
  t.setUseRegEx(false);
  ASSERT_TRUE(t.sensorFromString(
      R"(GPS={"classID":"GPS","eID":"GPS_external","objectVersion":1,"sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","measureUnit":"degree","measureUnitEx":"","displayData":true}]})"));
  // The template lists only the GPS sensor with Lat, so the spectrometer, its Total measurement,
  // Lon and noSat are all left out.
  readLines({kGpsSensorLine, kSpectroSensorLine, gpsLine(5), R"([{"eID":"SPECTRO_2878","vT":5,"v":{"Total":3}}])"},
            [&t](TImporterJSON& r) { r.setTemplate(&t); });
  ASSERT_EQ(project->sensors().size(), 1u);
  ASSERT_EQ(project->quantities().size(), 1u);
  EXPECT_EQ(project->quantities()[0]->qLabel(), "Lat");
  // Units are registered also for rejected quantities (noSat's).
  EXPECT_NE(project->getUnitByLabels("", ""), nullptr);
  ASSERT_EQ(project->measurements().size(), 1u);
  EXPECT_EQ(project->measurements()[0]->data().size(), 1u);
}

TEST_F(ReaderTest, FileErrors) {
  // A missing file is reported with the number 0 and no line.
  ReadResult r = read(path("missing.json"));
  EXPECT_THAT(r.errors, ElementsAre(std::pair<std::uint32_t, std::string>{0, "File missing.json does not exist."}));
  // A project without sets cannot be filled; the failure is reported.
  project = std::make_unique<TLumvarProject>();
  // Both the threaded and the in-process paths report the same failure for a project without sets.
  r = readLines({gpsLine(5)});
  EXPECT_THAT(r.messages(), ElementsAre("Failed to import, as the project does not contain any sets."));
  r = readInProcess({gpsLine(5)}, 64);
  EXPECT_THAT(r.messages(), ElementsAre("Failed to import, as the project does not contain any sets."));
}

// Reading ahead on a second thread hands the lines over in batches of about a
// megabyte of text or a quarter of a million counts: files that fill several
// batches, with the state the import carries from line to line (a sensor
// described part way, a pause, errors up to the ten that abandon the file,
// an enciphered line that skips it, a line longer than a batch) import as
// on one thread, with the same errors on the same lines, whichever lines the
// reading thread leaves for the import to read (none, some, all, or as the
// two threads' pace decides).
TEST_F(ReaderTest, ReadingAheadImportsAsOneThreadDoes) {
  std::string counts = "[";
  // 1000 counts, each (c * 37) % 1200, so values run from 0 to 1199 and the spectrum lines are
  // several kilobytes long.
  for (int c = 0; c < 1000; ++c) {
    if (c > 0) counts += ',';
    counts += std::to_string((c * 37) % 1200);
  }
  counts += "]";
  auto spectrum = [&counts](long long vT) {
    return R"([{"eID":"SPECTRO_2878","vT":)" + std::to_string(vT) + R"(,"v":{"Spectrum":)" + counts +
           R"(,"Total":3}}])";
  };
  // Each row adds a spectrum line, or the bad "[1," every badEvery rows, and a GPS line; the
  // markers at rows 400 and 450 pause the rows between them, and a blank line follows every
  // hundredth row.
  auto campaign = [&](int rows, int badEvery, const std::vector<std::string>& at300) {
    std::vector<std::string> lines{kSystemLine, kGpsSensorLine};
    for (int k = 0; k < rows; ++k) {
      if (k == 150) lines.push_back(kSpectroSensorLine);  // spectra before it belong to no sensor
      if (k == 300) lines.insert(lines.end(), at300.begin(), at300.end());
      if (k == 400) lines.push_back(R"([{"eID":"MARKER","vT":5000,"v":{"type":"startStop","value":"stop"}}])");
      if (k == 450) lines.push_back(R"([{"eID":"MARKER","vT":6000,"v":{"type":"startStop","value":"start"}}])");
      // With badEvery 97 the bad rows are 96, 193, ..., 872, nine in 900 rows, so the file reads
      // to its end; with 60 there are fifteen, and the tenth abandons the file.
      lines.push_back(badEvery > 0 && k % badEvery == badEvery - 1 ? "[1," : spectrum(1000 + k));
      lines.push_back(gpsLine(1000 + k));
      if (k % 100 == 0) lines.push_back("");
    }
    return lines;
  };
  // 3 << 19 is 1572864 bytes, more than a batch of text.
  const std::string longNote(std::size_t{3} << 19, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"spectraGpsPauseAndBadLines", campaign(900, 97, {})},
      {"tenErrorsAbandonTheFile", campaign(900, 60, {})},
      {"encipheredLineSkipsTheFile", campaign(900, 0, {encipher(gpsLine(7), kCipherKeys[0])})},
      {"lineLongerThanABatch", campaign(600, 0, {gpsLine(8, R"("Lat":1,"note":")" + longNote + R"(")")})},
  };
  // nullopt leaves the share to the reader's own choice; the numbers are passed to
  // setReadAheadShare as given.
  const std::optional<unsigned> shares[] = {std::nullopt, 0u, 5u, 16u};
  for (const Case& c : cases) {
    newProject();
    // The single-threaded run is the reference every read-ahead run must match.
    ReadResult single = readLines(c.lines, [](TImporterJSON& r) { r.setReadAhead(false); });
    const std::uint32_t singleLines = lastLineCount;
    const auto singleMeasurements = measurementTexts(*project);
    for (const std::optional<unsigned> share : shares) {
      const std::string name = std::string(c.name) + ", share " + (share ? std::to_string(*share) : "adaptive");
      newProject();
      std::vector<float> progress;
      ReadResult ahead = readLines(c.lines, [&progress, share](TImporterJSON& r) {
        r.setReadAhead(true);
        if (share) r.setReadAheadShare(*share);
        r.onProgress = [&progress](void*, float p) { progress.push_back(p); };
      });
      EXPECT_EQ(ahead.errors, single.errors) << name;
      EXPECT_EQ(lastLineCount, singleLines) << name;
      EXPECT_EQ(measurementTexts(*project), singleMeasurements) << name;
      // Ensures each campaign imports enough measurements that the comparison spans many batches.
      EXPECT_GT(singleMeasurements.size(), 250u) << name;
      // Progress reports must never go backwards.
      EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << name;
      // A file read to its end reports it (the others end early, often
      // before the first report).
      if (single.errors.empty()) {
        EXPECT_EQ(progress.empty() ? 0.0f : progress.back(), 1.0f) << name;
      }
    }
  }
}

TEST_F(ReaderTest, ProgressReachesOne) {
  std::vector<float> progress;
  readLines({kSystemLine, gpsLine(5)},
            [&progress](TImporterJSON& r) { r.onProgress = [&progress](void*, float p) { progress.push_back(p); }; });
  // Even a two-line file sends at least one report, and the last one is exactly 1.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);
}

}  // namespace
}  // namespace klio::test
