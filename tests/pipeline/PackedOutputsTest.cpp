// Packed spectrum storage changes nothing a parse writes or says: generated
// campaigns of both record mixes (GPS at 1 Hz and at 5 Hz) with a file of
// counts beyond a byte, beyond 16 bits, fractions, negatives and -0 added, are
// parsed with packing off and on, and every output byte and message compared.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "model/TRecordDataArray.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "support/ScratchFolder.h"
#include "templates/TImportTemplate.h"

namespace klio {
namespace {

using klio::testing::readBytes;
using klio::testing::ScratchFolder;

struct Outputs {
  std::vector<std::string> messages;
  std::vector<std::string> files;
  std::size_t packedSpectra = 0;
};

// The LVJ's date of writing is the one line that differs between two runs.
std::string withoutDate(std::string lvj) {
  const std::size_t at = lvj.find("\"date\":");
  if (at != std::string::npos) lvj.erase(at, lvj.find('\n', at) - at);
  return lvj;
}

// Sets the program-wide packing switch for its lifetime and restores the
// former setting after it, also when an assertion leaves the test early.
class PackingSwitch {
 public:
  explicit PackingSwitch(bool on) : former_(TRecordDataArray::packingEnabled()) {
    TRecordDataArray::setPackingEnabled(on);
  }
  ~PackingSwitch() { TRecordDataArray::setPackingEnabled(former_); }
  PackingSwitch(const PackingSwitch&) = delete;
  PackingSwitch& operator=(const PackingSwitch&) = delete;

 private:
  bool former_;
};

Outputs parse(const std::string& folder, const std::string& out, bool packing) {
  Outputs o;
  {
    const PackingSwitch packingSwitch(packing);
    TKLIOParser parser;
    parser.setWaitForThreads(true);
    parser.setEvents(
        {.onError = [&](void*, const std::string& m) { o.messages.push_back("error " + m); },
         .onFileImported = [&](void*, const std::string& f,
                               std::int32_t n) { o.messages.push_back("imported " + f + " " + std::to_string(n)); }});
    for (const auto& f : listInputFiles(folder)) parser.addFile(f);
    parser.importFiles();
    parser.setTemplate(parser.createDefaultTemplate());
    parser.synchronize();
    for (const auto& m : parser.lumvarProject().measurements())
      for (const TRecordData* d : m->data())
        if (d->isArray() && static_cast<const TRecordDataArray*>(d)->form() != TRecordDataArray::ValueForm::kSingle)
          ++o.packedSpectra;
    parser.exportToLVJ(out + ".lvj");
    parser.exportToCSV(out + "-plain.csv", ",", ";", 0, false);
    parser.exportToCSV(out + "-rounded.csv", ";", " ", 0, true);
    parser.exportToCSV(out + "-rebinned.csv", ",", ";", 256, false);
    parser.exportToCSV(out + "-shared.csv", ",", ";", 300, false);
  }
  o.files.push_back(withoutDate(readBytes(out + ".lvj")));
  for (const char* kind : {"-plain", "-rounded", "-rebinned", "-shared"})
    o.files.push_back(readBytes(out + kind + ".csv"));
  return o;
}

TEST(PackedOutputs, SameBytesAndMessagesWithPackingOffAndOn) {
  for (const char* mix : {"--gps-interval-ms 1000", "--gps-interval-ms 200"}) {
    SCOPED_TRACE(mix);
    ScratchFolder dir;
    const std::string folder = dir.file("campaign");
    const std::string cmd = "python3 '" KLIO_SOURCE_DIR "/tools/gen_campaign.py' '" + folder +
                            "' --quiet --seed 5 --minutes 2 --files 2 --channels 512 --bad-lines " + mix;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Spectra of every form, on the fast path and (members out of the usual
    // order) on the general path.
    std::ofstream extra(folder + "/kLIO_logger-01_20200101_090000.json", std::ios::binary);
    extra << R"([{"eID":"SPECTRO_2878","vT":1577869200000,"v":{"Spectrum":[300,0,65535,2,256]}}])"
             "\n"
          << R"([{"eID":"SPECTRO_2878","vT":1577869201000,"v":{"Spectrum":[1.5,-0.0,-3,65536,1e30,0.1,7]}}])"
             "\n"
          << R"([{"eID":"SPECTRO_2878","vT":1577869202000,"v":{"Spectrum":[7,255,0,0.0,1e2]}}])"
             "\n"
          << R"([{"v":{"Spectrum":[400,1,-2.5]},"eID":"SPECTRO_2878","vT":1577869203000}])"
             "\n"
          << R"([{"v":{"Spectrum":[4,1,2]},"eID":"SPECTRO_2878","vT":1577869204000}])"
             "\n";
    extra.close();

    const Outputs off = parse(folder, dir.file("off"), false);
    const Outputs on = parse(folder, dir.file("on"), true);
    EXPECT_EQ(off.packedSpectra, 0u);
    EXPECT_GT(on.packedSpectra, 100u);
    EXPECT_EQ(on.messages, off.messages);
    ASSERT_EQ(on.files.size(), off.files.size());
    for (std::size_t i = 0; i < on.files.size(); ++i) {
      EXPECT_GT(on.files[i].size(), 1000u) << i;
      EXPECT_TRUE(on.files[i] == off.files[i]) << "output " << i << " differs";
    }
    // The odd values reach the files as they were read (the spectrum's
    // format has no decimals).
    EXPECT_NE(on.files[2].find(";300 0 65535 2 256;"), std::string::npos);
    EXPECT_NE(on.files[0].find("[2,0,-3,65536,1000000015047466219876688855040,0,7]"), std::string::npos);
  }
}

}  // namespace
}  // namespace klio
