/*
 * Tests calibration handling: the comma-separated string-list text and the JSON calibration text,
 * written and read plain, enciphered or wrapped in a one-element array. It covers the binary
 * stream form (version-1004 fields, then the marker "JSON STARTS HERE" and the enciphered text)
 * and older binary versions. Also tested are file load and save, copying, nuclide lookups and
 * conversion factors, the fit engine and its fits, and calibrations made by an external Python
 * generator. `fillSample` builds one calibration that is checked against a hand-written text
 * (`sampleText`) and byte layout (`sampleBinaryPart`). `expectSampleFields` compares every field
 * the text carries.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Cipher.h"
#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/CommaText.h"
#include "spectra/TGammaTools.h"
#include "spectra/TMPA.h"
#include "support/ScratchFolder.h"
#include "support/ErrorOf.h"
#include "support/LittleEndianBytes.h"

namespace klio {
namespace {

namespace fs = std::filesystem;

// ---- little-endian byte builder for the expected stream forms

using Bytes = testing::LittleEndianBytes;

// Copies the stream's bytes into a vector so gtest can compare and print them.
std::vector<std::uint8_t> bytesOf(const BinaryStream& s) { return {s.bytes().begin(), s.bytes().end()}; }

using testing::errorOf;

using TempDir = klio::testing::ScratchFolder;

// Writes the bytes unchanged in binary mode, so an empty vector makes an empty file.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file in binary mode into one string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// ---- the sample calibration: one standard spectrum holding its bin index

TEnergySpectrum rampSpectrum() {
  TEnergySpectrum s{};
  // Bin i holds i, so a sum over a channel range is an arithmetic series that is easy to work out.
  for (int i = 0; i < kEnergyBins; ++i) s[static_cast<std::size_t>(i)] = static_cast<float>(i);
  return s;
}

std::string rampCounts() {
  // Builds "[0,1,…]" with one entry per bin, in the form the writer uses for whole floats.
  std::string out = "[";
  for (int i = 0; i < kEnergyBins; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(i);
  }
  return out + "]";
}

void fillSample(TGammaTools& t) {
  t.setDetectorID("QDV \"1\"");
  t.setOcfGUID("g-1");
  t.setCalibrationData({"line one", "b"});
  t.setMCAchannels(512);
  t.setStabPar(0, 0.1f);
  t.setStabPar(1, 2.25f);
  t.setStabPar(2, -0.125f);
  t.setAnalysisWindow({2, 299});
  t.SetNuclideNames({"40-K"});
  // Parallel arrays of codes, counts, spectra and scaling factors, one entry per standard
  // spectrum.
  t.setStandardSpectra({19040}, {12.5f}, {rampSpectrum()}, {100.0f});
  t.setResolution({-1.0f, 1.5f, 0.0f});
  t.setDetectorType(1);
  t.setTypicalCountRate(7.0f);
  t.setStabinterval({0.25f, 3.0f});
  t.setToolDiameter(96);
}

// The calibration text of the sample, written out by hand. 0.1f widens to
// 0.10000000149011612.
std::string sampleText() {
  // Whole floats such as 100, −1 and 0 are written without a fraction. FLengthES 300 is always
  // present, and the ramp's last count is 299.
  return std::string(R"({"FDetectorID":"QDV \"1\"","FOcfGUID":"g-1","FCalibrationData":["line one","b"],)"
                     R"("FMCAChannels":512,"FStabPar":[0.10000000149011612,2.25,-0.125],"FAnalysisWindow":[2,299],)"
                     R"("FNuclideNames":["40-K"],"FNuclideCodes":[19040],"FNuclideCts":[12.5],)"
                     R"("FNuclideSpectra":[{"Counts":)") +
         rampCounts() +
         R"(}],"FLengthES":300,"FScalingFactors":[100],"FResolution":[-1,1.5,0],"FDetectorType":1,)"
         R"("FStabInterval":[0.25,3],"FToolDiameter":96})";
}

// The binary part of the sample (version 1004), up to the marker.
Bytes sampleBinaryPart() {
  Bytes b;
  // Strings are length-prefixed; the calibration data is stored as comma text, so the item
  // containing a space is quoted. The byte 5 is the one the reader skips.
  b.i32(1004).str("QDV \"1\"").str("\"line one\",b").i32(512);
  b.f32(0.1f).f32(2.25f).f32(-0.125f).i32(2).i32(299).zeros(8).byte(5);
  // The nuclide names are stored as one comma text, followed by the count of standard spectra,
  // each code and each count, then every spectrum's bins.
  b.str("40-K").i32(1).i32(19040).f32(12.5f);
  for (int i = 0; i < kEnergyBins; ++i) b.f32(static_cast<float>(i));
  // Then come the scaling factor, three resolution values, detector type, typical count rate, the
  // two interval bounds and four zero bytes.
  b.f32(100.0f).f32(-1.0f).f32(1.5f).f32(0.0f).i32(1).f32(7.0f).f32(0.25f).f32(3.0f).zeros(4);
  return b;
}

// Every field that the calibration text carries (and the fit engine's size).
void expectSampleFields(const TGammaTools& t) {
  EXPECT_EQ(t.detectorID(), "QDV \"1\"");
  EXPECT_EQ(t.Calibrationdata(), (std::vector<std::string>{"line one", "b"}));
  EXPECT_EQ(t.getMCAchannels(), 512);
  EXPECT_EQ(t.getStabPar(0), 0.1f);
  EXPECT_EQ(t.getA1(), 2.25f);
  EXPECT_EQ(t.getStabPar(2), -0.125f);
  EXPECT_EQ(t.AnalysisWindow().LLD, 2);
  EXPECT_EQ(t.AnalysisWindow().ULD, 299);
  EXPECT_EQ(t.NuclideNames(), std::vector<std::string>{"40-K"});
  ASSERT_EQ(t.getNoOfSS(), 1);
  EXPECT_EQ(t.getNuclideCode(0), 19040);
  EXPECT_EQ(t.NuclideCts(), std::vector<float>{12.5f});
  EXPECT_EQ(t.getSS(0), rampSpectrum());
  EXPECT_EQ(t.getScalingFactor(0), 100.0f);
  EXPECT_EQ(t.Resolution(), (TStabPar{-1.0f, 1.5f, 0.0f}));
  EXPECT_EQ(t.DetectorType(), 1);
  EXPECT_EQ(t.Stabinterval().Min, 0.25f);
  EXPECT_EQ(t.Stabinterval().Max, 3.0f);
  EXPECT_EQ(t.ToolDiameter(), 96);
  // The engine is sized to one nuclide, and window 2..299 puts channel 1 outside and channel 2
  // inside.
  ASSERT_NE(t.FitEngine(), nullptr);
  EXPECT_EQ(t.FitEngine()->nuclideCount(), 1);
  EXPECT_FALSE(t.FitEngine()->getAnalysisChannels(1));
  EXPECT_TRUE(t.FitEngine()->getAnalysisChannels(2));
}

// ---- comma text

TEST(CommaText, WritesAndSplitsLikeStoredStringLists) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
  };
  // Items with blanks, commas, quotes or control characters are quoted, and inner quotes are
  // doubled. A sole empty item is written as "" so it differs from an empty list.
  const std::vector<Case> roundTrips{
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "say \"hi\"", "tab\there", "x"}, "\"a b\",\"c,d\",\"say \"\"hi\"\"\",\"tab\there\",x"},
      {{"a", "", "b"}, "a,,b"},
      {{"\xE9t\xE9"}, "\xE9t\xE9"},  // bytes above 127 need no quotes
  };
  for (const auto& c : roundTrips) {
    EXPECT_EQ(toCommaText(c.items), c.text);
    EXPECT_EQ(fromCommaText(c.text), c.items) << c.text;
  }
  struct Split {
    std::string text;
    std::vector<std::string> items;
  };
  const std::vector<Split> splits{
      {"a b,c", {"a", "b", "c"}},       // an unquoted space separates too
      {" a , b ", {"a", "b"}},          // blanks around items are dropped
      {"a,", {"a", ""}},                // a trailing comma ends with an empty item
      {"\"open", {"open"}},             // a missing closing quote takes the rest
      {std::string("a\0b", 3), {"a"}},  // the text ends at a NUL
  };
  // Splitting also accepts text the writer never produces; each case here states its rule.
  for (const auto& s : splits) EXPECT_EQ(fromCommaText(s.text), s.items) << s.text;

  // A NUL is a control character: the item is quoted like any other (the
  // table's header text uses the same writer).
  const std::vector<std::string> withNul{std::string("a\0b", 3), "c"};
  // The NUL stays inside the quoted item when writing, although the reader stops at it.
  EXPECT_EQ(toCommaText(withNul), std::string("\"a\0b\",c", 7));
  EXPECT_EQ(TMPA::commaText(withNul), toCommaText(withNul));
}

// ---- calibration text

TEST(CalibrationText, WriterProducesTheCompactTextPlainAndEnciphered) {
  TGammaTools t;
  fillSample(t);
  // The writer emits a compact text with its members in a fixed order; the enciphered form is this
  // text enciphered with the first key.
  EXPECT_EQ(writeCalibrationText(t, false), sampleText());
  EXPECT_EQ(writeCalibrationText(t, true), encipher(sampleText(), kCipherKey1));

  const TGammaTools empty;
  // An empty calibration still writes every member, with zeros, empty arrays and FLengthES 300.
  EXPECT_EQ(writeCalibrationText(empty, false),
            R"({"FDetectorID":"","FOcfGUID":"","FCalibrationData":[],"FMCAChannels":0,"FStabPar":[0,0,0],)"
            R"("FAnalysisWindow":[0,0],"FNuclideNames":[],"FNuclideCodes":[],"FNuclideCts":[],)"
            R"("FNuclideSpectra":[],"FLengthES":300,"FScalingFactors":[],"FResolution":[0,0,0],)"
            R"("FDetectorType":0,"FStabInterval":[0,0],"FToolDiameter":0})");
}

TEST(CalibrationText, ReadsPlainEncipheredAndArrayForms) {
  const std::string plain = sampleText();
  const std::string once = encipher(plain, kCipherKey1);
  // Surrounding whitespace, one or two layers of encipherment, and a one-element array are all
  // accepted.
  const std::vector<std::pair<const char*, std::string>> forms{
      {"plain", plain},
      {"padded", "  " + plain + "\r\n"},
      {"enciphered", once},
      {"enciphered twice", encipher(once, kCipherKey1)},
      {"array", "[" + plain + "]"},
      {"enciphered array", encipher("[" + plain + "]", kCipherKey1)},
  };
  for (const auto& [name, text] : forms) {
    SCOPED_TRACE(name);
    auto t = readCalibrationText(text);
    ASSERT_NE(t, nullptr);
    expectSampleFields(*t);
    // The text is written with the key "FOcfGUID", but only "FocfGUID" is read, and the typical
    // count rate is not in the text at all, so both come back empty or zero.
    EXPECT_EQ(t->OcfGUID(), "");  // the writer's key "FOcfGUID" is not read back
    EXPECT_EQ(t->TypicalCountRate(), 0.0f);

    TGammaTools loaded;
    loaded.setTypicalCountRate(5.0f);
    loaded.setOcfGUID("kept?");
    // Loading replaces every field, including those the text lacks, so the count rate 5 becomes 0
    // and the GUID is cleared. The object version is set to 2019.
    loaded.LoadFromString(text);
    EXPECT_TRUE(loaded.isValid());
    EXPECT_EQ(loaded.ObjVersion(), 2019);
    expectSampleFields(loaded);
    EXPECT_EQ(loaded.TypicalCountRate(), 0.0f);
    EXPECT_EQ(loaded.OcfGUID(), "");
  }
  // Three layers are one too many.
  EXPECT_EQ(readCalibrationText(encipher(encipher(once, kCipherKey1), kCipherKey1)), nullptr);
  // The second key is not tried for calibration texts.
  EXPECT_EQ(readCalibrationText(encipher(plain, kCipherKey2)), nullptr);
}

TEST(CalibrationText, ReaderTakesOptionalMembersAndTheLowerCaseGuidKey) {
  // Only detector ID, MCA channels, detector type and tool diameter are required (the malformed
  // cases below drop each of them). The lower-case GUID key is read here.
  const std::string minimal = R"({"FDetectorID":"D7","FMCAChannels":1024,"FDetectorType":2,"FToolDiameter":42,)"
                              R"("FocfGUID":"{ABC}","FNuclideCodes":[92238,90232]})";
  auto t = readCalibrationText(minimal);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->detectorID(), "D7");
  EXPECT_EQ(t->OcfGUID(), "{ABC}");
  EXPECT_EQ(t->getMCAchannels(), 1024);
  EXPECT_EQ(t->detectorTypeName(), "BGO");
  EXPECT_EQ(t->ToolDiameter(), 42);
  // Absent members leave zeros; the nuclide arrays follow the codes.
  ASSERT_EQ(t->getNoOfSS(), 2);
  EXPECT_EQ(t->NuclideCts(), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(t->Scalingfactors(), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(t->getSS(1), TEnergySpectrum{});
  EXPECT_TRUE(t->Calibrationdata().empty());
  EXPECT_EQ(t->StabPars(), (TStabPar{0, 0, 0}));
  EXPECT_EQ(t->FitEngine()->nuclideCount(), 2);
}

TEST(CalibrationText, MalformedTextsGiveNoCalibration) {
  const std::string good = sampleText();
  // Replaces the first occurrence; the EXPECT_NE fails a case whose pattern is absent, which would
  // otherwise test the good text.
  auto rep = [](std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  auto replaced = [&](const std::string& from, const std::string& to) { return rep(good, from, to); };
  // Gives codes, counts and scaling factors two entries but keeps a single spectrum. The check
  // after it adds the second spectrum, showing that the missing spectrum is the only fault.
  const std::string twoCodes = rep(rep(replaced("[19040]", "[19040,90232]"), "[12.5]", "[12.5,1]"), "[100]", "[100,1]");
  ASSERT_NE(readCalibrationText(rep(twoCodes, "}]", std::string(R"(},{"Counts":)") + rampCounts() + "}]")), nullptr);
  // The types must match: an integer channel count, string names and numeric counts. Array lengths
  // must be exact, and each spectrum must hold exactly 300 counts.
  const std::vector<std::pair<const char*, std::string>> bad{
      {"not JSON, not hex", "hello"},
      {"odd-length hex", "ABC"},
      {"JSON number", "12"},
      {"array of two objects", "[" + good + "," + good + "]"},
      {"no detector ID", replaced(R"("FDetectorID":"QDV \"1\"",)", "")},
      {"detector ID a number", replaced(R"("FDetectorID":"QDV \"1\"")", R"("FDetectorID":5)")},
      {"no MCA channels", replaced(R"("FMCAChannels":512,)", "")},
      {"MCA channels a string", replaced(R"("FMCAChannels":512)", R"("FMCAChannels":"512")")},
      {"MCA channels a fraction", replaced(R"("FMCAChannels":512)", R"("FMCAChannels":512.5)")},
      {"no detector type", replaced(R"("FDetectorType":1,)", "")},
      {"no tool diameter", replaced(R"(,"FToolDiameter":96)", "")},
      {"two stabilization parameters", replaced("[0.10000000149011612,2.25,-0.125]", "[0.1,2.25]")},
      {"one window bound", replaced("[2,299]", "[2]")},
      {"two resolution values", replaced("[-1,1.5,0]", "[-1,1.5]")},
      {"one interval bound", replaced("[0.25,3]", "[0.25]")},
      {"interval not an array", replaced("[0.25,3]", "0.25")},
      {"299 counts", replaced(",299]}]", "]}]")},
      {"301 counts", replaced(",299]}]", ",299,300]}]")},
      {"spectrum without Counts", replaced(R"({"Counts":)", R"({"Count":)")},
      {"fewer spectra than codes", twoCodes},
      {"fewer counts than codes", rep(twoCodes, "[12.5,1]", "[12.5]")},
      {"fewer scaling factors than codes", rep(twoCodes, "[100,1]", "[100]")},
      {"counts not numbers", replaced(R"("FNuclideCts":[12.5])", R"("FNuclideCts":["12.5"])")},
      {"names not strings", replaced(R"(["40-K"])", "[40]")},
  };
  for (const auto& [name, text] : bad) {
    EXPECT_EQ(readCalibrationText(text), nullptr) << name;
    // Each malformed text must also fail once enciphered, so the checks run after deciphering.
    EXPECT_EQ(readCalibrationText(encipher(text, kCipherKey1)), nullptr) << name;
  }

  // LoadFromString: only validState (and the object version) change.
  TGammaTools t;
  fillSample(t);
  // `initializeRuntime` builds the fit engine. A failed load leaves all loaded fields in place and
  // changes only the validity and the object version.
  t.initializeRuntime();
  t.LoadFromString("not a calibration");
  EXPECT_FALSE(t.isValid());
  EXPECT_EQ(t.ObjVersion(), 2019);
  EXPECT_EQ(t.detectorID(), "QDV \"1\"");
  EXPECT_EQ(t.OcfGUID(), "g-1");
  EXPECT_EQ(t.TypicalCountRate(), 7.0f);
  t.LoadFromString(good);
  EXPECT_TRUE(t.isValid());
}

// ---- binary form

TEST(GammaToolsStream, WritesTheBinaryPartMarkerAndEncipheredText) {
  TGammaTools t;
  fillSample(t);
  BinaryStream s;
  t.serializeToStream(s);
  Bytes expected = sampleBinaryPart();
  // `text` appends raw bytes without a length, so the 16-byte marker is followed directly by the
  // enciphered calibration text.
  expected.text("JSON STARTS HERE").text(encipher(sampleText(), kCipherKey1));
  EXPECT_EQ(bytesOf(s), expected.b);

  // No standard spectra: 4+4+L1+4+L2+4+12+8+8+1+4+L3+4+12+4+4+8+4 bytes, then marker and text.
  TGammaTools empty;
  empty.setDetectorID("AB");
  BinaryStream e;
  empty.serializeToStream(e);
  Bytes emptyExpected;
  // With no standard spectra, each block is empty or zero: the comma texts are empty, the
  // stabilization and resolution values are twelve zero bytes each, and the interval is eight.
  emptyExpected.i32(1004).str("AB").str("").i32(0).zeros(12).i32(0).i32(0).zeros(8).byte(5).str("").i32(0);
  emptyExpected.zeros(12).i32(0).f32(0).zeros(8).zeros(4);
  ASSERT_EQ(emptyExpected.b.size(), 4u + 4 + 2 + 4 + 0 + 4 + 12 + 8 + 8 + 1 + 4 + 0 + 4 + 12 + 4 + 4 + 8 + 4);
  emptyExpected.text("JSON STARTS HERE").text(encipher(writeCalibrationText(empty, false), kCipherKey1));
  EXPECT_EQ(bytesOf(e), emptyExpected.b);
}

TEST(GammaToolsStream, ReadsTheCalibrationTextAfterTheMarker) {
  TGammaTools source;
  fillSample(source);
  BinaryStream s;
  source.serializeToStream(s);

  // Embedded after other data that itself holds the marker text, the block is
  // read from the stream's position to the end of the stream.
  Bytes prefix;
  // Data before the stream's position also contains the marker text; the search starts at the
  // position, so that earlier copy is ignored.
  prefix.text("log: JSON STARTS HERE in a note");
  BinaryStream embedded(prefix.b);
  embedded.seek(embedded.size());
  embedded.writeBytes(s.data(), s.size());
  embedded.seek(prefix.b.size());
  // The result is the offset just past the marker, where the text begins.
  EXPECT_EQ(TGammaTools::find_JSON_STARTS_HERE(embedded),
            static_cast<std::int64_t>(prefix.b.size() + sampleBinaryPart().b.size() + 16));

  TGammaTools t;
  t.setOcfGUID("old");
  // With a marker present, the fields come from the text, so `Json` is true and the version is
  // 2019, and the GUID set earlier is cleared. The block is read to the end of the stream.
  t.serializeFromStream(embedded);
  EXPECT_TRUE(t.Json());
  EXPECT_EQ(t.ObjVersion(), 2019);
  expectSampleFields(t);
  EXPECT_EQ(t.TypicalCountRate(), 0.0f);  // not part of the text
  EXPECT_EQ(t.OcfGUID(), "");
  EXPECT_EQ(embedded.position(), embedded.size());

  // A text after the marker that is no calibration fails.
  Bytes junk = sampleBinaryPart();
  junk.text("JSON STARTS HERE").text("not a calibration");
  BinaryStream js(junk.b);
  // Text after the marker that is no calibration makes the whole read throw.
  EXPECT_EQ(errorOf([&] { TGammaTools().serializeFromStream(js); }),
            "Invalid calibration text in TGammaTools.serializeFromStream.");
}

TEST(GammaToolsStream, ReadsOlderBinaryForms) {
  auto head = [](std::int32_t version, bool skippedByte) {
    Bytes b;
    // The prefix shared by versions 1002 to 1005, with two nuclides whose bins repeat 0..6;
    // whether the skipped byte appears depends on the version.
    b.i32(version).str("QDV217").str("a,\"b c\"").i32(256).f32(0.5f).f32(1.5f).f32(0.01f).i32(10).i32(250);
    b.zeros(8);
    if (skippedByte) b.byte(5);
    b.str("K U").i32(2).i32(19040).i32(92238).f32(3.0f).f32(4.0f);
    for (int i = 0; i < 2 * kEnergyBins; ++i) b.f32(static_cast<float>(i % 7));
    return b;
  };
  auto expectCommon = [](const TGammaTools& t, std::int32_t version) {
    EXPECT_EQ(t.ObjVersion(), version);
    EXPECT_FALSE(t.Json());
    EXPECT_EQ(t.detectorID(), "QDV217");
    EXPECT_EQ(t.Calibrationdata(), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(t.getMCAchannels(), 256);
    EXPECT_EQ(t.StabPars(), (TStabPar{0.5f, 1.5f, 0.01f}));
    EXPECT_EQ(t.AnalysisWindow().ULD, 250);
    EXPECT_EQ(t.NuclideNames(), (std::vector<std::string>{"K", "U"}));
    EXPECT_EQ(t.NuclideCodes(), (TIntArray{19040, 92238}));
    EXPECT_EQ(t.NuclideCts(), (TSingleArray{3.0f, 4.0f}));
    // Bin 1 of the second spectrum is element kEnergyBins + 1 of the repeating sequence.
    EXPECT_EQ(t.getSS(1)[1], static_cast<float>((kEnergyBins + 1) % 7));
    ASSERT_NE(t.FitEngine(), nullptr);
    EXPECT_EQ(t.FitEngine()->nuclideCount(), 2);
  };

  {  // 1002: no scaling factors and later fields
    // Version 1002 ends after the spectra, and the later fields get defaults: scaling factor 1, −1
    // for resolution, type, count rate and interval, and tool diameter 0.
    BinaryStream s(head(1002, true).b);
    TGammaTools t;
    t.serializeFromStream(s);
    expectCommon(t, 1002);
    EXPECT_EQ(t.Scalingfactors(), (TSingleArray{1.0f, 1.0f}));
    EXPECT_EQ(t.Resolution(), (TStabPar{-1.0f, -1.0f, -1.0f}));
    EXPECT_EQ(t.DetectorType(), -1);
    EXPECT_EQ(t.TypicalCountRate(), -1.0f);
    EXPECT_EQ(t.Stabinterval().Min, -1.0f);
    EXPECT_EQ(t.Stabinterval().Max, -1.0f);
    EXPECT_EQ(t.ToolDiameter(), 0);
    EXPECT_TRUE(s.atEnd());
  }
  {  // 1003: the later fields, no reserved Integer
    Bytes b = head(1003, true);
    // Version 1003 adds two scaling factors, three resolution values, the detector type, count
    // rate and interval, but not the trailing four bytes.
    b.f32(10).f32(20).f32(1).f32(2).f32(0).i32(0).f32(150).f32(0.4f).f32(2.5f);
    BinaryStream s(b.b);
    TGammaTools t;
    t.serializeFromStream(s);
    expectCommon(t, 1003);
    EXPECT_EQ(t.Scalingfactors(), (TSingleArray{10.0f, 20.0f}));
    EXPECT_EQ(t.Resolution(), (TStabPar{1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(t.detectorTypeName(), "NaI");
    EXPECT_EQ(t.TypicalCountRate(), 150.0f);
    EXPECT_EQ(t.Stabinterval().Max, 2.5f);
    EXPECT_TRUE(s.atEnd());
  }
  {  // 1004 without a text: the only marker fills the last 16 bytes, so it is not one
    // A marker with nothing after it is not taken as a text marker, so the reader stops just
    // before it, 16 bytes from the end.
    Bytes b = head(1004, true);
    b.f32(10).f32(20).f32(1).f32(2).f32(0).i32(7).f32(150).f32(0.4f).f32(2.5f).zeros(4);
    b.text("JSON STARTS HERE");
    BinaryStream s(b.b);
    EXPECT_EQ(TGammaTools::find_JSON_STARTS_HERE(s), -1);
    TGammaTools t;
    t.serializeFromStream(s);
    expectCommon(t, 1004);
    EXPECT_EQ(t.detectorTypeName(), "Unknown");
    EXPECT_EQ(s.position(), s.size() - 16);
  }
  {  // 1005: no skipped byte, the tool diameter at the end
    Bytes b = head(1005, false);
    // Version 1005 drops the skipped byte and puts the tool diameter after the four zero bytes.
    b.f32(10).f32(20).f32(1).f32(2).f32(0).i32(1).f32(150).f32(0.4f).f32(2.5f).zeros(4).i32(77);
    BinaryStream s(b.b);
    TGammaTools t;
    t.serializeFromStream(s);
    expectCommon(t, 1005);
    EXPECT_EQ(t.ToolDiameter(), 77);
    EXPECT_TRUE(s.atEnd());
  }
  {  // a stream that ends early fails with the stream's read error and keeps
     // the nuclide arrays consistent
    Bytes b = head(1004, true);
    // Removing the last 10 bytes cuts into the bins of the second spectrum. Afterwards the
    // standard spectrum count and the scaling factor count still agree.
    b.b.resize(b.b.size() - 10);
    BinaryStream s(b.b);
    TGammaTools t;
    fillSample(t);
    EXPECT_NE(errorOf([&] { t.serializeFromStream(s); }).find(BinaryStream::kReadError), std::string::npos);
    EXPECT_EQ(t.getNoOfSS(), 1);
    EXPECT_EQ(t.Scalingfactors().size(), 1u);
  }
  {  // a huge standard spectrum count is refused before anything is sized
    Bytes b;
    // Eight zero bytes plus the skipped byte, empty names, then a count of 0x7FFFFFFF; some error
    // must be thrown.
    b.i32(1004).str("").str("").i32(0).zeros(12).i32(0).i32(0).zeros(9).str("").i32(0x7FFFFFFF);
    BinaryStream s(b.b);
    EXPECT_NE(errorOf([&] { TGammaTools().serializeFromStream(s); }), "(no error)");
  }
}

TEST(GammaToolsStream, FilesLoadSaveAndReportTheVersionError) {
  TempDir dir;
  TGammaTools t;
  fillSample(t);
  // Saving without a file name writes nothing. `SaveAs` writes exactly the stream form and records
  // the path.
  t.Save();  // no file name: nothing happens
  const std::string path = dir.file("cal.ocf");
  t.SaveAs(path);
  EXPECT_EQ(t.filename(), path);
  BinaryStream s;
  t.serializeToStream(s);
  const std::string onDisk = readFile(path);
  EXPECT_EQ(std::vector<std::uint8_t>(onDisk.begin(), onDisk.end()), bytesOf(s));

  TGammaTools loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(loaded.filename(), path);
  EXPECT_TRUE(loaded.Json());
  expectSampleFields(loaded);

  const std::string empty = dir.file("empty.ocf");
  writeFile(empty, {});
  // The message for an empty file names its path; a missing file must throw as well.
  EXPECT_EQ(errorOf([&] { TGammaTools().LoadFromFile(empty); }), "cannot read OCF objectversion in " + empty);
  EXPECT_NE(errorOf([&] { TGammaTools().LoadFromFile(dir.file("missing.ocf")); }), "(no error)");
}

// ---- copying, accessors, nuclide table

TEST(GammaTools, CopyFromKeepsIdentityFieldsOfTheTarget) {
  TGammaTools source;
  fillSample(source);
  source.setOcfGUID("source-guid");
  // The failed load marks the source invalid with version 2019 but keeps its fields.
  source.LoadFromString("junk");  // source: invalid, version 2019
  ASSERT_FALSE(source.isValid());

  TGammaTools target;
  // The target keeps its own GUID, tool diameter, version, validity and `Json` flag, while the
  // count rate is copied.
  target.copyFrom(source);
  EXPECT_EQ(target.OcfGUID(), "");
  EXPECT_EQ(target.ToolDiameter(), 0);  // the source has 96
  EXPECT_EQ(target.ObjVersion(), 0);
  EXPECT_TRUE(target.isValid());
  EXPECT_FALSE(target.Json());
  EXPECT_EQ(target.TypicalCountRate(), 7.0f);
  TGammaTools withToolDiameter;
  fillSample(withToolDiameter);
  withToolDiameter.setToolDiameter(96);
  TGammaTools copy;
  copy.copyFrom(withToolDiameter);
  // Everything but the tool diameter matches the sample.
  copy.setToolDiameter(96);
  expectSampleFields(copy);
  EXPECT_EQ(copy.getNoOfSS(), 1);
}

TEST(GammaTools, NuclideLookupsCountsAndResolution) {
  TGammaTools t;
  TEnergySpectrum ones{};
  ones.fill(1.0f);
  // Code 19040 appears at both index 0 and index 2.
  t.setStandardSpectra({19040, 92238, 19040}, {1, 2, 3}, {rampSpectrum(), ones, ones}, {100.0f, 4.0f, 1.0f});
  t.setAnalysisWindow({10, 19});
  // The lookup returns the last matching index, and −1 for an absent code.
  EXPECT_EQ(t.nuclideCode2index(19040), 2);  // the later one
  EXPECT_EQ(t.nuclideCode2index(92238), 1);
  EXPECT_EQ(t.nuclideCode2index(90232), -1);

  // With −1 bounds the analysis window 10..19 is used: the ramp sums to 145 there, divided by the
  // scaling factor 100.
  EXPECT_FLOAT_EQ(t.getNuclideCounts(0, -1, -1), (10 + 19) * 10 / 2 / 100.0f);  // window 10..19
  EXPECT_FLOAT_EQ(t.getNuclideCounts(1, 0, 299), 300 / 4.0f);
  // A start of −1 takes the window's lower bound, so channels 10..100 give 91 ones, divided by 4.
  EXPECT_FLOAT_EQ(t.getNuclideCounts(1, -1, 100), 91 / 4.0f);
  EXPECT_EQ(t.getNuclideCounts(1, 20, 19), 0.0f);
  EXPECT_FLOAT_EQ(t.getNuclideCounts(1, -5, 100000), 300 / 4.0f);  // clipped to the spectrum
  EXPECT_EQ(errorOf([&] { t.getNuclideCounts(3, -1, -1); }), "Index out of bounds in TGammaTools.getNuclideCounts.");
  EXPECT_EQ(errorOf([&] { t.getSS(3); }), "Index out of bounds in TGammaTools.getSS.");

  t.setResolution({-1.0f, -1.0f, -1.0f});
  // With all three resolution values −1, the result is −1.
  EXPECT_EQ(t.getResolutionAsPercent(66.2f), -1.0f);
  t.setResolution({1.0f, 2.0f, 0.5f});
  EXPECT_FLOAT_EQ(t.getResolutionAsPercent(100.0f), static_cast<float>((1 + 2 * std::sqrt(5100.0)) * 1.5329));

  t.setStandardSpectra({19040, 92238, 90232}, {0, 0, 0}, {ones, ones, ones}, {1, 1, 1});
  // The headers are the nuclide names, then "S " plus each name, then four fixed columns.
  EXPECT_EQ(t.getFitresultHeaders(), (std::vector<std::string>{"40-K", "238-U", "232-Th", "S 40-K", "S 238-U",
                                                               "S 232-Th", "Countrate", "S Cts", "Chi2", "Stab"}));
  t.setNuclideCode(2, 12345);
  EXPECT_EQ(t.getFitresultHeaders()[2], "unknown code");
}

TEST(GammaTools, NuclideTableFactors) {
  struct Row {
    std::int32_t code;
    const char* name;
    float bq2ppm, bq2ppmOxide, ppm2bq, ppm2bqOxide;
  };
  const Row rows[] = {
      // The Bq->ppm factors are the reciprocals of the decimal ppm->Bq factors,
      // rounded to float once (bit for bit, as the LVB files hold them).
      {19040, "40-K", 0x1.9ec8eap-9f, 0x1.f4465ap-9f, 316, 262},
      {27060, "60-Co", 1, 1, 1, 1},
      {55137, "137-Cs", 1, 1, 1, 1},
      {88222, "222-Rn", 1, 1, 1, 1},
      {90232, "232-Th", 0x1.f38320p-3f, 0x1.207362p-2f, 4.1f, 3.55f},
      {92238, "238-U", 0x1.4d0214p-4f, 0x1.89d89ep-4f, 12.3f, 10.4f},
      {99001, "Cosmics", 1, 1, 1, 1},
      {99002, "CosmicsOuter", 1, 1, 1, 1},
      {99003, "222-Rn609", 1, 1, 1, 1},
      {1, "unknown code", 1, 1, 1, 1},
  };
  // Codes missing from the table are named "unknown code" and get factor 1.
  for (const Row& r : rows) {
    EXPECT_EQ(TGammaTools::nuclideCodeName(r.code), r.name);
    EXPECT_EQ(TGammaTools::bq2ppmFactor(r.code, false), r.bq2ppm) << r.code;
    EXPECT_EQ(TGammaTools::bq2ppmFactor(r.code, true), r.bq2ppmOxide) << r.code;
    EXPECT_EQ(TGammaTools::ppm2bqFactor(r.code, false), r.ppm2bq) << r.code;
    EXPECT_EQ(TGammaTools::ppm2bqFactor(r.code, true), r.ppm2bqOxide) << r.code;
  }
}

TEST(GammaTools, AnalysisWindowReachesTheEngineOnceItExists) {
  TGammaTools t;
  // A window set before the engine exists is kept and applied when `initializeRuntime` creates the
  // engine. Later changes go straight to the engine, and the bounds are inclusive.
  t.setAnalysisWindow({5, 9});
  EXPECT_EQ(t.FitEngine(), nullptr);
  t.setStandardSpectra({19040}, {0}, {rampSpectrum()}, {1});
  t.initializeRuntime();
  ASSERT_NE(t.FitEngine(), nullptr);
  EXPECT_FALSE(t.FitEngine()->getAnalysisChannels(4));
  EXPECT_TRUE(t.FitEngine()->getAnalysisChannels(9));
  EXPECT_FALSE(t.FitEngine()->getAnalysisChannels(10));
  t.setAnalysisWindow({20, 30});
  EXPECT_TRUE(t.FitEngine()->getAnalysisChannels(25));
  EXPECT_FALSE(t.FitEngine()->getAnalysisChannels(9));
  EXPECT_EQ(t.FitEngine()->getStandardSpectrum(0)[7], 7.0f);
}

// ---- fit

TEST(GammaTools, FitFillsTheResultsWithScaledConcentrations) {
  TEnergySpectrum s0{}, s1{};
  for (int i = 0; i < kEnergyBins; ++i) {
    // Two differently shaped spectra, a decaying exponential and a peak near bin 120, so a mixture
    // of them has a unique fit.
    const double g = (i - 120) / 9.0;
    s0[static_cast<std::size_t>(i)] = static_cast<float>(40 * std::exp(-i / 50.0) + 1);
    s1[static_cast<std::size_t>(i)] = static_cast<float>(30 * std::exp(-0.5 * g * g) + 0.5);
  }
  TGammaTools t;
  t.setStandardSpectra({19040, 90232}, {0, 0}, {s0, s1}, {10.0f, 100.0f});
  t.setAnalysisWindow({2, 299});
  t.setA1(1.25f);
  t.initializeRuntime();

  TEnergySpectrum es{};
  // An exact mixture with weights 2 and 3. Bins 0 and 1 then carry the live time and the chi
  // scaler and lie outside window 2..299.
  for (std::size_t i = 0; i < es.size(); ++i) es[i] = 2 * s0[i] + 3 * s1[i];
  es[0] = 4.0f;             // live time
  es[1] = 300.0f / 512.0f;  // chi scaler
  TFitresults r(2);
  t.ChiSqFit(es, 4.0f, r);
  // A concentration is weight × scaling factor / live time: 2·10/4 = 5 and 3·100/4 = 75.
  EXPECT_NEAR(r.Conc[0], 2 * 10 / 4.0, 1e-4);
  EXPECT_NEAR(r.Conc[1], 3 * 100 / 4.0, 1e-3);
  EXPECT_NEAR(r.Chi2, 0.0, 1e-6);
  EXPECT_EQ(r.A1, 1.25f);
  EXPECT_EQ(r.Livetime, 4.0f);
  EXPECT_EQ(r.Energyspectrum, es);

  es[100] += 25.0f;  // now the fit is not exact
  t.fit(es, 4.0f, TFitMode::fmChiSquared, r);
  const TFitEngine& e = *t.FitEngine();
  EXPECT_GT(r.Chi2, 0.0f);
  EXPECT_EQ(r.Chi2, e.chi2());
  EXPECT_EQ(r.Delta, e.delta());
  // The engine's rmsq is scaled by the chi scaler held in bin 1.
  EXPECT_EQ(r.rmsq, e.rmsq() * es[1]);
  for (std::uint16_t k = 0; k < 2; ++k) {
    const double scale = t.getScalingFactor(k);
    EXPECT_FLOAT_EQ(r.Conc[k], static_cast<float>(e.getConcentration(k) * scale / 4.0));
    EXPECT_FLOAT_EQ(r.sConc[k], static_cast<float>(e.getSConcentration(k) * scale / 4.0));
    EXPECT_GT(r.sConc[k], 0.0f);
  }

  // Results sized for fewer standard spectra are enlarged.
  TFitresults small(0);
  // Halving the live time doubles the concentrations, and the results are resized to the two
  // standard spectra.
  t.fit(es, 2.0f, TFitMode::fmDefault, small);
  ASSERT_EQ(small.Conc.size(), 2u);
  EXPECT_EQ(small.NoSS, 2);
  EXPECT_FLOAT_EQ(small.Conc[0], 2 * r.Conc[0]);

  // Without standard spectra and `initializeRuntime` there is no engine, so `fit` throws.
  EXPECT_EQ(errorOf([&] { TGammaTools().fit(es, 1.0f, TFitMode::fmChiSquared, r); }),
            "No fit engine in TGammaTools.fit.");
}

// ---- the calibration texts of the campaign generator

TEST(GammaTools, ReadsTheCampaignGeneratorsCalibration) {
  TempDir dir;
  const std::string text = dir.file("cal.txt");
  const std::string cmd = std::string("python3 \"") + KLIO_SOURCE_DIR + "/tools/gen_campaign.py\" \"" +
                          dir.file("campaign") + "\" --write-calibration \"" + text + "\" --calibration-only --quiet";
  const int rc = std::system(cmd.c_str());
  // The shell returns 127 when it cannot find the command, so the test is skipped rather than
  // failed.
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 127) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(rc, 0) << cmd;

  const std::string plain = readFile(text);
  const std::string enciphered = readFile(text + ".enc");
  ASSERT_FALSE(plain.empty());
  // The generator's .enc file must be exactly the plain text enciphered with the first key.
  ASSERT_EQ(enciphered, encipher(plain, kCipherKey1));

  TGammaTools a, b;
  a.LoadFromString(plain);
  b.LoadFromString(enciphered);
  ASSERT_TRUE(a.isValid());
  ASSERT_TRUE(b.isValid());
  EXPECT_EQ(writeCalibrationText(a, false), writeCalibrationText(b, false));
  EXPECT_EQ(a.detectorID(), "detector-0001");
  EXPECT_EQ(a.getMCAchannels(), 512);
  EXPECT_EQ(a.AnalysisWindow().LLD, 30);
  EXPECT_EQ(a.AnalysisWindow().ULD, 280);
  EXPECT_EQ(a.NuclideCodes(), (TIntArray{19040, 92238, 90232}));
  EXPECT_EQ(a.NuclideNames(), (std::vector<std::string>{"40-K", "238-U", "232-Th"}));
  EXPECT_EQ(a.ToolDiameter(), 42);
  EXPECT_EQ(a.Calibrationdata().size(), 4u);
  EXPECT_GT(a.getA1(), 0.0f);
  EXPECT_LT(a.Stabinterval().Min, a.Stabinterval().Max);
  // The counts of each nuclide are its standard spectrum summed over the window.
  for (std::uint16_t k = 0; k < 3; ++k) {
    // `getNuclideCounts` divides by the scaling factor, so multiplying back gives the window sum
    // stored in the nuclide counts.
    const double sum = a.getNuclideCounts(k, -1, -1) * a.getScalingFactor(k);
    EXPECT_NEAR(sum, a.NuclideCts()[k], 1e-4 * a.NuclideCts()[k]) << k;
  }
  // The standard spectra fit themselves.
  TEnergySpectrum es{};
  // Weights 1, 2 and 3 with live time 1 give concentrations of (k+1) times each scaling factor.
  for (std::size_t i = 0; i < es.size(); ++i) es[i] = a.getSS(0)[i] + 2 * a.getSS(1)[i] + 3 * a.getSS(2)[i];
  es[0] = 1.0f;
  es[1] = 300.0f / 512.0f;
  TFitresults r(3);
  a.ChiSqFit(es, 1.0f, r);
  for (std::uint16_t k = 0; k < 3; ++k) EXPECT_NEAR(r.Conc[k], (k + 1) * a.getScalingFactor(k), 1e-3 * (k + 1));

  // Written to a stream and read back, the calibration is the same.
  BinaryStream s;
  // The stream form carries the full calibration text after the marker, so reading it back
  // reproduces the same text.
  a.serializeToStream(s);
  s.seek(0);
  TGammaTools c;
  c.serializeFromStream(s);
  EXPECT_EQ(writeCalibrationText(c, false), writeCalibrationText(a, false));
}

}  // namespace
}  // namespace klio
