// LVB files: the stream form of the binary project container, byte by byte,
// the reading of older versions from bytes built here, read errors and
// damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/TLVB.h"
#include "support/LittleEndianBytes.h"

namespace klio {
namespace {

using Bytes = testing::LittleEndianBytes;

// A table of 8-byte values with cleared tags except where given.
Bytes table(const std::vector<std::string>& names, int rows, const std::vector<double>& colMajor,
            const std::vector<std::array<int, 4>>& tags = {}) {
  Bytes t;
  std::string block;
  for (const auto& n : names) block += n + "\r\n";
  t.u16(4098).i32(static_cast<std::int32_t>(block.size())).text(block);
  t.i32(static_cast<std::int32_t>(names.size())).i32(rows);
  for (double v : colMajor) t.f64(v);
  for (int r = 0; r < rows; ++r) {
    if (static_cast<std::size_t>(r) < tags.size()) {
      t.raw({tags[r][0], tags[r][1], tags[r][2], tags[r][3]});
    } else {
      t.zeros(4);
    }
  }
  return t;
}

Bytes spectrum(double ts, float live, float a1, bool valid, const std::vector<float>& ch) {
  Bytes s;
  s.i32(1325).f64(ts).f32(live).f32(a1).raw({valid ? 1 : 0}).i32(static_cast<std::int32_t>(ch.size()));
  for (float c : ch) s.f32(c);
  return s;
}

// The calibration block in its current form: marker, then a plain text
// (readers take plain JSON as well as enciphered text).
Bytes calibrationText(const std::string& detectorID) {
  Bytes c;
  c.text("JSON STARTS HERE");
  c.text(R"({"FDetectorID":")" + detectorID +
         R"(","FMCAChannels":512,"FStabPar":[0,0.5,0],"FAnalysisWindow":[30,280],)"
         R"("FDetectorType":0,"FToolDiameter":96})");
  return c;
}

// The calibration block in the binary form of version 1004 (no marker).
Bytes calibrationBinary(const std::string& detectorID) {
  Bytes c;
  c.i32(1004).i32(static_cast<std::int32_t>(detectorID.size())).text(detectorID);
  c.i32(0);                                                  // calibration data
  c.i32(512);                                                // MCA channels
  c.f32(0.0f).f32(0.75f).f32(0.0f);                          // a0, a1, a2
  c.i32(20).i32(250);                                        // analysis window
  c.zeros(8).raw({5});                                       // reserved, the byte 5
  c.i32(0);                                                  // nuclide names
  c.i32(0);                                                  // no standard spectra
  c.f32(1).f32(2).f32(3).i32(0).f32(0).f32(0.5f).f32(1.5f);  // resolution ... interval
  c.zeros(4);                                                // reserved
  return c;
}

Bytes emptyLog() { return Bytes().i32(1).i32(0); }

// A log of one entry with the L-bytes texts: "Unknown" (L = 7) and "Hi!" (3).
Bytes oneEntryLog(double when) {
  Bytes l;
  l.i32(1).i32(1).f64(when).i32(1);
  l.i32(7).raw({'U', 0, 'n', 0, 'k', 0, 'n'});
  l.i32(3).raw({'H', 0, 'i'});
  return l;
}

std::vector<std::uint8_t> serialize(const TLVB& lvb) {
  BinaryStream s;
  lvb.serializeToStream(s);
  return std::vector<std::uint8_t>(s.bytes().begin(), s.bytes().end());
}

std::vector<std::uint8_t> calibrationBytes(const TGammaTools& tools) {
  BinaryStream s;
  tools.serializeToStream(s);
  return std::vector<std::uint8_t>(s.bytes().begin(), s.bytes().end());
}

void readInto(TLVB& lvb, const std::vector<std::uint8_t>& bytes) {
  BinaryStream s = BinaryStream::view(std::span<const std::uint8_t>(bytes));
  lvb.serializeFromStream(s);
}

// ------------------------------------------------------------------ writing

TEST(LvbStream, EmptyContainerIsWrittenPartByPart) {
  TLVB lvb;
  const auto bytes = serialize(lvb);

  Bytes expected;
  expected.u16(4098).i32(0).i32(0).i32(0);                     // 1: the empty table
  expected.raw({0xDA, 0x04, 0, 0});                            // 2: version 1242
  expected.i32(0).i32(0);                                      // 3, 4: Bq, not oxides
  expected.zeros(3 * 1200);                                    // 5..7: three zero backgrounds
  expected.i32(1258).i32(0).i32(0);                            // 8: empty spectra
  expected.u16(4098).i32(0).i32(0).i32(0);                     // 9: empty output table
  expected.i32(1).i32(0);                                      // 10: empty log
  expected.i32(0);                                             // 11: no extension names; 12: nothing
  expected.append(Bytes{calibrationBytes(lvb.gammaTools())});  // 13

  EXPECT_EQ(bytes, expected.b);
}

TEST(LvbStream, UnitFlagsAreMinusOneOrZero) {
  for (const bool ppm : {false, true}) {
    for (const bool oxides : {false, true}) {
      TLVB lvb;
      lvb.setAsPPM(ppm);
      lvb.setAsOxides(oxides);
      const auto bytes = serialize(lvb);
      Bytes flags;
      flags.i32(ppm ? -1 : 0).i32(oxides ? -1 : 0);
      EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 18, bytes.begin() + 26), flags.b);
    }
  }
}

// A filled container: table, spectra, backgrounds, output table, log and one
// extension table, each part checked against the bytes written here.
TEST(LvbStream, FilledContainerMatchesHandWrittenBytes) {
  TLVB lvb;
  lvb.addCol("a");
  lvb.addRows(2);
  lvb.setValue(0, 0, 1.5);
  lvb.setValue(0, 1, -2.0);
  lvb.Tag(1, 4);
  lvb.SetValid(1, true);
  lvb.setAsPPM(true);
  TEnergySpectrum bg{};
  bg[0] = 1.0f;
  bg[299] = 2.0f;
  lvb.setBGSpectrum(bg);
  TEnergySpectrum cosmic{};
  cosmic[1] = 3.0f;
  lvb.setCosmicBG(cosmic);
  TSpectra spectra;
  for (int i = 0; i < 2; ++i) {
    auto s = std::make_unique<TGammaSpectrum>(2);
    s->setTimeStamp(40000.5 + i);
    s->setLivetime(1.0f);
    s->setA1(0.5f);
    s->setStabValid(i == 0);
    s->setChannel(0, 10.0f + static_cast<float>(i));
    spectra.push_back(std::move(s));
  }
  lvb.setSpectra(std::move(spectra));
  TMPA& ext = lvb.createOutputEX("FIT", {"x"});
  ext.addRow();
  ext.setValue(0, 0, 7.0);
  TLogRecord entry;
  entry._eventDT = 44000.25;
  entry._eventID = 1;
  entry._user = u"Unknown";
  entry._event = u"Hi!";
  lvb.projectLog().append(entry);

  Bytes expected;
  expected.append(table({"a"}, 2, {1.5, -2.0}, {{0, 0, 0, 0}, {0xFF, 0xFF, 4, 0}}));
  expected.i32(1242).i32(-1).i32(0);
  Bytes bgBytes;
  for (float v : bg) bgBytes.f32(v);
  Bytes cosmicBytes;
  for (float v : cosmic) cosmicBytes.f32(v);
  expected.append(bgBytes).append(cosmicBytes).zeros(1200);
  expected.i32(1258).i32(2).i32(2);
  expected.append(spectrum(40000.5, 1.0f, 0.5f, true, {10.0f, 0.0f}));
  expected.append(spectrum(40001.5, 1.0f, 0.5f, false, {11.0f, 0.0f}));
  // The first column went into the output table too (0 >= 0 columns).
  expected.append(table({"a"}, 0, {}));
  expected.append(oneEntryLog(44000.25));
  // "FIT\r\n" is 5 code units: L = 5 and the first 5 bytes of its UTF-16LE form.
  expected.i32(5).raw({'F', 0, 'I', 0, 'T'});
  expected.append(table({"x"}, 1, {7.0}));
  expected.append(Bytes{calibrationBytes(lvb.gammaTools())});

  EXPECT_EQ(serialize(lvb), expected.b);
}

// ------------------------------------------------------------------ reading older versions

// The parts every version shares up to the background spectra.
Bytes head(std::int32_t version, std::int32_t ppmFlag = 7) {  // any non-zero Integer is true
  Bytes h;
  h.append(table({"Depth", "Cosmics"}, 2, {1.0, 2.0, 30.0, 40.0}));
  h.i32(version).i32(ppmFlag);
  return h;
}

Bytes backgroundBlock(std::size_t values, float first) {
  Bytes b;
  for (std::size_t i = 0; i < values; ++i) b.f32(i == 0 ? first : 1.0f);
  return b;
}

Bytes twoSpectra(int channels) {
  Bytes s;
  s.i32(1258).i32(channels).i32(2);
  for (int r = 0; r < 2; ++r) {
    std::vector<float> ch(static_cast<std::size_t>(channels), 0.0f);
    ch.back() = 100.0f + static_cast<float>(r);
    if (channels > 255) ch[255] = 5.0f + static_cast<float>(r);
    s.append(spectrum(43000.0 + r, 10.0f, 0.6f, true, ch));
  }
  return s;
}

Bytes outputTable() { return table({"Depth", "Cosmics", "40-K"}, 0, {}); }

Bytes extensionPart() {
  Bytes e;
  e.i32(5).raw({'F', 0, 'I', 0, 'T'});
  e.append(table({"q"}, 1, {9.0}));
  return e;
}

TEST(LvbStream, ReadsVersion1242) {
  Bytes f = head(1242);
  f.i32(0);  // not oxides
  f.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
  f.append(twoSpectra(8)).append(outputTable()).append(oneEntryLog(44000.0));
  f.append(extensionPart()).append(calibrationText("D-1242"));

  TLVB lvb;
  readInto(lvb, f.b);
  EXPECT_EQ(lvb.objectVersion(), 1242);
  EXPECT_TRUE(lvb.asPPM());
  EXPECT_FALSE(lvb.asOxides());
  EXPECT_EQ(lvb.getHeaders(), (std::vector<std::string>{"Depth", "Cosmics"}));
  EXPECT_EQ(lvb.value(1, 1), 40.0);
  EXPECT_EQ(lvb.getBGSpectrum()[0], 2.0f);
  EXPECT_EQ(lvb.getCosmicBG(1.0f)[0], 3.0f);
  EXPECT_EQ(lvb.getCarrierBG()[299], 1.0f);
  EXPECT_EQ(lvb.getSpectra().count(), 2);
  EXPECT_EQ(lvb.spectrum(1).channel(7), 101.0f);
  EXPECT_EQ(lvb.getOutput().getHeaders().size(), 3u);
  ASSERT_EQ(lvb.projectLog().eventCount(), 1);
  EXPECT_EQ(lvb.projectLog().getLog()[0]._user, std::u16string(u"Unk\u006E\0\0\0", 7));
  EXPECT_EQ(lvb.projectLog().getLog()[0]._event, std::u16string(u"Hi\0", 3));
  EXPECT_EQ(lvb.getOutputEXdescriptors(), std::vector<std::string>{"FIT"});
  ASSERT_NE(lvb.getOutputEX("FIT"), nullptr);
  EXPECT_EQ(lvb.getOutputEX("FIT")->value(0, 0), 9.0);
  EXPECT_EQ(lvb.getDetectorID(), "D-1242");
  EXPECT_EQ(lvb.gammaTools().getA1(), 0.5f);

  // Written back, every part before the calibration is the same bytes, the
  // flag 7 now written as -1.
  Bytes expected = head(1242, -1);
  expected.i32(0);
  expected.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
  expected.append(twoSpectra(8)).append(outputTable()).append(oneEntryLog(44000.0)).append(extensionPart());
  const auto again = serialize(lvb);
  ASSERT_GT(again.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(again.begin(), again.begin() + static_cast<long>(expected.size())), expected.b);
}

TEST(LvbStream, ReadsVersion1241WithCalibrationBeforeExtensions) {
  // Calibration text runs to the end: no extension tables are read.
  {
    Bytes f = head(1241);
    f.i32(-1);  // oxides
    f.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
    f.append(twoSpectra(8)).append(outputTable()).append(emptyLog()).append(calibrationText("D-1241"));
    TLVB lvb;
    readInto(lvb, f.b);
    EXPECT_EQ(lvb.objectVersion(), 1241);
    EXPECT_TRUE(lvb.asOxides());
    EXPECT_EQ(lvb.getDetectorID(), "D-1241");
    EXPECT_EQ(lvb.outputEXCount(), 0);
  }
  // A binary calibration ends before the file does: the extension tables follow.
  {
    Bytes f = head(1241);
    f.i32(0);
    f.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
    f.append(twoSpectra(8)).append(outputTable()).append(emptyLog());
    f.append(calibrationBinary("B-1241")).append(extensionPart());
    TLVB lvb;
    readInto(lvb, f.b);
    EXPECT_EQ(lvb.getDetectorID(), "B-1241");
    EXPECT_EQ(lvb.gammaTools().getA1(), 0.75f);
    EXPECT_EQ(lvb.getOutputEXdescriptors(), std::vector<std::string>{"FIT"});
  }
}

TEST(LvbStream, ReadsVersion1239WithoutOxidesFlag) {
  Bytes f = head(1239);  // no oxides Integer
  f.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
  f.append(twoSpectra(8)).append(outputTable()).append(oneEntryLog(44000.0)).append(calibrationText("D-1239"));
  TLVB lvb;
  lvb.setAsOxides(true);
  readInto(lvb, f.b);
  EXPECT_TRUE(lvb.asPPM());
  EXPECT_FALSE(lvb.asOxides());
  EXPECT_EQ(lvb.getBGSpectrum()[0], 2.0f);
  EXPECT_EQ(lvb.getCarrierBG()[0], 4.0f);
  EXPECT_EQ(lvb.projectLog().eventCount(), 1);
  EXPECT_EQ(lvb.getDetectorID(), "D-1239");
}

TEST(LvbStream, ReadsVersion1237WithShortBackgrounds) {
  Bytes f = head(1237);
  f.append(backgroundBlock(75, 2.0f)).append(backgroundBlock(75, 3.0f)).append(backgroundBlock(75, 4.0f));
  f.append(twoSpectra(8)).append(outputTable()).append(calibrationText("D-1237"));  // no log
  TLVB lvb;
  lvb.log(0, "before");
  readInto(lvb, f.b);
  for (const TEnergySpectrum& s : {lvb.getBGSpectrum(), lvb.getCosmicBG(1.0f), lvb.getCarrierBG()}) {
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_EQ(s[74], 1.0f);
    EXPECT_EQ(s[75], 0.0f);
    EXPECT_EQ(s[299], 0.0f);
  }
  EXPECT_EQ(lvb.getBGSpectrum()[0], 2.0f);
  EXPECT_EQ(lvb.getCosmicBG(1.0f)[0], 3.0f);
  EXPECT_EQ(lvb.getCarrierBG()[0], 4.0f);
  EXPECT_EQ(lvb.projectLog().eventCount(), 0);
  EXPECT_EQ(lvb.getSpectra().count(), 2);
  EXPECT_EQ(lvb.getDetectorID(), "D-1237");
}

TEST(LvbStream, ReadsVersion1236WithBackgroundOnly) {
  Bytes f = head(1236);
  f.append(backgroundBlock(75, 2.0f));
  f.append(twoSpectra(8)).append(outputTable());
  f.append(calibrationBinary("B-1236")).append(extensionPart());
  TLVB lvb;
  TEnergySpectrum cosmic{};
  cosmic.fill(9.0f);
  lvb.setCosmicBG(cosmic);
  readInto(lvb, f.b);
  EXPECT_EQ(lvb.objectVersion(), 1236);
  EXPECT_EQ(lvb.getBGSpectrum()[0], 2.0f);
  EXPECT_EQ(lvb.getBGSpectrum()[75], 0.0f);
  EXPECT_EQ(lvb.getCosmicBG(1.0f)[0], 0.0f);  // set to zero, not read
  EXPECT_EQ(lvb.getSpectra().count(), 2);
  EXPECT_EQ(lvb.getDetectorID(), "B-1236");
  EXPECT_EQ(lvb.getOutputEXdescriptors(), std::vector<std::string>{"FIT"});
}

TEST(LvbStream, CosmicsColumnIsRebuiltForOldHollinFiles) {
  // Old files carry the calibration in the binary form, followed by the
  // extension tables; a calibration text would run to the end of the file.
  auto build = [](std::int32_t version, const std::string& detector, bool asText = false) {
    Bytes f = head(version);
    if (version >= 1240) f.i32(0);
    f.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
    f.append(twoSpectra(512)).append(outputTable()).append(emptyLog());
    if (asText) {
      f.append(calibrationText(detector));
    } else {
      f.append(calibrationBinary(detector)).append(extensionPart());
    }
    return f;
  };
  {
    TLVB lvb;
    readInto(lvb, build(1240, "QDV217").b);
    EXPECT_EQ(lvb.getOutputEXdescriptors(), std::vector<std::string>{"FIT"});
    EXPECT_EQ(lvb.value(1, 0), 5.0);  // channel 255 of each row's spectrum
    EXPECT_EQ(lvb.value(1, 1), 6.0);
    EXPECT_EQ(lvb.value(0, 0), 1.0);
    ASSERT_EQ(lvb.projectLog().eventCount(), 1);
    EXPECT_EQ(lvb.projectLog().getLog()[0].eventText(), "Just fixed cosmics on a Hollin data project file");
  }
  // Not rebuilt: a newer file, another detector, or a file whose calibration
  // ends it (reading stops right after the calibration).
  struct Case {
    std::int32_t version;
    const char* detector;
    bool asText;
  };
  for (const Case c : {Case{1241, "QDV217", false}, Case{1240, "QDV218", false}, Case{1240, "QDV217", true}}) {
    TLVB lvb;
    readInto(lvb, build(c.version, c.detector, c.asText).b);
    EXPECT_EQ(lvb.getDetectorID(), c.detector);
    EXPECT_EQ(lvb.value(1, 0), 30.0) << c.version << " " << c.detector << " " << c.asText;
    EXPECT_EQ(lvb.projectLog().eventCount(), 0);
  }
}

// ------------------------------------------------------------------ errors

std::string readError(const std::vector<std::uint8_t>& bytes, LvbPart* part = nullptr) {
  TLVB lvb;
  try {
    readInto(lvb, bytes);
  } catch (const LvbReadError& e) {
    if (part) *part = e.part();
    return e.what();
  } catch (const Error& e) {
    return std::string("not an LvbReadError: ") + e.what();
  }
  return "no error";
}

TEST(LvbStream, ReadErrorsCarryTheirTexts) {
  LvbPart part{};
  // The table alone: the version is missing.
  EXPECT_EQ(readError(table({"a"}, 0, {}).b, &part), "cannot read objectversion in Unit_LVB");
  EXPECT_EQ(part, LvbPart::Version);
  // Nothing at all: the table's own message passes through.
  EXPECT_EQ(readError({}, &part), "cannot read objectversion of MPA file: ");
  EXPECT_EQ(part, LvbPart::Table);

  Bytes prefix = head(1242);
  prefix.i32(0).zeros(3600);
  // A spectrum newer than the code: the spectra part reports it.
  {
    Bytes f = prefix;
    f.i32(1258).i32(2).i32(2).append(spectrum(1, 1, 1, true, {1, 2}));
    Bytes newer = spectrum(1, 1, 1, true, {1, 2});
    newer.b[0] = 0x2E;  // 1326
    f.append(newer).append(outputTable()).append(emptyLog()).i32(0).append(calibrationText("X"));
    EXPECT_EQ(readError(f.b, &part), "Unknown error reading spectra1");
    EXPECT_EQ(part, LvbPart::Spectra);
  }
  // Fewer spectra than announced.
  {
    Bytes f = prefix;
    f.i32(1258).i32(2).i32(5).append(spectrum(1, 1, 1, true, {1, 2})).append(spectrum(1, 1, 1, true, {1, 2}));
    EXPECT_EQ(readError(f.b, &part), "Amount of spectra in this LVB differs from the rowcount: 3");
    EXPECT_EQ(part, LvbPart::Spectra);
  }
  // A calibration block that is no calibration.
  {
    Bytes f = prefix;
    f.append(twoSpectra(8)).append(outputTable()).append(emptyLog()).i32(0);
    f.text("JSON STARTS HERE").text("not a calibration");
    readError(f.b, &part);
    EXPECT_EQ(part, LvbPart::Calibration);
  }
  // The old text-based table form cannot stand inside an LVB file.
  {
    Bytes f = prefix;
    f.append(twoSpectra(8)).u16(1).zeros(40);
    EXPECT_NE(readError(f.b, &part).find("version 1"), std::string::npos);
    EXPECT_EQ(part, LvbPart::Output);
  }
}

// A complete file with every part filled, and the offsets where its parts
// and its counts begin.
struct DamageFixture {
  Bytes file;
  std::vector<std::size_t> boundaries;  // start of each part
  std::size_t calibrationStart = 0;
  std::vector<std::pair<const char*, std::size_t>> counts;  // Integer counts
};

DamageFixture damageFixture() {
  DamageFixture d;
  Bytes& f = d.file;
  auto mark = [&] { d.boundaries.push_back(f.size()); };
  mark();
  d.counts.push_back({"name block length", f.size() + 2});
  d.counts.push_back({"table columns", f.size() + 2 + 4 + 16});  // "Depth\r\nCosmics\r\n"
  d.counts.push_back({"table rows", f.size() + 2 + 4 + 16 + 4});
  f.append(table({"Depth", "Cosmics"}, 2, {1.0, 2.0, 30.0, 40.0}));
  mark();
  f.i32(1242);
  mark();
  f.i32(0);
  mark();
  f.i32(0);
  for (int k = 0; k < 3; ++k) {
    mark();
    f.append(backgroundBlock(300, 1.0f));
  }
  mark();
  d.counts.push_back({"spectrum count", f.size() + 8});
  d.counts.push_back({"channel count", f.size() + 12 + 21});
  f.append(twoSpectra(8));
  mark();
  f.append(outputTable());
  mark();
  d.counts.push_back({"log entries", f.size() + 4});
  d.counts.push_back({"log user length", f.size() + 8 + 12});
  f.append(oneEntryLog(44000.0));
  mark();
  d.counts.push_back({"extension names length", f.size()});
  d.counts.push_back({"extension rows", f.size() + 9 + 2 + 4 + 3 + 4});
  f.append(extensionPart());
  mark();
  d.calibrationStart = f.size();
  f.append(calibrationText("D"));
  return d;
}

TEST(LvbStream, DamagedFilesFailWithoutCrashing) {
  const DamageFixture d = damageFixture();
  {
    TLVB lvb;
    ASSERT_NO_THROW(readInto(lvb, d.file.b));
    ASSERT_EQ(lvb.getDetectorID(), "D");
  }
  // Truncated at every byte before the calibration block (so at every part
  // boundary) and at the start of the calibration text.
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n <= d.calibrationStart; ++n) cuts.push_back(n);
  cuts.push_back(d.calibrationStart + 16);
  for (std::size_t n : cuts) {
    std::vector<std::uint8_t> cut(d.file.b.begin(), d.file.b.begin() + static_cast<long>(n));
    TLVB lvb;
    EXPECT_THROW(readInto(lvb, cut), LvbReadError) << "cut at " << n;
  }
  // Counts larger than the file, and negative counts.
  for (const auto& [what, offset] : d.counts) {
    for (const std::int32_t bad : {0x7FFFFFFF, 0x40000000, -1, -100}) {
      std::vector<std::uint8_t> damaged = d.file.b;
      std::memcpy(damaged.data() + offset, &bad, 4);
      TLVB lvb;
      EXPECT_THROW(readInto(lvb, damaged), Error) << what << " = " << bad;
    }
  }
}

// A file cut anywhere in its calibration block is reported as cut, also where
// what is left of the block is a whole calibration in the binary form that
// the text follows (the writer writes both).
TEST(LvbStream, FileCutInsideTheCalibrationBlockIsCut) {
  Bytes f = head(1242);
  f.i32(0);
  f.append(backgroundBlock(300, 2.0f)).append(backgroundBlock(300, 3.0f)).append(backgroundBlock(300, 4.0f));
  f.append(twoSpectra(8)).append(outputTable()).append(emptyLog()).append(extensionPart());
  const std::size_t block = f.size();
  const std::size_t text = block + calibrationBinary("B").size();
  f.append(calibrationBinary("B")).append(calibrationText("D"));
  {
    TLVB lvb;
    ASSERT_NO_THROW(readInto(lvb, f.b));
    EXPECT_EQ(lvb.getDetectorID(), "D");
  }
  // Inside the binary form, at its end, inside the marker, after the marker:
  // the stream ended early. Inside the text: a text that does not read.
  struct Cut {
    std::size_t at;
    bool endOfStream;
  };
  for (const Cut c : {Cut{block + 6, true}, Cut{text - 1, true}, Cut{text, true}, Cut{text + 8, true},
                      Cut{text + 15, true}, Cut{text + 16, true}, Cut{text + 40, false}, Cut{f.size() - 1, false}}) {
    const std::vector<std::uint8_t> cut(f.b.begin(), f.b.begin() + static_cast<long>(c.at));
    TLVB lvb;
    try {
      readInto(lvb, cut);
      ADD_FAILURE() << "cut at " << c.at - block << " bytes into the calibration block was read";
    } catch (const LvbReadError& e) {
      EXPECT_EQ(e.part(), LvbPart::Calibration) << c.at - block;
      EXPECT_EQ(e.endOfStream(), c.endOfStream) << c.at - block << ": " << e.what();
    }
  }
}

// ------------------------------------------------------------------ container operations

TEST(LvbContainer, AddColKeepsOutputAndExtensionTablesInStep) {
  TLVB lvb;
  lvb.addCol("a");  // the empty output table has as many columns: it gets one too
  EXPECT_EQ(lvb.getOutput().getHeaders(), std::vector<std::string>{"a"});
  lvb.addRows(2);
  EXPECT_EQ(lvb.getSpectra().count(), 2);
  // Output table with fewer columns than the table: only the table changes.
  lvb.getOutput().removeCol(0, 1);
  TMPA& ext = lvb.createOutputEX("E", {"e"});
  EXPECT_EQ(lvb.addCol("b"), 1);
  EXPECT_EQ(lvb.getOutput().cols(), 0);
  EXPECT_EQ(ext.cols(), 1);

  lvb.InitializeOutputGrid();  // a, b + fit-result headers of an empty calibration
  const int outCols = lvb.getOutput().cols();
  EXPECT_EQ(lvb.addCol("c"), 2);
  EXPECT_EQ(lvb.getOutput().cols(), outCols + 1);
  EXPECT_EQ(lvb.getOutput().getHeaders()[2], "c");
  EXPECT_EQ(ext.getHeaders(), (std::vector<std::string>{"e", "c"}));
  EXPECT_EQ(lvb.value(2, 1), -1.0);

  // An existing name changes nothing anywhere.
  EXPECT_THROW(lvb.addCol("C"), Error);
  EXPECT_EQ(lvb.cols(), 3);
  EXPECT_EQ(lvb.getOutput().cols(), outCols + 1);
  EXPECT_EQ(ext.cols(), 2);

  lvb.removeRow(0, 1);
  EXPECT_EQ(lvb.rows(), 1);
  EXPECT_EQ(lvb.getSpectra().count(), 1);
  lvb.DeleteRow(0);
  EXPECT_EQ(lvb.getSpectra().count(), 0);
}

TEST(LvbContainer, ExtensionTables) {
  TLVB lvb;
  lvb.createOutputEX("A", {"x"});
  try {
    lvb.createOutputEX("A", {"y"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Error in TLV.createOutputEX\r\nAn MPA with name A exists already");
  }
  EXPECT_TRUE(lvb.addOutputEX(std::make_unique<TMPA>(), "B"));
  auto replacement = std::make_unique<TMPA>();
  replacement->addCol("z");
  EXPECT_FALSE(lvb.addOutputEX(std::move(replacement), "B"));
  EXPECT_EQ(lvb.getOutputEXdescriptors(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(lvb.getOutputEX(1)->getHeaders(), std::vector<std::string>{"z"});
  EXPECT_EQ(lvb.getOutputEX(-1), nullptr);
  EXPECT_EQ(lvb.getOutputEX(2), nullptr);
  EXPECT_EQ(lvb.getOutputEX("missing"), nullptr);
  EXPECT_TRUE(lvb.removeOutputEX("A"));
  EXPECT_FALSE(lvb.removeOutputEX("A"));
  EXPECT_EQ(lvb.getOutputEX(0), lvb.getOutputEX("B"));
}

TEST(LvbContainer, BackgroundSpectra) {
  TLVB lvb;
  TEnergySpectrum zero{};
  lvb.setBGSpectrum(zero);
  EXPECT_FALSE(lvb.hasBackground());
  TEnergySpectrum one{};
  one[17] = 1.0f;
  lvb.setBGSpectrum(one);
  EXPECT_TRUE(lvb.hasBackground());
  lvb.clearBGSpectrum();
  EXPECT_FALSE(lvb.hasBackground());
  TEnergySpectrum nan{};
  nan[0] = std::nanf("");
  lvb.setBGSpectrum(nan);
  EXPECT_TRUE(lvb.hasBackground());

  TEnergySpectrum cosmic{}, carrier{};
  cosmic[3] = 2.0f;
  carrier[3] = 1.0f;
  lvb.setCosmicBG(cosmic);
  lvb.setCarrierBG(carrier);
  EXPECT_EQ(lvb.getCosmicBG(1.5f)[3], 3.0f);
  EXPECT_EQ(lvb.getCosmicPlusCarrierBG(1.5f)[3], 4.0f);
  lvb.ClearCosmicBG();
  lvb.ClearCarrierBG();
  EXPECT_EQ(lvb.getCosmicPlusCarrierBG(1.5f)[3], 0.0f);
}

TEST(LvbContainer, InterpolateOldSDF) {
  struct Case {
    std::vector<double> in, out;
  };
  const std::vector<Case> cases = {
      {{5, 0, 0, 8, 0}, {5, 6, 7, 8, 8}},
      {{0, 0, 4}, {0, 2, 4}},
      {{1, 0, 0, 0}, {1, 1, 1, 1}},
      {{2}, {2}},
  };
  for (const Case& c : cases) {
    TLVB lvb;
    lvb.addCol("v");
    lvb.addRows(static_cast<int>(c.in.size()));
    for (std::size_t r = 0; r < c.in.size(); ++r) lvb.setValue(0, static_cast<int>(r), c.in[r]);
    lvb.interpolateOldSDF();
    EXPECT_EQ(lvb.getColumn(0), c.out);
  }
  // A NaN counts as a value.
  TLVB lvb;
  lvb.addCol("v");
  lvb.addRows(3);
  lvb.setValue(0, 0, 1.0);
  lvb.setValue(0, 1, 0.0);
  lvb.setValue(0, 2, std::nan(""));
  lvb.interpolateOldSDF();
  EXPECT_TRUE(std::isnan(lvb.value(0, 1)));
  EXPECT_TRUE(std::isnan(lvb.value(0, 2)));
}

TEST(LvbContainer, StoreA1AndImport) {
  TLVB lvb;
  TGammaTools tools;
  tools.setDetectorID("DET-9");
  lvb.initializeForImport(tools, {"Depth"}, 3);
  EXPECT_EQ(lvb.rows(), 3);
  EXPECT_EQ(lvb.getSpectra().count(), 3);
  EXPECT_EQ(lvb.spectrum(2).getLength(), 512);
  EXPECT_TRUE(lvb.IsValid(2));
  ASSERT_EQ(lvb.projectLog().eventCount(), 1);
  EXPECT_EQ(lvb.projectLog().getLog()[0].eventText(), "Imported DET-9");

  for (int r = 0; r < 3; ++r) lvb.spectrum(r).setA1(0.5f + static_cast<float>(r));
  lvb.StoreA1InMPA();
  EXPECT_EQ(lvb.getHeaders().back(), "Stab");
  EXPECT_EQ(lvb.getColumn(1), (TMPA_Column{0.5, 1.5, 2.5}));
}

}  // namespace
}  // namespace klio
