/*
 * Tests the CSV exporter's output text: the header line, the texts of numbers and spectra,
 * rebinning to a set spectrum length, delimiters and quoting, the output encoding, and
 * multi-threaded block formatting. They also cover write failures that keep an older file,
 * termination, and throttled progress. Most tests build a TLumvarProject from sensors, quantities
 * and measurements, then either run a whole export into a ScratchFolder and compare the bytes, or
 * call appendHeaderLine, appendValueText or appendDataLine directly. CsvProject is the shared
 * fixture. Its quantity resolutions fix the decimals of their values: 1 gives none, 0.01 gives two
 * and 0.001 gives three.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numeric>
#include <sstream>
#include <vector>

#include "ExportTestSupport.h"
#include "export/RowBlocks.h"
#include "export/TExporterCSV.h"
#include "platform/DateTime.h"
#include "support/FileSizeLimit.h"

using namespace klio;
using namespace klio::testing;

namespace {

// A spectrometer with a spectrum and two plain quantities, A (with a unit) and B.
struct CsvProject {
  // The project owns every set, sensor, unit, quantity and measurement; the pointers below refer
  // into it.
  TLumvarProject p;
  TRecordSet* set;
  TRecordSensor* spectro;
  TRecordUnit* bq;
  TRecordQuantity* spectrum;
  TRecordQuantity* a;
  TRecordQuantity* b;

  CsvProject() {
    set = p.addSet(std::make_unique<TRecordSet>());
    spectro = addSensor(p, "SPECTRO_2878", "Spectrometer");
    bq = p.getUnitByLabels("Bq/kg", "Bequerelperkilogram", true);
    // A resolution of 1 writes the spectrum's channels without decimals.
    spectrum = addQuantity(p, spectro, "Spectrum", 1);
    // The Bq/kg unit makes the column title "K40 (Bq/kg)", and 0.001 gives three decimals.
    a = addQuantity(p, spectro, "K40", 0.001f, bq);
    // B has no unit, so its title is the bare label, and 0.01 gives two decimals.
    b = addQuantity(p, spectro, "B", 0.01f);
  }
};

// Each call writes the named file in full and returns its raw bytes, so a second call with another
// name leaves the first file as it was.
std::string csvOf(TExporterCSV& e, ScratchFolder& dir, const char* name = "out.csv") {
  runExport(e, dir.file(name));
  return readBytes(dir.file(name));
}

}  // namespace

TEST(TExporterCSV, HeaderAndDataLinesKeepTheFinalDelimiter) {
  CsvProject cp;
  // 2020-01-01 12:00:00
  TRecordMeasurement* m1 = addMeasurement(cp.p, msToDateTime(1577880000000));
  addArray(cp.p, m1, cp.spectrum, cp.set, {3, 0, 1});
  // 12.34567 at resolution 0.001 is written "12.346".
  m1->addData(cp.p.newData(cp.a, cp.set, 12.34567));
  m1->addData(cp.p.newData(cp.b, cp.set, -0.5));
  // Second measurement: no value of K40, and a second B value that is not used.
  TRecordMeasurement* m2 = addMeasurement(cp.p, msToDateTime(1577880001000));
  // The channel 2.5 is written "3" without the rounding option, because the quantity's resolution
  // of 1 already allows no decimals.
  addArray(cp.p, m2, cp.spectrum, cp.set, {2.5, 7, 0});
  m2->addData(cp.p.newData(cp.b, cp.set, 2));
  // Only the first B value of a measurement is written ("2.00"); 99 never appears.
  m2->addData(cp.p.newData(cp.b, cp.set, 99));
  // Not written: no spectrum.
  TRecordMeasurement* m3 = addMeasurement(cp.p, msToDateTime(1577880002000));
  m3->addData(cp.p.newData(cp.a, cp.set, 1));

  ScratchFolder dir;
  TExporterCSV e(&cp.p);
  e.requiredQuantities() = {cp.spectrum};
  e.exportedQuantities() = {cp.spectrum, cp.a, cp.b};
  // Data lines end with the delimiter but the header does not. The timestamps are days: the second
  // line is 1 s later, 1/86400 ≈ 0.00001157 of a day.
  EXPECT_EQ(csvOf(e, dir),
            "Timestamp;Spectrum;K40 (Bq/kg);B\r\n"
            "43831.50000000;3,0,1;12.346;-0.50;\r\n"
            "43831.50001157;3,7,0;;2.00;\r\n");

  // Comma as column delimiter, rounded channels, no required quantity: every
  // measurement is a line, the channels are rounded halves away from zero.
  TExporterCSV e2(&cp.p);
  // Columns follow the order of exportedQuantities, not the order the quantities were added to the
  // project.
  e2.exportedQuantities() = {cp.a, cp.spectrum};
  e2.setValuesDelimiter(",");
  e2.setSpectrumDelimiter(";");
  e2.setRoundSpectrumChannels(true);
  // Without required quantities m3 is written too, 2 s later (0.00002315 of a day), and its
  // missing spectrum leaves an empty field.
  EXPECT_EQ(csvOf(e2, dir, "two.csv"),
            "Timestamp,K40 (Bq/kg),Spectrum\r\n"
            "43831.50000000,12.346,3;0;1,\r\n"
            "43831.50001157,,3;7;0,\r\n"
            "43831.50002315,1.000,,\r\n");
}

TEST(TExporterCSV, ColumnTitles) {
  struct Case {
    const char* label;
    const char* unit;  // nullptr: no unit
    const char* delimiter;
    const char* expectedHeader;
  };
  const Case cases[] = {
      {"K40", "Bq/kg", ";", "Timestamp;K40 (Bq/kg)\r\n"},   {"Depth", "", ";", "Timestamp;Depth\r\n"},
      {"Depth", nullptr, ";", "Timestamp;Depth\r\n"},       {"Lat, deg", nullptr, ",", "Timestamp,\"Lat, deg\"\r\n"},
      {"Lat, deg", nullptr, ";", "Timestamp;Lat, deg\r\n"}, {"a;\"b\"", nullptr, ";", "Timestamp;\"a;\"\"b\"\"\"\r\n"},
      {"T", "x\ty", "\t", "Timestamp\t\"T (x\ty)\"\r\n"},
  };
  for (const Case& c : cases) {
    TLumvarProject p;
    TRecordSensor* s = addSensor(p, "S", "GPS");
    TRecordUnit* u = c.unit ? p.getUnitByLabels(c.unit, "", true) : nullptr;
    TRecordQuantity* q = addQuantity(p, s, c.label, 0.01f, u);
    TExporterCSV e(&p);
    e.exportedQuantities() = {q};
    e.setValuesDelimiter(c.delimiter);
    std::string header;
    e.appendHeaderLine(header);
    EXPECT_EQ(header, c.expectedHeader) << c.label;
  }
}

TEST(TExporterCSV, ValueTextsOfNumbersAndArrays) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* s = addSensor(p, "S", "Spectrometer");
  TRecordQuantity* q3 = addQuantity(p, s, "K40", 0.001f);
  TRecordQuantity* q0 = addQuantity(p, s, "Total", 1);
  TRecordQuantity* q2 = addQuantity(p, s, "Spectrum", 0.01f);
  TRecordMeasurement* m = addMeasurement(p, 0);

  struct Case {
    TRecordQuantity* q;
    double value;
    const char* expected;
  };
  const Case numbers[] = {
      {q3, 12.34567, "12.346"}, {q3, 2, "2.000"},       {q3, -0.5, "-0.500"}, {q0, 1234.5, "1235"}, {q0, 7, "7"},
      {q0, -2.5, "-3"},         {q3, -0.0001, "0.000"}, {q2, 0.125, "0.13"},
  };
  TExporterCSV e(&p);
  // The rounding option changes arrays only; the single values above still use their quantity's
  // decimals.
  e.setRoundSpectrumChannels(true);  // arrays only
  for (const Case& c : numbers) {
    std::string out;
    e.appendValueText(out, *p.newData(c.q, set, c.value));
    EXPECT_EQ(out, c.expected) << c.value;
  }

  struct ArrayCase {
    std::int32_t length;
    bool round;
    const char* expected;
  };
  TRecordDataArray* a = addArray(p, m, q2, set, {1.5f, 0, 2.25f, 10});
  const ArrayCase arrays[] = {
      {-1, false, "1.50,0.00,2.25,10.00"},
      {0, false, "1.50,0.00,2.25,10.00"},
      {-1, true, "2,0,2,10"},
      {4, false, "1.50,0.00,2.25,10.00"},
      {2, false, "1.50,12.25"},                                       // whole multiple: the quantity's format
      {8, false, "0.750,0.750,0.000,0.000,1.125,1.125,5.000,5.000"},  // halves: "0.000"
      {3, false, "1.500,1.500,10.750"},                               // 4 -> 3: shares, "0.000"
      {3, true, "2,2,11"},
      {8, true, "1,1,0,0,1,1,5,5"},
  };
  for (const ArrayCase& c : arrays) {
    TExporterCSV x(&p);
    x.setSpectrumlength(c.length);
    x.setRoundSpectrumChannels(c.round);
    std::string out;
    x.appendValueText(out, *a);
    EXPECT_EQ(out, c.expected) << c.length << " " << c.round;
  }

  // Whole and other values give the same texts on every path.
  TRecordQuantity* q3a = addQuantity(p, s, "Counts", 0.001f);
  // These values test negative zero, a float at 2^24, a value far beyond int range, a half and a
  // tiny positive value.
  TRecordDataArray* mixed = addArray(p, m, q3a, set, {0, -0.0f, 7, 16777216, 1e10f, 2.5f, -3, 0.0004f});
  for (const auto& [round, expected] :
       {std::pair<bool, const char*>{false, "0.000,0.000,7.000,16777216.000,10000000000.000,2.500,-3.000,0.000"},
        {true, "0,0,7,16777216,10000000000,3,-3,0"}}) {
    TExporterCSV x(&p);
    x.setRoundSpectrumChannels(round);
    std::string out;
    x.appendValueText(out, *mixed);
    EXPECT_EQ(out, expected) << round;
  }

  // An empty array rebinned writes zeros; kept at its own length it writes nothing.
  TRecordDataArray* empty = p.newDataArray(q2, set, 0);
  TExporterCSV x(&p);
  std::string out;
  // At its own length an empty array adds no text, and out stays empty for the next call.
  x.appendValueText(out, *empty);
  EXPECT_EQ(out, "");
  x.setSpectrumlength(3);
  x.appendValueText(out, *empty);
  // Rebinned to three channels, the empty array gives zeros in the quantity's two decimals.
  EXPECT_EQ(out, "0.00,0.00,0.00");
}

TEST(TExporterCSV, RebinningOfSpectra) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* s = addSensor(p, "S", "Spectrometer");
  TRecordQuantity* counts = addQuantity(p, s, "Spectrum", 1);
  TRecordMeasurement* m = addMeasurement(p, 1);

  // Lengths below 1 keep the spectrum as stored; a whole multiple adds
  // neighbours; any other ratio shares channels, shown with three decimals
  // unless rounded.
  const struct {
    std::initializer_list<float> channels;
    int length;
    bool round;
    const char* text;
  } cases[] = {
      {{1, 2, 3, 4}, -1, false, "1,2,3,4"},
      {{1, 2, 3, 4}, 0, false, "1,2,3,4"},
      {{1, 2, 3, 4}, 4, false, "1,2,3,4"},
      {{1, 2, 3, 4}, 2, false, "3,7"},
      {{1, 2, 3, 4, 5, 6}, 3, false, "3,7,11"},
      {{1, 2}, 4, false, "0.500,0.500,1.000,1.000"},
      {{1, 2}, 4, true, "1,1,1,1"},
      {{1, 2, 3}, 2, false, "2.000,4.000"},
      {{1, 2, 3}, 2, true, "2,4"},
      {{5}, 3, false, "1.667,1.667,1.667"},
  };
  for (const auto& c : cases) {
    TRecordDataArray* a = addArray(p, m, counts, set, c.channels);
    TExporterCSV e(&p);
    e.setSpectrumlength(c.length);
    e.setRoundSpectrumChannels(c.round);
    std::string out;
    e.appendValueText(out, *a);
    EXPECT_EQ(out, c.text) << c.channels.size() << " -> " << c.length << (c.round ? " rounded" : "");
  }

  // A campaign's length onto a shorter one that is not a divisor keeps the
  // total count within the three decimals shown.
  std::vector<float> channels(1000);
  // Channel values repeat 0 to 96, so the total is not a round number.
  for (std::size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<float>(i % 97);
  TRecordDataArray* a = p.newDataArray(counts, set, 1000);
  for (std::uint16_t i = 0; i < 1000; ++i) a->setValue(i, channels[i]);
  TExporterCSV e(&p);
  // 1000/256 = 3.90625 channels per bin, which is not a whole multiple, so the bins are shares
  // written with three decimals.
  e.setSpectrumlength(256);
  std::string out;
  e.appendValueText(out, *a);
  std::stringstream ss(out);
  std::vector<std::string> parts;
  for (std::string item; std::getline(ss, item, ',');) parts.push_back(item);
  ASSERT_EQ(parts.size(), 256u);
  double sum = 0;
  for (const std::string& v : parts) {
    // The distance from the point to the end of the text is 4, so every part has exactly three
    // decimals.
    ASSERT_EQ(v.size() - v.find('.'), 4u) << v;
    sum += std::stod(v);
  }
  // Rounding 256 values to three decimals moves the total by at most 256 × 0.0005 = 0.128, well
  // inside 0.5.
  EXPECT_NEAR(sum, std::accumulate(channels.begin(), channels.end(), 0.0), 0.5);
}

TEST(TExporterCSV, SpectrumDelimiterMayEqualTheColumnDelimiter) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* s = addSensor(p, "S", "Spectrometer");
  TRecordQuantity* spectrumQ = addQuantity(p, s, "Spectrum", 1);
  TRecordQuantity* depth = addQuantity(p, s, "Depth", 0.1f);
  TRecordMeasurement* m = addMeasurement(p, 2);
  addArray(p, m, spectrumQ, set, {1, 2, 3});
  m->addData(p.newData(depth, set, 4.25));
  TExporterCSV e(&p);
  e.exportedQuantities() = {spectrumQ, depth};
  e.setSpectrumDelimiter(";");
  std::string line;
  e.appendDataLine(line, *m);
  // With ";" for both, the spectrum's channels become separate fields. Depth 4.25 at resolution
  // 0.1 rounds away from zero to "4.3".
  EXPECT_EQ(line, "2.00000000;1;2;3;4.3;\r\n");
}

TEST(TExporterCSV, WritesWindows1252) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* s = addSensor(p, "S", "Spectrometer");
  TRecordQuantity* t = addQuantity(p, s, "Temp", 0.1f,
                                   p.getUnitByLabels("\xC2\xB0"
                                                     "C",
                                                     "", true));
  TRecordQuantity* c = addQuantity(p, s, "Cost \xE2\x82\xAC \xC5\x82", 1);  // euro sign, l with stroke
  TRecordMeasurement* m = addMeasurement(p, 1);
  m->addData(p.newData(t, set, 20));
  ScratchFolder dir;
  TExporterCSV e(&p);
  e.exportedQuantities() = {t, c};
  // The degree sign and the euro sign become single Windows-1252 bytes, and a character outside
  // that code page becomes "?". The empty last field is the Cost value that m has none of.
  EXPECT_EQ(csvOf(e, dir),
            "Timestamp;Temp (\xB0"
            "C);Cost \x80 ?\r\n"
            "1.00000000;20.0;;\r\n");
}

TEST(TExporterCSV, LargeOutputIsWrittenWholeOnAnyNumberOfThreads) {
  // Several blocks of rows formatted on one, two and three threads: the file
  // is the header and every line in order, nothing lost or doubled at the
  // block borders. Every third measurement lacks the spectrum (not written),
  // and the whole second block lacks it.
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* s = addSensor(p, "S", "Spectrometer");
  TRecordQuantity* spectrumQ = addQuantity(p, s, "Spectrum", 1);
  TRecordQuantity* depthQ = addQuantity(p, s, "Depth", 0.1f);
  // Five more rows than three blocks gives a partial fourth block; the row count does not line up
  // with the block borders.
  const std::size_t rows = 3 * RowBlocks::kRowsPerBlock + 5;
  std::string expected = "Timestamp;Spectrum;Depth\r\n";
  for (std::size_t i = 0; i < rows; ++i) {
    TRecordMeasurement* m = addMeasurement(p, 40000 + static_cast<double>(i));
    m->addData(p.newData(depthQ, set, static_cast<double>(i % 10)));
    const bool inSecondBlock = i >= RowBlocks::kRowsPerBlock && i < 2 * RowBlocks::kRowsPerBlock;
    // Every third row lacks the spectrum, and the whole second block does too, so one block gives
    // no lines at all.
    if (i % 3 == 2 || inSecondBlock) continue;
    TRecordDataArray* a = p.newDataArray(spectrumQ, set, 4);
    for (std::uint16_t k = 0; k < 4; ++k) a->setValue(k, static_cast<float>(1000 + k + i));
    m->addData(a);
    expected += std::to_string(40000 + i);
    expected += ".00000000;";
    for (std::size_t k = 0; k < 4; ++k) {
      if (k) expected += ',';
      expected += std::to_string(1000 + k + i);
    }
    expected += ';';
    expected += std::to_string(i % 10);
    // Depth i % 10 at resolution 0.1 is written with one decimal, such as "7.0".
    expected += ".0;\r\n";
  }
  for (std::size_t workers : {1, 2, 3}) {
    ScratchFolder dir;
    TExporterCSV e(&p);
    // The same expected bytes are checked for one, two and three format workers.
    e.setFormatWorkers(workers);
    e.requiredQuantities() = {spectrumQ};
    e.exportedQuantities() = {spectrumQ, depthQ};
    EXPECT_EQ(csvOf(e, dir), expected) << workers << " threads";
  }
}

TEST(TExporterCSV, EmptyProjectGivesTheHeaderOnly) {
  CsvProject cp;
  ScratchFolder dir;
  TExporterCSV e(&cp.p);
  e.requiredQuantities() = {cp.spectrum};
  e.exportedQuantities() = {cp.a, cp.b};
  // With no measurements only the header is written, and its columns are those of
  // exportedQuantities alone.
  EXPECT_EQ(csvOf(e, dir), "Timestamp;K40 (Bq/kg);B\r\n");
}

TEST(TExporterCSV, WriteFailuresAreReportedAndTheStageEnds) {
  CsvProject cp;
  TRecordMeasurement* m = addMeasurement(cp.p, 1);
  addArray(cp.p, m, cp.spectrum, cp.set, {1, 2});
  ScratchFolder dir;
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {dir.file("missing/folder/out.csv"), "Writing to file out.csv failed."},
      {"/dev/full", "Writing to file full failed."},  // every write fails: no space
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    int ends = 0;
    TExporterCSV e(&cp.p);
    e.exportedQuantities() = {cp.spectrum};
    // The sender is checked to be the exporter itself.
    e.onError = [&](void* sender, const std::string& msg) {
      EXPECT_EQ(sender, &e);
      errors.push_back(msg);
    };
    e.onTerminate = [&](Worker*) { ++ends; };
    runExport(e, c.path);
    EXPECT_EQ(errors, std::vector<std::string>{c.message}) << c.path;
    EXPECT_EQ(ends, 1);
  }
}

TEST(TExporterCSV, FailedOrInterruptedExportKeepsTheOlderFile) {
  CsvProject cp;
  for (int i = 0; i < 50; ++i) addArray(cp.p, addMeasurement(cp.p, i), cp.spectrum, cp.set, {1, 2, 3});
  ScratchFolder dir;
  const std::string target = dir.file("out.csv");
  // Preset content that each failed or stopped export must leave untouched.
  std::ofstream(target, std::ios::binary) << "older";
  const auto onlyTarget = [&] {
    // Counts the folder's entries, so that no other file is left beside the target.
    return std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()) == 1;
  };
  {  // the disk fills up after 64 bytes
    // 50 lines of output exceed 64 bytes, so the write fails partway through.
    FileSizeLimit limit(64);
    std::vector<std::string> errors;
    TExporterCSV e(&cp.p);
    e.exportedQuantities() = {cp.spectrum};
    e.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    runExport(e, target);
    EXPECT_EQ(errors, std::vector<std::string>{"Writing to file out.csv failed."});
  }
  EXPECT_EQ(readBytes(target), "older");
  EXPECT_TRUE(onlyTarget());
  {  // terminated before it ran: nothing is written, no error
    std::vector<std::string> errors;
    TExporterCSV e(&cp.p);
    e.exportedQuantities() = {cp.spectrum};
    e.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    // terminate() is called before runExport, so the export writes nothing and reports no error.
    e.terminate();
    runExport(e, target);
    EXPECT_TRUE(errors.empty());
  }
  EXPECT_EQ(readBytes(target), "older");
  EXPECT_TRUE(onlyTarget());
}

TEST(TExporterCSV, ProgressEvery1000MeasurementsThrottled) {
  CsvProject cp;
  for (int i = 0; i < 2500; ++i) addMeasurement(cp.p, i);
  struct Case {
    int stepMs;  // the clock advances by this much per reading
    std::vector<float> expected;
  };
  const Case cases[] = {
      {200, {0.0f, 0.4f, 0.8f, 1.0f}},
      {0, {1.0f}},
  };
  for (const Case& c : cases) {
    auto t = std::chrono::steady_clock::time_point{};
    std::vector<float> reports;
    ScratchFolder dir;
    TExporterCSV e(&cp.p);
    e.setProgressClock([&] { return t += std::chrono::milliseconds(c.stepMs); });
    e.onProgress = [&](void*, float f) { reports.push_back(f); };
    runExport(e, dir.file("p.csv"));
    EXPECT_EQ(reports, c.expected) << c.stepMs;
  }
}
