// Hostile counts and markers in stored forms: what a file can make the readers
// allocate is bounded, and a damaged form is refused instead of swallowing the
// parts behind it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/TGammaSpectra.h"
#include "spectra/TGammaTools.h"
#include "spectra/TLVB.h"
#include "spectra/TMPA.h"
#include "support/LittleEndianBytes.h"

namespace klio {
namespace {

using Bytes = testing::LittleEndianBytes;

// A current table (8-byte values) of `columns` empty names and no rows.
Bytes emptyNamedColumns(std::size_t columns) {
  Bytes t;
  t.u16(4098).i32(static_cast<std::int32_t>(columns)).fill(columns, '\n');
  return t.i32(static_cast<std::int32_t>(columns)).i32(0);
}

// The old text form: version 1, 2 bytes, skip lengths 0, rows + 1, columns + 1,
// then the name record ("title" and one line per column) and the rows.
Bytes version1Table(std::size_t columns, int rows) {
  Bytes t;
  t.u16(1).u16(0).i32(0).i32(0).i32(0).i32(rows + 1).i32(static_cast<std::int32_t>(columns) + 1).i32(0);
  std::string names = "title\r\n";
  for (std::size_t c = 0; c < columns; ++c) names += "\n";
  t.i32(static_cast<std::int32_t>(names.size())).fill(1, 0).text(names);
  for (int r = 0; r < rows; ++r) {
    std::string row = "row\r\n";
    for (std::size_t c = 0; c < columns; ++c) row += "1.5\n";
    t.i32(static_cast<std::int32_t>(row.size())).fill(1, 0).text(row);
  }
  return t;
}

TEST(StreamBounds, TableColumnCountIsBounded) {
  for (const bool version1 : {false, true}) {
    SCOPED_TRACE(version1 ? "version 1 form" : "current form");
    const auto table = [&](std::size_t columns) {
      return version1 ? version1Table(columns, 1) : emptyNamedColumns(columns);
    };
    TMPA atLimit;
    const Bytes limitBytes = table(TMPA::kMaxColumns);
    BinaryStream ok = limitBytes.stream();
    atLimit.serializeFromStream(ok);
    EXPECT_EQ(atLimit.cols(), static_cast<int>(TMPA::kMaxColumns));

    TMPA beyond;
    const Bytes beyondBytes = table(TMPA::kMaxColumns + 1);
    BinaryStream tooMany = beyondBytes.stream();
    try {
      beyond.serializeFromStream(tooMany);
      ADD_FAILURE() << "a table of more than kMaxColumns columns was read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Too many columns"), std::string::npos) << e.what();
    }
    EXPECT_EQ(beyond.cols(), 0);
  }
}

// The parts of a version 1242 LVB file after its table, with empty content.
Bytes lvbAfterTable() {
  Bytes f;
  f.i32(1242).i32(0).i32(0);  // version, ppm, oxides
  for (int i = 0; i < 900; ++i) f.f32(0.0f);
  f.i32(1258).i32(8).i32(0);       // spectra: 8 channels, none
  f.append(emptyNamedColumns(0));  // output table
  f.i32(1).i32(0);                 // project log without entries
  f.i32(0);                        // no extension tables
  f.text("JSON STARTS HERE");
  f.text(R"({"FDetectorID":"D-7","FMCAChannels":512,"FDetectorType":0,"FToolDiameter":96})");
  return f;
}

TEST(StreamBounds, Version1TableAtTheStartOfAnLvbIsRefused) {
  Bytes file = version1Table(2, 2);
  file.append(lvbAfterTable());
  TLVB lvb;
  BinaryStream s = file.stream();
  try {
    lvb.serializeFromStream(s);
    ADD_FAILURE() << "a version 1 table was read as the table of an LVB file";
  } catch (const LvbReadError& e) {
    EXPECT_EQ(e.part(), LvbPart::Table);
    EXPECT_STREQ(e.what(),
                 "Error in TLVB.serializeFromStream: the table is stored in the old version 1 table form, "
                 "which cannot be embedded");
  }
  // The stream is left as it was: nothing converted in place.
  EXPECT_EQ(std::vector<std::uint8_t>(s.bytes().begin(), s.bytes().end()), file.b);

  // The same file with a current table reads to its end.
  Bytes good = emptyNamedColumns(0);
  good.append(lvbAfterTable());
  TLVB fine;
  BinaryStream g = good.stream();
  fine.serializeFromStream(g);
  EXPECT_EQ(fine.getDetectorID(), "D-7");
}

TEST(StreamBounds, SpectraChannelCountIsBounded) {
  struct Case {
    std::int32_t channels;
    bool accepted;
  };
  for (const Case c : {Case{0, true}, Case{512, true}, Case{TGammaSpectra::kMaxChannels, true},
                       Case{TGammaSpectra::kMaxChannels + 1, false}, Case{2147483647, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.channels);
    Bytes b;
    b.i32(1258).i32(c.channels).i32(0);
    TGammaSpectra spectra;
    BinaryStream s = b.stream();
    if (c.accepted) {
      spectra.serializeFromStream(s);
      EXPECT_EQ(spectra.MCAchannels(), c.channels);
    } else {
      EXPECT_THROW(spectra.serializeFromStream(s), Error);
      EXPECT_EQ(spectra.MCAchannels(), 0);  // nothing sized from it later
    }
  }
}

// A calibration text with `codes` nuclide codes and no standard spectra.
std::string calibrationWithCodes(std::size_t codes) {
  std::string t = R"({"FDetectorID":"D","FMCAChannels":512,"FDetectorType":0,"FToolDiameter":96,"FNuclideCodes":[)";
  for (std::size_t i = 0; i < codes; ++i) t += (i ? ",19040" : "19040");
  return t + "]}";
}

TEST(StreamBounds, NuclideCountIsBounded) {
  const std::unique_ptr<TGammaTools> atLimit = readCalibrationText(calibrationWithCodes(TGammaTools::kMaxNuclides));
  ASSERT_NE(atLimit, nullptr);
  EXPECT_EQ(atLimit->getNoOfSS(), static_cast<int>(TGammaTools::kMaxNuclides));
  ASSERT_NE(atLimit->FitEngine(), nullptr);
  EXPECT_EQ(atLimit->FitEngine()->nuclideCount(), TGammaTools::kMaxNuclides);

  // Beyond the limit, and 65536, which a 16-bit count would wrap to none.
  for (const std::size_t n : {TGammaTools::kMaxNuclides + 1, std::size_t{65536}}) {
    EXPECT_EQ(readCalibrationText(calibrationWithCodes(n)), nullptr) << n;
  }

  // The binary form: a count beyond the limit, with the bytes for it present.
  const std::size_t n = TGammaTools::kMaxNuclides + 1;
  Bytes b;
  b.i32(1004).str("D").i32(0).i32(512).f32(0).f32(1).f32(0).i32(0).i32(299).fill(9, 0).i32(0);
  b.i32(static_cast<std::int32_t>(n)).fill(n * (4 + 4 + 4 * kEnergyBins + 4), 0).fill(36, 0);
  TGammaTools tools;
  BinaryStream s = b.stream();
  EXPECT_THROW(tools.serializeFromStream(s), Error);

  EXPECT_THROW(
      tools.setStandardSpectra(TIntArray(n), TSingleArray(n), std::vector<TEnergySpectrum>(n), TSingleArray(n)), Error);
}

TEST(StreamBounds, MarkerTextInsideTheBinaryPartIsNoMarker) {
  // A detector named with the marker's text: binary part, marker, plain text.
  const std::string id = "QDV JSON STARTS HERE 7";
  Bytes b;
  b.i32(1004).str(id).i32(0).i32(512).f32(0).f32(0.75f).f32(0).i32(20).i32(250).fill(8, 0).fill(1, 5);
  b.i32(0).i32(0);                                                      // no names, no nuclides
  b.f32(1).f32(2).f32(3).i32(0).f32(0).f32(0.5f).f32(1.5f).fill(4, 0);  // resolution ... reserved
  b.text("JSON STARTS HERE");
  b.text(R"({"FDetectorID":"QDV JSON STARTS HERE 7","FMCAChannels":1024,"FStabPar":[0,0.5,0],)"
         R"("FDetectorType":0,"FToolDiameter":96})");
  TGammaTools tools;
  BinaryStream s = b.stream();
  tools.serializeFromStream(s);
  EXPECT_EQ(tools.detectorID(), id);
  EXPECT_TRUE(tools.Json());
  EXPECT_EQ(tools.getMCAchannels(), 1024);  // from the text, not the binary part
  EXPECT_EQ(tools.getA1(), 0.5f);
  EXPECT_EQ(s.position(), s.size());

  // Written and read back, as an LVB export and its reader do.
  BinaryStream out;
  tools.serializeToStream(out);
  out.seek(0);
  TGammaTools again;
  again.serializeFromStream(out);
  EXPECT_EQ(again.detectorID(), id);
  EXPECT_EQ(again.getMCAchannels(), 1024);
}

}  // namespace
}  // namespace klio
