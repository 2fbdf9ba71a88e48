// The summary of `klio lvb`: JSON keys and values, the text with the gains of
// the rows, and what is left of a damaged file.

#include "inspect/LvbSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/TLVB.h"
#include "support/SyntheticCalibration.h"

namespace klio {
namespace {

// Two rows, one stabilized and one tagged with reason 4, a "Timestamp" and a
// "Stab" column, an extension table and a log entry.
BinaryStream writtenContainer() {
  // The calibration is written to text and read back before it is stored, so the container carries
  // the parsed form.
  TLVB lvb;
  lvb.replaceGammatoolsObject(readCalibrationText(writeCalibrationText(*testing::syntheticCalibration(), true)));
  // The column order matters: setValue below takes the column first, so index 0 is Timestamp and
  // index 2 is Stab.
  lvb.Initialize({"Timestamp", "Depth", "Stab"}, 0);
  lvb.addRows(2);
  TSpectra spectra;
  // 0.61 is above 0.6 and is marked stab-valid, while 0.59 is not, which gives the single
  // stabilized row in the summaries.
  for (float a1 : {0.61f, 0.59f}) {
    auto s = std::make_unique<TGammaSpectrum>(4);
    s->setA1(a1);
    s->setStabValid(a1 > 0.6f);
    spectra.push_back(std::move(s));
  }
  lvb.setSpectra(std::move(spectra));
  lvb.setValue(0, 0, 43831.5);  // 2020-01-01 12:00
  // A quarter day later, shown as 18:00 in the five-row text.
  lvb.setValue(0, 1, 43831.75);
  lvb.setValue(2, 0, 0.61f);
  lvb.setValue(2, 1, 0.59f);
  // Row 1 is tagged with reason 4 and row 0 is only marked valid, so the summary counts one of
  // each.
  lvb.Tag(1, 4);
  lvb.SetValid(0, true);
  lvb.createOutputEX("FIT", {"x"});
  lvb.log(2, "Bad");
  BinaryStream written;
  lvb.serializeToStream(written);
  return written;
}

TEST(LvbSummary, JsonOfAWholeFile) {
  BinaryStream written = writtenContainer();
  BinaryStream whole = BinaryStream::view(written.bytes());
  const LvbInspection ok = inspectLvb(whole);
  EXPECT_TRUE(ok.complete());
  const std::string json = lvbSummaryJson(ok);
  // The JSON is checked piece by piece so that values between the pieces, such as the log time,
  // may differ.
  for (
      const char* part :
      {R"({"version":1242,"columns":["Timestamp","Depth","Stab"],"rows":2,"tags":{"valid":1,"tagged":1,"reasons":{"4":1}},)",
       R"("spectra":{"count":2,"channels":4,"stabValid":1,)",
       R"("A1":{"first":0.6100000143051147,"last":0.5899999737739563,"min":0.5899999737739563,"max":0.6100000143051147}},)",
       R"("calibration":{"detectorID":"synthetic","mcaChannels":512,"nuclideNames":["40-K","238-U","232-Th"],)",
       R"("nuclideCodes":[19040,92238,90232],"analysisWindow":[30,280],)",
       R"("stabInterval":[0.44999998807907104,0.8100000023841858],)",
       R"("stabPars":[0,0.6000000238418579,0],"valid":true},"output":{"columns":["40-K","238-U",)",
       R"("extensions":["FIT"],"log":[{"time":)", R"(,"kind":"Error","event":"Ba"}]})"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n in " << json;
  }
}

TEST(LvbSummary, TextListsTheGainsOfTheRows) {
  BinaryStream written = writtenContainer();
  BinaryStream whole = BinaryStream::view(written.bytes());
  const LvbInspection ok = inspectLvb(whole);
  // The second argument caps the listed gain rows: 1 shows row 0 and a "more rows" line, 5 also
  // shows row 1 with its reason, and 0 drops the row table.
  const std::string text = lvbSummaryText(ok, 1);
  for (const char* line : {
           "LVB version: 1242\n",
           "Table: 3 columns, 2 rows\n",
           "Gains (column Stab): 2 rows, 1 stabilized, 1 tagged\n"
           "      Row  Time                     Gain        Stabilized  Tag\n"
           "        0  2020-01-01 12:00:00.000  0.61        yes\n"
           "      ... 1 more rows (--rows N shows more)\n",
           "Calibration: detector synthetic, 512 MCA channels\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n in " << text;
  }
  EXPECT_NE(lvbSummaryText(ok, 5).find("        1  2020-01-01 18:00:00.000  0.59        no          reason 4\n"),
            std::string::npos);
  EXPECT_EQ(lvbSummaryText(ok, 0).find("      Row"), std::string::npos);
}

TEST(LvbSummary, DamagedFilesShowWhatWasRead) {
  BinaryStream written = writtenContainer();
  // Cut inside the spectra: table and version are summarized, the rest null.
  const std::size_t names = std::string("Timestamp\r\nDepth\r\nStab\r\n").size();
  // The sum of part sizes ends inside the spectra, where the inspection is expected to stop.
  const std::size_t cut = 2 + 4 + names + 8 + 3 * 2 * 8 + 2 * 4 + 4 * 3 + 3600 + 12 + 10;
  BinaryStream part = BinaryStream::view(written.bytes().first(cut));
  const LvbInspection damaged = inspectLvb(part);
  EXPECT_FALSE(damaged.complete());
  EXPECT_EQ(damaged.failedPart, LvbPart::Spectra);
  EXPECT_EQ(lvbFailureText(damaged), "part 8 (spectra): Amount of spectra in this LVB differs from the rowcount: 2");
  // Parts read before the failure keep their values, as rows is 2, while the failing part and all
  // parts after it are null.
  const std::string partial = lvbSummaryJson(damaged);
  EXPECT_NE(partial.find(R"("rows":2,)"), std::string::npos) << partial;
  EXPECT_NE(partial.find(R"("spectra":null,"calibration":null,"output":null,"extensions":null,"log":null})"),
            std::string::npos)
      << partial;
  const std::string text = lvbSummaryText(damaged);
  EXPECT_NE(text.find("Spectra: not readable\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gains"), std::string::npos) << text;

  // A calibration text that neither is JSON nor deciphers: unreadable.
  std::vector<std::uint8_t> bad(written.bytes().begin(), written.bytes().end());
  const std::string marker = "JSON STARTS HERE";
  auto at = std::search(bad.begin(), bad.end(), marker.begin(), marker.end());
  ASSERT_NE(at, bad.end());
  // Everything after the marker is replaced by text that is neither JSON nor decipherable, so the
  // calibration is unreadable while the extension tables still read.
  bad.erase(at + static_cast<long>(marker.size()), bad.end());
  for (char c : std::string("garbage!")) bad.push_back(static_cast<std::uint8_t>(c));
  BinaryStream badStream = BinaryStream::view(std::span<const std::uint8_t>(bad));
  const LvbInspection noCal = inspectLvb(badStream);
  EXPECT_FALSE(noCal.complete());
  EXPECT_FALSE(noCal.partRead(LvbPart::Calibration));
  EXPECT_TRUE(noCal.partRead(LvbPart::ExtensionTables));
  EXPECT_NE(lvbSummaryJson(noCal).find(R"("calibration":null)"), std::string::npos);
}

}  // namespace
}  // namespace klio
