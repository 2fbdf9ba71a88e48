// LVB files with a real calibration: a calibration text of the sample-campaign
// generator (plain and enciphered) goes through an LVB file and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/TLVB.h"
#include "spectra/Utf16Text.h"
#include "support/ScratchFolder.h"

namespace klio {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the bytes of the enciphered form reach the reader unchanged.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The generator runs once per suite, and the plain and enciphered texts are kept in static members
// for every test in it.
class LvbCalibration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<klio::testing::ScratchFolder>();
    const fs::path cal = dir_->path() / "cal.txt";
    // KLIO_SOURCE_DIR is a macro that locates the generator script. It writes cal.txt and, next to
    // it, cal.txt.enc, which is read below.
    const std::string cmd = std::string("python3 \"") + KLIO_SOURCE_DIR + "/tools/gen_campaign.py\" \"" +
                            (dir_->path() / "campaign").string() + "\" --write-calibration \"" + cal.string() +
                            "\" --calibration-only --quiet";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    plain_ = readFile(cal);
    enciphered_ = readFile(cal.string() + ".enc");
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static inline std::unique_ptr<klio::testing::ScratchFolder> dir_;
  static inline std::string plain_;
  static inline std::string enciphered_;
};

// The stored L-bytes form of a text: L code units, only the first L bytes of
// the UTF-16LE encoding kept, the rest zero.
std::u16string storedForm(const std::u16string& text) {
  // Example with "Hi!" (L = 3): the bytes H, 0, i fill out[0] = 'H' and the low byte of out[1] =
  // 'i', and out[2] stays 0, giving u"Hi\0".
  std::u16string out(text.size(), u'\0');
  for (std::size_t b = 0; b < text.size(); ++b) {
    const char16_t u = text[b / 2];
    const auto byte = static_cast<char16_t>(b % 2 == 0 ? (u & 0xFF) : (u >> 8));
    // An even byte index fills the low half of unit b/2, and an odd one fills its high half.
    out[b / 2] = static_cast<char16_t>(out[b / 2] | (b % 2 == 0 ? byte : static_cast<char16_t>(byte << 8)));
  }
  return out;
}

// Compares every field the calibration text carries; the GUID and the typical count rate are left
// out because they are checked on their own.
void expectSameCalibration(const TGammaTools& a, const TGammaTools& b) {
  EXPECT_EQ(a.detectorID(), b.detectorID());
  EXPECT_EQ(a.Calibrationdata(), b.Calibrationdata());
  EXPECT_EQ(a.mcaChannels(), b.mcaChannels());
  EXPECT_EQ(a.StabPars(), b.StabPars());
  EXPECT_EQ(a.AnalysisWindow().LLD, b.AnalysisWindow().LLD);
  EXPECT_EQ(a.AnalysisWindow().ULD, b.AnalysisWindow().ULD);
  EXPECT_EQ(a.NuclideNames(), b.NuclideNames());
  EXPECT_EQ(a.NuclideCodes(), b.NuclideCodes());
  EXPECT_EQ(a.NuclideCts(), b.NuclideCts());
  EXPECT_EQ(a.NuclideSpectra(), b.NuclideSpectra());
  EXPECT_EQ(a.Scalingfactors(), b.Scalingfactors());
  EXPECT_EQ(a.Resolution(), b.Resolution());
  EXPECT_EQ(a.DetectorType(), b.DetectorType());
  EXPECT_EQ(a.Stabinterval().Min, b.Stabinterval().Min);
  EXPECT_EQ(a.Stabinterval().Max, b.Stabinterval().Max);
  EXPECT_EQ(a.ToolDiameter(), b.ToolDiameter());
}

TEST_F(LvbCalibration, GeneratedCalibrationSurvivesAnLvbFile) {
  for (const std::string* text : {&plain_, &enciphered_}) {
    std::unique_ptr<TGammaTools> tools = readCalibrationText(*text);
    ASSERT_TRUE(tools) << "calibration text not read";
    ASSERT_EQ(tools->getNoOfSS(), 3);
    // Both values are set only on the copy that goes into the container, so the checks after the
    // round trip show what is not carried back.
    tools->setOcfGUID("{A3997D6E-F220-F04F-F547-2C85329FE33C}");
    tools->setTypicalCountRate(123.0f);  // not part of the calibration text

    // A second read is needed because tools is moved into the container below.
    auto original = readCalibrationText(*text);  // kept for comparing
    original->setTypicalCountRate(123.0f);

    TLVB lvb;
    lvb.replaceGammatoolsObject(std::move(tools));
    lvb.Initialize({"Spectrum No", "Timestamp", "Depth"}, 0);
    lvb.addRows(3);
    for (int r = 0; r < 3; ++r) {
      lvb.setValue(0, r, r);
      // Timestamps are in days, so r / 86400 puts the rows one second apart.
      lvb.setValue(1, r, 45000.0 + r / 86400.0);
      lvb.setValue(2, r, 1.25 * r);
    }
    TSpectra spectra;
    for (int r = 0; r < 3; ++r) {
      auto s = std::make_unique<TGammaSpectrum>(512);
      s->setTimeStamp(45000.0 + r / 86400.0);
      s->setLivetime(0.98f);
      s->setA1(0.6f + 0.001f * static_cast<float>(r));
      // The third spectrum is marked invalid, so both values of the flag make the round trip.
      s->setStabValid(r != 2);
      for (int c = 0; c < 512; ++c) s->setChannel(c, static_cast<float>((c * 7 + r) % 97));
      spectra.push_back(std::move(s));
    }
    lvb.setSpectra(std::move(spectra));
    lvb.Tag(2, 4);
    lvb.InitializeOutputGrid();
    lvb.log(0, "Imported detector-0001");
    lvb.log(1, "Stabilisation: 1 spectrum failed");

    BinaryStream written;
    lvb.serializeToStream(written);
    TLVB back;
    BinaryStream reading = BinaryStream::view(written.bytes());
    back.serializeFromStream(reading);

    // Table and spectra.
    EXPECT_EQ(back.getHeaders(), lvb.getHeaders());
    for (int c = 0; c < lvb.cols(); ++c) EXPECT_EQ(back.getColumn(c), lvb.getColumn(c));
    EXPECT_EQ(back.getTags(), lvb.getTags());
    ASSERT_EQ(back.getSpectra().count(), 3);
    EXPECT_EQ(back.getSpectra().MCAchannels(), 512);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(back.spectrum(r).MCASpectrum(), lvb.spectrum(r).MCASpectrum());
      EXPECT_EQ(back.spectrum(r).timeStamp(), lvb.spectrum(r).timeStamp());
      EXPECT_EQ(back.spectrum(r).livetime(), lvb.spectrum(r).livetime());
      EXPECT_EQ(back.spectrum(r).A1(), lvb.spectrum(r).A1());
      EXPECT_EQ(back.spectrum(r).stabValid(), lvb.spectrum(r).stabValid());
    }
    EXPECT_EQ(back.getOutput().getHeaders(), lvb.getOutput().getHeaders());

    // Calibration: the same fields, except what the text reader defines.
    expectSameCalibration(back.gammaTools(), *original);
    EXPECT_EQ(back.gammaTools().OcfGUID(), "");  // the reader takes "FocfGUID"
    // The rate set before writing is not restored and reads back as 0.
    EXPECT_EQ(back.gammaTools().TypicalCountRate(), 0.0f);
    EXPECT_TRUE(back.gammaTools().validState());
    ASSERT_NE(back.gammaTools().FitEngine(), nullptr);

    // Log entries, their texts in the stored L-bytes form.
    ASSERT_EQ(back.projectLog().eventCount(), 2);
    for (int i = 0; i < 2; ++i) {
      const TLogRecord& was = lvb.projectLog().getLog()[static_cast<std::size_t>(i)];
      const TLogRecord& now = back.projectLog().getLog()[static_cast<std::size_t>(i)];
      EXPECT_EQ(now._eventDT, was._eventDT);
      EXPECT_EQ(now._eventID, was._eventID);
      // "Unknown" has 7 units, so only its first 7 bytes are kept: 'U', 'n', 'k' and the low byte
      // 'n', then zeros.
      EXPECT_EQ(now._user, storedForm(u"Unknown"));
      EXPECT_EQ(now._event, storedForm(was._event));
    }
    // "Imported detector-0001" has 22 units; its first 22 bytes hold the 11 characters "Imported
    // de", and the other 11 units are zero.
    EXPECT_EQ(back.projectLog().getLog()[0]._event, std::u16string(u"Imported de\0\0\0\0\0\0\0\0\0\0\0", 22));
  }
}

TEST_F(LvbCalibration, ImportFromCalibrationFile) {
  std::unique_ptr<TGammaTools> tools = readCalibrationText(plain_);
  ASSERT_TRUE(tools);
  const std::string path = dir_->file("detector.ocf");
  tools->SaveAs(path);

  TLVB lvb;
  // Import from a saved calibration file. The detector ID and the three standard spectra come from
  // the file, 4 rows of 512-channel spectra are made, and the path is logged.
  lvb.initializeForImport(path, {"Depth", "TC"}, 4);
  EXPECT_EQ(lvb.getDetectorID(), "detector-0001");
  EXPECT_EQ(lvb.gammaTools().getNoOfSS(), 3);
  EXPECT_EQ(lvb.rows(), 4);
  EXPECT_EQ(lvb.getSpectra().count(), 4);
  EXPECT_EQ(lvb.getSpectra().MCAchannels(), 512);
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(lvb.IsValid(r));
  ASSERT_EQ(lvb.projectLog().eventCount(), 1);
  EXPECT_EQ(lvb.projectLog().getLog()[0].eventText(), "Imported " + path);
  // The indexed conversions must give the same factors as the static functions for the nuclide
  // codes at those indices.
  EXPECT_EQ(lvb.indexedBq2PPM(0, false), TGammaTools::bq2ppmFactor(19040, false));
  EXPECT_EQ(lvb.indexedPPM2Bq(2, true), TGammaTools::ppm2bqFactor(90232, true));
  // One concentration for each of the three standard spectra.
  EXPECT_EQ(lvb.getFitresults().Conc.size(), 3u);
}

}  // namespace
}  // namespace klio
