/*
 * Tests for the LVJ exporter, which writes a project as a JSON-like text document with CRLF line
 * breaks. Each test builds a small project, runs the exporter into a scratch folder and compares
 * the bytes read back. The tests cover output shape, renumbered identifiers, filtering of
 * measurements by required quantities, text escaping, multithreaded row formatting, write failures
 * and progress reports. The helper fixes the exporter's clock so the "date" field is always
 * 1577880000000.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "ExportTestSupport.h"
#include "export/RowBlocks.h"
#include "export/TExporterLVJ.h"
#include "platform/DateTime.h"
#include "support/FileSizeLimit.h"

using namespace klio;
using namespace klio::testing;

namespace {

// Runs one export with a fixed clock and returns the file bytes; give each call in a test its own
// name so it never reads an earlier file.
std::string lvjOf(TLumvarProject& p, const std::vector<TRecordQuantity*>& required, ScratchFolder& dir,
                  const char* name = "out.lvj") {
  TExporterLVJ e(&p);
  e.requiredQuantities() = required;
  e.setClock([] { return 43831.5; });  // 2020-01-01 12:00:00
  runExport(e, dir.file(name));
  return readBytes(dir.file(name));
}

}  // namespace

// The stored ids (5, 9, 3, -1, 12, 7) are ignored: each record is written with its list position,
// and parents and references use those same positions.
TEST(TExporterLVJ, DocumentFrameOfASmallProject) {
  TLumvarProject p;
  p.system().setHostName("logger-01");
  auto s0 = std::make_unique<TRecordSet>();
  s0->setSLabel("Imported data.");
  s0->setDescription("Data imported by the kLIO parser.");
  s0->setId(5);
  TRecordSet* imported = p.addSet(std::move(s0));
  auto s1 = std::make_unique<TRecordSet>();
  // Each multi-byte UTF-8 character becomes one "?", so the two bytes of each "ä" give a single
  // "?".
  s1->setSLabel("Synchronized d\xC3\xA4t\xC3\xA4");  // non-ASCII becomes "?"
  s1->setParent(imported);
  s1->setSynchronized(true);
  s1->setId(9);
  TRecordSet* synced = p.addSet(std::move(s1));
  TRecordSensor* spectro = addSensor(p, "SPECTRO_2878", "Spectrometer");
  spectro->setId(3);
  TRecordUnit* cnts = p.getUnitByLabels("cnts", "count(s)", true);
  cnts->setId(-1);
  TRecordQuantity* spectrum = addQuantity(p, spectro, "Spectrum", 1, cnts);
  spectrum->setId(12);
  // Not written (no spectrum), but it takes list position 0.
  addMeasurement(p, msToDateTime(1577879999000))->setId(7);
  // Sharing id 7 with the first measurement does not matter, because this one is written with id
  // 1, its position.
  TRecordMeasurement* m = addMeasurement(p, msToDateTime(1577880000000));
  m->setId(7);
  // The array goes into the synchronized set, so "s" in the output is 1, that set's position.
  addArray(p, m, spectrum, synced, {3, 0, 1});

  const std::string expected =
      "{\r\n"
      "\"file_content\":\"LumvarProject\",\r\n"
      "\"file_version\":\"1.0\",\r\n"
      "\"date\":1577880000000,\r\n"
      "\"system\":{\"Hostname\":\"logger-01\",\"OrvaneID\":\"Unknown\",\"objectVersion\":\"\","
      "\"CarrierVersion\":\"\",\"PSUVersion\":\"\"},\r\n"
      "\"sets\":[\r\n"
      "  {\"id\":0,\"label\":\"Imported data.\",\"description\":\"Data imported by the kLIO parser.\","
      "\"raw\":false,\"synchronized\":false,\"processed\":false,\"script\":\"\"},\r\n"
      "  {\"id\":1,\"parent\":0,\"label\":\"Synchronized d?t?\",\"description\":\"\","
      "\"raw\":false,\"synchronized\":true,\"processed\":false,\"script\":\"\"}\r\n"
      "],\r\n"
      "\"sensors\":[\r\n"
      "  {\"id\":0,\"classID\":\"Spectrometer\",\"eID\":\"SPECTRO_2878\",\"objectVersion\":\"\","
      "\"sensorConfig\":null}\r\n"
      "],\r\n"
      "\"units\":[\r\n"
      "  {\"id\":0,\"label\":\"cnts\",\"label_ex\":\"count(s)\"}\r\n"
      "],\r\n"
      "\"quantities\":[\r\n"
      "  {\"id\":0,\"measureLabel\":\"Spectrum\",\"measureDescriptor\":\"\",\"sensor_id\":0,\"unit_id\":0,"
      "\"measureType\":\"\",\"measureLow\":0,\"measureHigh\":0,\"measureResolution\":0,"
      "\"measureAccuracy\":1,\"synchronisation_method\":0}\r\n"
      "],\r\n"
      "\"ocf_files\":[\r\n"
      "\r\n"
      "],\r\n"
      "\"measurements\":[\r\n"
      "  {\"id\":1,\"vT\":1577880000000,\"data\":[{\"s\":1,\"q\":0,\"v\":[3,0,1]}]}\r\n"
      "]\r\n"
      "}";
  ScratchFolder dir;
  // With a required quantity, a measurement is only written if it has data for it, so only the
  // second measurement appears.
  EXPECT_EQ(lvjOf(p, {spectrum}, dir), expected);
  // A second export writes the same identifiers.
  EXPECT_EQ(lvjOf(p, {spectrum}, dir, "again.lvj"), expected);

  // Without required quantities every measurement is written.
  const std::string all = lvjOf(p, {}, dir, "all.lvj");
  // Here the first measurement is written with an empty "data" list, and the ids stay list
  // positions 0 and 1.
  EXPECT_NE(all.find("\"measurements\":[\r\n"
                     "  {\"id\":0,\"vT\":1577879999000,\"data\":[]},\r\n"
                     "  {\"id\":1,\"vT\":1577880000000,"),
            std::string::npos);
}

TEST(TExporterLVJ, MeasurementListIsWholeOnAnyNumberOfThreads) {
  // Rows formatted in blocks on one, two and three threads: the separators
  // stay between the rows written even when the whole first block writes
  // nothing (no spectrum there) and every fifth row of the others is left out.
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* spectro = addSensor(p, "SPECTRO_2878", "Spectrometer");
  TRecordQuantity* spectrum = addQuantity(p, spectro, "Spectrum", 1);
  // The 7 extra rows make the last block partial, so block edges fall in the middle of the
  // expected output.
  const std::size_t rows = 3 * RowBlocks::kRowsPerBlock + 7;
  std::string list;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int64_t ms = 1577880000000 + static_cast<std::int64_t>(i) * 1000;
    TRecordMeasurement* m = addMeasurement(p, msToDateTime(ms));
    // Rows of the first block and rows where i % 5 == 4 get no array, so they are missing from the
    // output.
    if (i < RowBlocks::kRowsPerBlock || i % 5 == 4) continue;
    addArray(p, m, spectrum, set, {static_cast<float>(i % 7)});
    // A comma and CRLF come before every row except the first one written.
    list += list.empty() ? "  " : ",\r\n  ";
    // Ids equal i because ids are list positions, including the positions of the skipped
    // measurements.
    list += "{\"id\":" + std::to_string(i) + ",\"vT\":" + std::to_string(ms) + ",\"data\":[{\"s\":0,\"q\":0,\"v\":[" +
            std::to_string(i % 7) + "]}]}";
  }
  const std::string expectedTail = "\"measurements\":[\r\n" + list + "\r\n]\r\n}";
  // Each worker count must give the same tail byte for byte, so block order and separators cannot
  // depend on threading.
  for (std::size_t workers : {1, 2, 3}) {
    ScratchFolder dir;
    TExporterLVJ e(&p);
    e.requiredQuantities() = {spectrum};
    e.setFormatWorkers(workers);
    e.setClock([] { return 43831.5; });
    runExport(e, dir.file("out.lvj"));
    const std::string text = readBytes(dir.file("out.lvj"));
    const std::size_t at = text.find("\"measurements\":[");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at), expectedTail) << workers << " threads";
  }
}

TEST(TExporterLVJ, EmptyListsAndCalibrationStrings) {
  TLumvarProject p;
  ScratchFolder dir;
  const std::string head =
      "{\r\n\"file_content\":\"LumvarProject\",\r\n\"file_version\":\"1.0\",\r\n\"date\":1577880000000,\r\n"
      "\"system\":{\"Hostname\":\"\",\"OrvaneID\":\"Unknown\",\"objectVersion\":\"\",\"CarrierVersion\":\"\","
      "\"PSUVersion\":\"\"},\r\n"
      "\"sets\":[\r\n\r\n],\r\n\"sensors\":[\r\n\r\n],\r\n\"units\":[\r\n\r\n],\r\n"
      "\"quantities\":[\r\n\r\n],\r\n";
  // Empty lists are still written as an open bracket, a blank line and a close bracket.
  EXPECT_EQ(lvjOf(p, {}, dir), head + "\"ocf_files\":[\r\n\r\n],\r\n\"measurements\":[\r\n\r\n]\r\n}");

  p.addOCFString("0A1B2C", false);
  p.addOCFString("FFEE", false);
  // Calibration strings are written quoted, in the order they were added, one per line.
  EXPECT_EQ(lvjOf(p, {}, dir, "ocf.lvj"),
            head + "\"ocf_files\":[\r\n  \"0A1B2C\",\r\n  \"FFEE\"\r\n],\r\n\"measurements\":[\r\n\r\n]\r\n}");
}

TEST(TExporterLVJ, TextsStayValidJsonAndAscii) {
  TLumvarProject p;
  // The euro sign is three bytes and still becomes one "?".
  TRecordSensor* s = addSensor(p, "S\xE2\x82\xAC", "GPS");  // euro sign: one "?"
  TRecordQuantity* q = addQuantity(p, s, "Lat\tdeg\"", 0.1f);
  (void)q;
  p.addOCFString("AB\nCD", true);
  ScratchFolder dir;
  const std::string text = lvjOf(p, {}, dir);
  EXPECT_NE(text.find("\"eID\":\"S?\""), std::string::npos);
  // The tab and the double quote are written with backslash escapes, so the value stays a valid
  // JSON string.
  EXPECT_NE(text.find("\"measureLabel\":\"Lat\\tdeg\\\"\""), std::string::npos);
  EXPECT_NE(text.find("  \"AB\\nCD\"\r\n"), std::string::npos);
  // Every byte of the output must be 7-bit ASCII.
  for (unsigned char c : text) EXPECT_LT(c, 128u);
}

TEST(TExporterLVJ, WriteFailuresAreReportedAndTheStageEnds) {
  TLumvarProject p;
  ScratchFolder dir;
  // One target is in a directory that does not exist, and /dev/full fails every write; both must
  // report the file's base name.
  for (const auto& [path, message] :
       {std::pair<std::string, std::string>{dir.file("no/such/p.lvj"), "Writing to file p.lvj failed."},
        {"/dev/full", "Writing to file full failed."}}) {
    std::vector<std::string> errors;
    int ends = 0;
    TExporterLVJ e(&p);
    e.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    e.onTerminate = [&](Worker*) { ++ends; };
    runExport(e, path);
    // Exactly one error message per failed export, and the terminate callback runs once.
    EXPECT_EQ(errors, std::vector<std::string>{message}) << path;
    EXPECT_EQ(ends, 1);
  }
}

TEST(TExporterLVJ, FailedOrInterruptedExportKeepsTheOlderFile) {
  TLumvarProject p;
  p.addOCFString(std::string(200, 'A'), false);
  ScratchFolder dir;
  const std::string target = dir.file("p.lvj");
  std::ofstream(target, std::ios::binary) << "older";
  {
    // The 200-character calibration string is larger than the 64-byte size limit, so the write
    // fails partway through.
    FileSizeLimit limit(64);
    std::vector<std::string> errors;
    TExporterLVJ e(&p);
    e.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    runExport(e, target);
    EXPECT_EQ(errors, std::vector<std::string>{"Writing to file p.lvj failed."});
  }
  {
    TExporterLVJ e(&p);
    // Calling terminate() before running stops the export, and the target file must stay
    // untouched.
    e.terminate();
    runExport(e, target);
  }
  EXPECT_EQ(readBytes(target), "older");
  // Only the original file is left in the folder, so neither failed run leaves a partial or
  // temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(TExporterLVJ, ProgressWithoutFinalReport) {
  TLumvarProject p;
  for (int i = 0; i < 2500; ++i) addMeasurement(p, i);
  auto t = std::chrono::steady_clock::time_point{};
  std::vector<float> reports;
  ScratchFolder dir;
  TExporterLVJ e(&p);
  // Each call to the progress clock moves it 200 ms forward, so the timing of reports is
  // deterministic.
  e.setProgressClock([&] { return t += std::chrono::milliseconds(200); });
  e.onProgress = [&](void*, float f) { reports.push_back(f); };
  runExport(e, dir.file("p.lvj"));
  // Expected fraction after row i: it rises from 0.01 toward 1.0. For example, at(0) = 1 * 0.99 /
  // 2500 + 0.01 ≈ 0.010396.
  auto at = [](int i) { return static_cast<float>((i + 1) * 0.99L / 2500 + 0.01L); };
  // After the first 0.01, reports come at rows 0, 1000 and 2000, and no final report is sent for
  // the last row.
  EXPECT_EQ(reports, (std::vector<float>{0.01f, at(0), at(1000), at(2000)}));
}
