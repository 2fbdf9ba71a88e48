// Imports small generated campaigns and checks the counts against the
// generator's side files (truth.csv: one row per spectrum; files.csv: the
// expected line errors per file).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "support/ScratchFolder.h"

namespace klio {
namespace {

// Takes the first line as column names and splits each further line on commas into a map keyed by
// those names; quoting is not handled, cells beyond the header are dropped and missing cells stay
// absent, so row.at on them throws.
std::vector<std::map<std::string, std::string>> readCsv(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) header.push_back(cell);
  }
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && std::getline(ss, cell, ','); ++i) row[header[i]] = cell;
    rows.push_back(row);
  }
  return rows;
}

// Each test gets a fresh scratch folder; dir_ names a subfolder the generator creates inside it.
class CampaignTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path() / "campaign"; }

  // Runs the generator script with python3 through the shell, both paths single-quoted; a nonzero
  // exit status fails the test and prints the command.
  void generate(const std::string& options) {
    const std::string cmd =
        "python3 '" KLIO_SOURCE_DIR "/tools/gen_campaign.py' '" + dir_.string() + "' --quiet " + options;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  klio::testing::ScratchFolder scratch_;
  std::filesystem::path dir_;  // made by the generator
};

// onFileImported reports a path, while files.csv is looked up by bare file name.
std::string fileName(const std::string& p) { return std::filesystem::path(p).filename().string(); }

TEST_F(CampaignTest, CountsMatchTheGenerator) {
  generate(
      "--seed 3 --minutes 1 --files 3 --bad-lines --blank-lines --bom mixed --eol crlf --enciphered-file "
      "--foreign-file");
  TKLIOParser parser;
  // Waiting for threads is what makes the counts complete once importFiles returns.
  parser.setWaitForThreads(true);
  std::map<std::string, std::map<std::string, int>> errors;  // file -> kind -> count
  std::map<std::string, int> fileLevel;
  TKLIOParser::Events events;
  // A line error reads "<kind> on line N of file <name>" plus one closing character: the name is
  // taken between the 9-character " of file " and that last character, and the kind is everything
  // before " on line ". Messages without " of file " are counted whole as file-level errors.
  events.onError = [&](void*, const std::string& m) {
    const std::size_t at = m.find(" of file ");
    if (at == std::string::npos) {
      ++fileLevel[m];
      return;
    }
    const std::string file = m.substr(at + 9, m.size() - at - 10);
    const std::string kind = m.substr(0, m.find(" on line "));
    ++errors[file][kind];
  };
  std::map<std::string, int> imported;
  events.onFileImported = [&](void*, const std::string& f, std::int32_t n) { imported[fileName(f)] = n; };
  parser.setEvents(std::move(events));
  for (const auto& f : listInputFiles(dir_.string())) parser.addFile(f);
  parser.importFiles();

  // truth.csv holds one row per spectrum; rows inside a pause are not expected to be imported.
  std::map<std::string, int> spectraPerFile;
  for (const auto& row : readCsv(dir_ / "truth.csv"))
    if (row.at("paused") == "0") ++spectraPerFile[row.at("file")];

  for (const auto& row : readCsv(dir_ / "files.csv")) {
    const std::string& file = row.at("file");
    SCOPED_TRACE(file);
    ASSERT_TRUE(imported.count(file));
    EXPECT_EQ(errors[file]["Invalid data"], std::stoi(row.at("invalid_data")));
    EXPECT_EQ(errors[file]["Unknown data"], std::stoi(row.at("unknown_data")));
    EXPECT_EQ(errors[file]["Invalid timestamp"], std::stoi(row.at("invalid_timestamp")));
    // Files that are not of the "normal" kind must import no records at all.
    if (row.at("kind") != "normal") {
      EXPECT_EQ(imported[file], 0);
    }
  }
  EXPECT_EQ(fileLevel.size(), 2u);  // the enciphered and the foreign file

  // Every spectrum outside the pauses, in the file it came from.
  const TLumvarProject& project = parser.lumvarProject();
  // The spectrum quantity is looked up by sensor eID and label; data are matched to it by pointer.
  const TRecordQuantity* spectrumQ = project.getQuantity("SPECTRO_2878", "Spectrum");
  ASSERT_NE(spectrumQ, nullptr);
  int total = 0;
  for (const auto& m : project.measurements())
    for (const TRecordData* d : m->data())
      if (d->quantity() == spectrumQ) ++total;
  int expected = 0;
  for (const auto& [f, n] : spectraPerFile) expected += n;
  EXPECT_EQ(total, expected);
  EXPECT_GT(total, 0);
  // All files together yield exactly one OCF string.
  EXPECT_EQ(project.OCFStrings().size(), 1u);
  EXPECT_EQ(project.system().hostName(), "logger-01");
}

// The legacy layout must import without a single error, register the other sensors' quantities,
// and yield one StabSpectrum per unpaused truth row, summed over all files.
TEST_F(CampaignTest, LegacyLayout) {
  generate("--seed 4 --minutes 1 --files 2 --legacy");
  TKLIOParser parser;
  parser.setWaitForThreads(true);
  int errorCount = 0;
  parser.setEvents({.onError = [&](void*, const std::string&) { ++errorCount; }});
  for (const auto& f : listInputFiles(dir_.string())) parser.addFile(f);
  parser.importFiles();
  EXPECT_EQ(errorCount, 0);
  const TLumvarProject& project = parser.lumvarProject();
  const TRecordQuantity* stab = project.getQuantity("STABSPECTRO", "StabSpectrum");
  ASSERT_NE(stab, nullptr);
  EXPECT_TRUE(stab->isSpectrum());
  ASSERT_NE(project.getQuantity("GPS_external", "Lat"), nullptr);
  ASSERT_NE(project.getQuantity("JSON_external", "Conductivity"), nullptr);
  int spectra = 0;
  for (const auto& m : project.measurements())
    for (const TRecordData* d : m->data())
      if (d->quantity() == stab) ++spectra;
  int expected = 0;
  for (const auto& row : readCsv(dir_ / "truth.csv"))
    if (row.at("paused") == "0") ++expected;
  EXPECT_EQ(spectra, expected);
  EXPECT_FALSE(project.OCFStrings().empty());
}

}  // namespace
}  // namespace klio
