#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/LvbGainsAhead.h"
#include "export/LvbSpectrumInput.h"
#include "export/TExporterLVB.h"
#include "platform/Cipher.h"
#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/TLVB.h"
#include "support/SyntheticCalibration.h"

using namespace klio;
using namespace klio::testing;

namespace {

// Little-endian bytes of the expected file parts.
struct Bytes {
  std::string b;
  Bytes& word(std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
    return *this;
  }
  Bytes& i32(std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k)));
    return *this;
  }
  Bytes& f64(double v) {
    char raw[8];
    std::memcpy(raw, &v, 8);
    b.append(raw, 8);
    return *this;
  }
  Bytes& str(const std::string& s) {
    i32(static_cast<std::int32_t>(s.size()));
    b += s;
    return *this;
  }
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    b.append(n, '\0');
    return *this;
  }
};

// A spectrometer with "Spectrum" and "Livetime", a depth counter with
// "Depth"; the calibration of the synthetic detector as the OCF string.
struct LvbProject {
  TLumvarProject p;
  TRecordSet* set;
  TRecordQuantity* spectrum;
  TRecordQuantity* livetime;
  TRecordQuantity* depth;

  LvbProject() {
    set = p.addSet(std::make_unique<TRecordSet>());
    TRecordSensor* spectro = addSensor(p, "SPECTRO_2878", "Spectrometer");
    TRecordSensor* counter = addSensor(p, "DEPTH_0417", "DepthCounter");
    spectrum = addQuantity(p, spectro, "Spectrum", 1);
    livetime = addQuantity(p, spectro, "Livetime", 0.001f);
    depth = addQuantity(p, counter, "Depth", 0.01f);
  }

  // A measurement at time t; a spectrum (when not empty), live time and depth
  // when given (a negative value leaves the quantity out).
  TRecordMeasurement* add(double t, const std::vector<float>& channels, double lt, double d) {
    TRecordMeasurement* m = addMeasurement(p, t);
    if (!channels.empty()) {
      TRecordDataArray* a = p.newDataArray(spectrum, set, static_cast<std::uint16_t>(channels.size()));
      for (std::size_t i = 0; i < channels.size(); ++i) a->setValue(static_cast<std::uint16_t>(i), channels[i]);
      m->addData(a);
    }
    if (lt >= 0) m->addData(p.newData(livetime, set, lt));
    if (d >= 0) m->addData(p.newData(depth, set, d));
    return m;
  }
};

std::string plainCalibration() { return writeCalibrationText(*syntheticCalibration(512, 0.6f), false); }

struct ExportRun {
  std::vector<std::string> errors;
  std::vector<float> progress;
  int ends = 0;
};

// Runs the export of every quantity with the required ones given; every
// progress report passes (the clock moves a second per report).
ExportRun exportLvb(TLumvarProject& p, const std::vector<TRecordQuantity*>& required, const std::string& path) {
  ExportRun run;
  TExporterLVB e(&p);
  e.requiredQuantities() = required;
  for (const auto& q : p.quantities()) e.exportedQuantities().push_back(q.get());
  auto now = std::chrono::steady_clock::now();
  e.setProgressClock([&now] { return now += std::chrono::seconds(1); });
  e.onError = [&](void* sender, const std::string& msg) {
    EXPECT_EQ(sender, &e);
    run.errors.push_back(msg);
  };
  e.onProgress = [&](void*, float f) { run.progress.push_back(f); };
  e.onTerminate = [&](Worker*) { ++run.ends; };
  runExport(e, path);
  return run;
}

std::unique_ptr<TLVB> readLvb(const std::string& path) {
  auto lvb = std::make_unique<TLVB>();
  lvb->LoadFromFile(path);
  return lvb;
}

std::size_t filesIn(const ScratchFolder& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}

}  // namespace

TEST(TExporterLVB, CalibrationFromTheFirstOcfString) {
  const std::string plain = plainCalibration();
  const std::string enciphered = encipher(plain, kCipherKey1);
  struct Case {
    std::vector<std::string> ocf;
    const char* error;  // nullptr: written
  };
  const Case cases[] = {
      {{}, "No OCF data found, unable to export to LVB."},
      {{plain}, nullptr},
      {{enciphered}, nullptr},
      {{"[" + plain + "]"}, nullptr},  // the array form of the calibration text
      {{plain, "not a calibration"}, nullptr},
      {{"not a calibration", plain}, "The imported OCF calibration data is invalid. Export to LVB has failed."},
      {{"{\"a\":1}"}, "The imported OCF calibration data is invalid. Export to LVB has failed."},
      {{encipher("{\"a\":1}", kCipherKey1)}, "The imported OCF calibration data is invalid. Export to LVB has failed."},
      // Deciphered once only.
      {{encipher(enciphered, kCipherKey1)}, "The imported OCF calibration data is invalid. Export to LVB has failed."},
  };
  for (const Case& c : cases) {
    LvbProject lp;
    for (const auto& s : c.ocf) lp.p.addOCFString(s, true);
    lp.add(43831.5, std::vector<float>(512, 1.0f), 30, 1.5);
    ScratchFolder dir;
    const std::string target = dir.file("p.lvb");
    std::ofstream(target, std::ios::binary) << "older";
    const ExportRun run = exportLvb(lp.p, {lp.spectrum}, target);
    EXPECT_EQ(run.ends, 1);
    EXPECT_EQ(filesIn(dir), 1u);
    if (c.error != nullptr) {
      EXPECT_EQ(run.errors, std::vector<std::string>{c.error}) << c.ocf.size();
      EXPECT_EQ(readBytes(target), "older");
    } else {
      EXPECT_TRUE(run.errors.empty()) << (run.errors.empty() ? "" : run.errors[0]);
      const auto lvb = readLvb(target);
      EXPECT_EQ(lvb->getDetectorID(), "synthetic");
      // A copy: the identity fields of the text are not carried over.
      EXPECT_EQ(lvb->gammaTools().OcfGUID(), "");
      EXPECT_EQ(lvb->gammaTools().ToolDiameter(), 0);
    }
  }
}

TEST(TExporterLVB, StabilizedProjectReadsBackWhole) {
  LvbProject lp;
  lp.p.addOCFString(encipher(plainCalibration(), kCipherKey1), false);
  // 1024-channel spectra at 0.31 per channel: 0.62 per channel of the file's
  // 512. About 6000 counts and 30 s each: two spectra make a group.
  const TEnergySpectrum density = mixture({10, 6, 3});
  const std::vector<float> h = mcaAtGain(density, 0.31, 1024);
  for (int k = 0; k < 6; ++k) lp.add(43831.5 + k / 86400.0, h, 30, 10.0 + k);
  lp.add(43831.6, {}, 30, 99);  // no spectrum: not exported
  ScratchFolder dir;
  const std::string target = dir.file("p.lvb");
  const ExportRun run = exportLvb(lp.p, {lp.spectrum}, target);
  ASSERT_TRUE(run.errors.empty()) << run.errors[0];

  const auto lvb = readLvb(target);
  ASSERT_EQ(lvb->getHeaders(),
            (std::vector<std::string>{"Spectrum No", "Timestamp", "Spectrum", "Livetime", "Depth", "Stab"}));
  ASSERT_EQ(lvb->rows(), 6);
  ASSERT_EQ(lvb->getSpectra().count(), 6);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(lvb->value(0, r), r);
    EXPECT_EQ(lvb->value(1, r), 43831.5 + r / 86400.0);
    EXPECT_EQ(lvb->value(2, r), 0.0);  // the spectrum's own column holds nothing
    EXPECT_EQ(lvb->value(3, r), 30.0);
    EXPECT_EQ(lvb->value(4, r), 10.0 + r);
    const TGammaSpectrum& s = lvb->spectrum(r);
    EXPECT_NEAR(lvb->value(5, r), 0.62, 0.0011);
    EXPECT_EQ(lvb->value(5, r), s.A1());
    EXPECT_TRUE(s.stabValid());
    EXPECT_FALSE(lvb->IsTagged(r));
    EXPECT_EQ(s.livetime(), 30.0f);
    EXPECT_EQ(s.timeStamp(), 43831.5 + r / 86400.0);
    ASSERT_EQ(s.getLength(), 512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(s.channel(i), h[2 * i] + h[2 * i + 1]) << i;
  }
  // Calibration as read, the gain search interval included; output headers.
  const TGammaTools& cal = lvb->gammaTools();
  EXPECT_EQ(cal.getMCAchannels(), 512);
  EXPECT_EQ(cal.getA1(), 0.6f);
  EXPECT_EQ(cal.Stabinterval().Min, 0.45f);
  std::vector<std::string> out = lvb->getHeaders();
  for (const auto& h2 : cal.getFitresultHeaders()) out.push_back(h2);
  EXPECT_EQ(lvb->getOutput().getHeaders(), out);
  EXPECT_EQ(lvb->getOutput().rows(), 0);
  EXPECT_EQ(lvb->projectLog().eventCount(), 0);
  EXPECT_FALSE(lvb->asPPM());
  EXPECT_FALSE(lvb->asOxides());
  EXPECT_EQ(lvb->outputEXCount(), 0);
  // Progress: gathering below 1/3, the stabilization from 1/3 to 2/3.
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.front(), 0.0f);
  EXPECT_FLOAT_EQ(run.progress.back(), 2.0f / 3.0f);
  for (std::size_t i = 1; i < run.progress.size(); ++i) EXPECT_GE(run.progress[i], run.progress[i - 1]);
}

TEST(TExporterLVB, WithoutSpectrumFirstTheTableIsWrittenAsItStands) {
  // "Depth" is required first: no stabilization, calibration a0 0 / a1 1 /
  // a2 0, and a row without a spectrum gets one of zeros.
  LvbProject lp;
  lp.p.addOCFString(plainCalibration(), false);
  std::vector<float> h(512);
  for (int i = 0; i < 512; ++i) h[static_cast<std::size_t>(i)] = static_cast<float>(i % 5);
  lp.add(43831.25, h, 0.5, 2.5);
  lp.add(43831.75, {}, 0.75, 3.0);
  lp.add(43832.0, h, -1, -1);  // no depth: not exported
  ScratchFolder dir;
  const std::string target = dir.file("p.lvb");
  const ExportRun run = exportLvb(lp.p, {lp.depth}, target);
  ASSERT_TRUE(run.errors.empty()) << run.errors[0];

  Bytes table;
  table.word(4098)
      .str("Spectrum No\r\nTimestamp\r\nSpectrum\r\nLivetime\r\nDepth\r\n")
      .i32(5)
      .i32(2)
      .f64(0)
      .f64(1)
      .f64(43831.25)
      .f64(43831.75)
      .f64(0)
      .f64(0)
      .f64(0.5)
      .f64(0.75)
      .f64(2.5)
      .f64(3.0)
      .zeros(8);  // two cleared tags
  table.i32(1242).i32(0).i32(0).zeros(3 * 300 * 4);
  const std::string bytes = readBytes(target);
  ASSERT_GE(bytes.size(), table.b.size());
  EXPECT_EQ(bytes.substr(0, table.b.size()), table.b);

  const auto lvb = readLvb(target);
  const TGammaTools& cal = lvb->gammaTools();
  EXPECT_EQ(cal.StabPars(), (TStabPar{0.0f, 1.0f, 0.0f}));
  const TGammaSpectrum& zeros = lvb->spectrum(1);
  EXPECT_EQ(zeros.getLength(), 512);
  EXPECT_EQ(zeros.getTC(0, 511), 0.0f);
  EXPECT_EQ(zeros.livetime(), 0.75f);
  EXPECT_EQ(zeros.timeStamp(), 43831.75);
  EXPECT_EQ(lvb->spectrum(0).MCASpectrum(), h);
  EXPECT_EQ(lvb->spectrum(0).A1(), 0.0f);
  EXPECT_FALSE(lvb->spectrum(0).stabValid());
}

TEST(TExporterLVB, EdgeCasesOfTheRows) {
  ScratchFolder dir;
  {  // no measurement holds every required quantity: no rows, the columns and "Stab" remain
    LvbProject lp;
    lp.p.addOCFString(plainCalibration(), false);
    lp.add(1, {}, 30, 1);
    const ExportRun run = exportLvb(lp.p, {lp.spectrum}, dir.file("empty.lvb"));
    ASSERT_TRUE(run.errors.empty()) << run.errors[0];
    const auto lvb = readLvb(dir.file("empty.lvb"));
    EXPECT_EQ(lvb->getHeaders(),
              (std::vector<std::string>{"Spectrum No", "Timestamp", "Spectrum", "Livetime", "Depth", "Stab"}));
    EXPECT_EQ(lvb->rows(), 0);
    EXPECT_EQ(lvb->getSpectra().count(), 0);
  }
  {  // whole counts, stored packed (bytes, words): pairs added, 512 copied
    LvbProject lp;
    lp.p.addOCFString(plainCalibration(), false);
    std::vector<float> bytes(1024), words(512), odd(700);
    for (int i = 0; i < 1024; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<float>(i % 256);
    for (int i = 0; i < 512; ++i) words[static_cast<std::size_t>(i)] = static_cast<float>(300 + i);
    for (int i = 0; i < 700; ++i) odd[static_cast<std::size_t>(i)] = 1.0f;
    lp.add(1, bytes, 1, 1);
    lp.add(2, words, 1, 2);
    lp.add(3, odd, 1, 3);
    const ExportRun run = exportLvb(lp.p, {lp.depth}, dir.file("packed.lvb"));
    ASSERT_TRUE(run.errors.empty()) << run.errors[0];
    const auto lvb = readLvb(dir.file("packed.lvb"));
    for (int i = 0; i < 512; ++i) {
      ASSERT_EQ(lvb->spectrum(0).channel(i), bytes[2 * i] + bytes[2 * i + 1]) << i;
      ASSERT_EQ(lvb->spectrum(1).channel(i), words[i]) << i;
    }
    EXPECT_FLOAT_EQ(lvb->spectrum(2).getTC(0, 511), 700.0f);  // rebinned, counts kept
  }
  {  // rows holding their values in changing orders and some twice: each
     // cell, live time and spectrum is the row's last value of its quantity
    LvbProject lp;
    lp.p.addOCFString(plainCalibration(), false);
    const auto array = [&lp](float level) {
      TRecordDataArray* a = lp.p.newDataArray(lp.spectrum, lp.set, 512);
      for (std::uint16_t i = 0; i < 512; ++i) a->setValue(i, level);
      return a;
    };
    TRecordMeasurement* m = addMeasurement(lp.p, 1);
    m->addData(array(1));
    m->addData(lp.p.newData(lp.livetime, lp.set, 0.5));
    m->addData(lp.p.newData(lp.depth, lp.set, 10));
    m = addMeasurement(lp.p, 2);  // the same quantities, other places
    m->addData(lp.p.newData(lp.depth, lp.set, 20));
    m->addData(array(2));
    m->addData(lp.p.newData(lp.livetime, lp.set, 0.25));
    m = addMeasurement(lp.p, 3);  // each quantity twice: the last counts
    m->addData(lp.p.newData(lp.livetime, lp.set, 0.125));
    m->addData(array(3));
    m->addData(lp.p.newData(lp.depth, lp.set, 30));
    m->addData(lp.p.newData(lp.livetime, lp.set, 0.75));
    m->addData(array(4));
    m->addData(lp.p.newData(lp.depth, lp.set, 40));
    m = addMeasurement(lp.p, 4);  // fewer values than the row before
    m->addData(lp.p.newData(lp.depth, lp.set, 50));
    m->addData(array(5));
    for (const bool stabilized : {false, true}) {
      const std::string path = dir.file(stabilized ? "orders-stab.lvb" : "orders.lvb");
      const ExportRun run = exportLvb(lp.p, {stabilized ? lp.spectrum : lp.depth}, path);
      ASSERT_TRUE(run.errors.empty()) << run.errors[0];
      const auto lvb = readLvb(path);
      ASSERT_EQ(lvb->rows(), 4);
      const double depths[] = {10, 20, 40, 50};
      const double livetimes[] = {0.5, 0.25, 0.75, 0};
      const float levels[] = {1, 2, 4, 5};
      for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(lvb->value(4, r), depths[r]) << r;
        EXPECT_EQ(lvb->value(3, r), livetimes[r]) << r;
        EXPECT_EQ(lvb->spectrum(r).livetime(), static_cast<float>(livetimes[r])) << r;
        EXPECT_EQ(lvb->spectrum(r).channel(100), levels[r]) << r;
      }
    }
  }
  {  // 2500 rows: progress at rows 0, 1000 and 2000; no "Livetime" value gives 0
    LvbProject lp;
    lp.p.addOCFString(plainCalibration(), false);
    for (int k = 0; k < 2500; ++k) lp.add(k, {1, 2}, -1, k * 0.5);
    const ExportRun run = exportLvb(lp.p, {lp.depth}, dir.file("big.lvb"));
    ASSERT_TRUE(run.errors.empty()) << run.errors[0];
    EXPECT_EQ(run.progress,
              (std::vector<float>{0.0f, static_cast<float>(1000.0 / 2500 / 3), static_cast<float>(2000.0 / 2500 / 3)}));
    const auto lvb = readLvb(dir.file("big.lvb"));
    ASSERT_EQ(lvb->rows(), 2500);
    EXPECT_EQ(lvb->getTags().size(), 2500u);
    EXPECT_EQ(lvb->value(4, 2499), 2499 * 0.5);
    EXPECT_EQ(lvb->spectrum(2499).livetime(), 0.0f);
    // Two channels rebinned to 512: each spreads over 256.
    EXPECT_FLOAT_EQ(lvb->spectrum(2499).channel(0), 1.0f / 256);
    EXPECT_FLOAT_EQ(lvb->spectrum(2499).channel(511), 2.0f / 256);
  }
}

TEST(TExporterLVB, FailuresLeaveNoFileAndKeepTheOlderOne) {
  struct Case {
    const char* label;  // label of an extra quantity
    std::string target;
    const char* message;
  };
  ScratchFolder dir;
  const Case cases[] = {
      {"timestamp", dir.file("p.lvb"), "A column with name Timestamp already exists"},
      {"STAB", dir.file("p.lvb"), "A column with name Stab already exists"},
      {nullptr, dir.file("missing/p.lvb"), "Writing to file p.lvb failed."},
  };
  for (const Case& c : cases) {
    LvbProject lp;
    lp.p.addOCFString(plainCalibration(), false);
    if (c.label != nullptr) addQuantity(lp.p, lp.spectrum->sensor(), c.label, 1);
    lp.add(1, mcaAtGain(mixture({10, 6, 3}), 0.6, 512), 60, 1);
    std::ofstream(dir.file("p.lvb"), std::ios::binary) << "older";
    const ExportRun run = exportLvb(lp.p, {lp.spectrum}, c.target);
    EXPECT_EQ(run.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(run.ends, 1);
    EXPECT_EQ(readBytes(dir.file("p.lvb")), "older");
    EXPECT_EQ(filesIn(dir), 1u);
  }
  // Calibrations the gain search cannot use: the search's error, no file.
  auto wideInterval = syntheticCalibration(512, 0.6f, {0.3f, 1e9f});
  auto twinSpectra = syntheticCalibration();
  const auto ss = syntheticStandardSpectra();
  twinSpectra->setStandardSpectra({19040, 19040}, {1, 1}, {ss[0], ss[0]}, {1, 1});
  const std::pair<std::string, std::string> calibrations[] = {
      {writeCalibrationText(*wideInterval, false),
       "Invalid stabilization search range 0.3 to 1000000000 in steps of 0.01 in TGammaTools.UpdateStabilization."},
      {writeCalibrationText(*twinSpectra, false),
       "Matrix with standard spectra is singular in TFitEngine.updateSolution."},
  };
  for (const auto& [ocf, message] : calibrations) {
    LvbProject lp;
    lp.p.addOCFString(ocf, false);
    lp.add(1, mcaAtGain(mixture({10, 6, 3}), 0.6, 512), 60, 1);
    const ExportRun run = exportLvb(lp.p, {lp.spectrum}, dir.file("p.lvb"));
    EXPECT_EQ(run.errors, std::vector<std::string>{message});
    EXPECT_EQ(readBytes(dir.file("p.lvb")), "older");
    EXPECT_EQ(filesIn(dir), 1u);
  }
  {  // terminated: no file, no error
    LvbProject lp;
    lp.p.addOCFString(plainCalibration(), false);
    lp.add(1, std::vector<float>(512, 1.0f), 60, 1);
    TExporterLVB e(&lp.p);
    e.requiredQuantities() = {lp.spectrum};
    std::vector<std::string> errors;
    e.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    e.terminate();
    runExport(e, dir.file("p.lvb"));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readBytes(dir.file("p.lvb")), "older");
    EXPECT_EQ(filesIn(dir), 1u);
  }
}

namespace {

// The project of the streamed-file tests: groups that succeed and groups of
// flat noise that fail (tagged rows), a row without live time (row 5), rows
// without a spectrum (left out).
void fillStreamedProject(LvbProject& lp) {
  lp.p.addOCFString(plainCalibration(), false);
  const TEnergySpectrum density = mixture({10, 6, 3});
  const std::vector<float> good = mcaAtGain(density, 0.31, 1024);
  const std::vector<float> noise(1024, 6.0f);
  for (int k = 0; k < 40; ++k) {
    const bool flat = k >= 12 && k < 18;
    lp.add(43831.5 + k / 86400.0, k % 9 == 8 ? std::vector<float>{} : (flat ? noise : good), k == 5 ? -1 : 30,
           k * 0.25);
  }
}

// The stored form of a container that holds every row and spectrum of the
// project and was stabilized as a whole; `tagged` counts its failed rows.
std::string containerBytes(const LvbProject& lp, int& tagged) {
  TLVB container;
  container.gammaTools().copyFrom(*TExporterLVB::calibrationFromOCF(lp.p.OCFStrings().front()));
  TMPA_Grid grid(3);
  TSpectra spectra;
  for (const auto& m : lp.p.measurements()) {
    if (!m->hasQuantity(lp.spectrum)) continue;
    double values[3] = {0, 0, 0};
    for (const TRecordData* d : m->data())
      if (d->quantity() != lp.spectrum) values[d->quantity() == lp.livetime ? 1 : 2] = d->value();
    for (std::size_t c = 0; c < 3; ++c) grid[c].push_back(values[c]);
    spectra.push_back(TExporterLVB::spectrumOf(*m));
  }
  const int rows = static_cast<int>(spectra.size());
  container.setGrid({"Spectrum", "Livetime", "Depth"}, std::move(grid));
  container.setSpectra(std::move(spectra));
  container.RedoStabilization(10000, 50, 3.0f, 60.0f, false);
  container.InsertCol(0, "Spectrum No");
  container.InsertCol(1, "Timestamp");
  for (int r = 0; r < rows; ++r) {
    container.setValue(0, r, r);
    container.setValue(1, r, container.spectrum(r).timeStamp());
  }
  container.resizeTags(rows);
  container.InitializeOutputGrid();
  BinaryStream expected;
  container.serializeToStream(expected);
  tagged = 0;
  for (int r = 0; r < rows; ++r) tagged += container.IsTagged(r) ? 1 : 0;
  return std::string(reinterpret_cast<const char*>(expected.data()), expected.size());
}

// The export's file, with the given format workers and search ahead (none
// for nullptr).
std::string streamedFile(LvbProject& lp, std::size_t workers, std::unique_ptr<LvbGainsAhead> ahead) {
  ScratchFolder dir;
  TExporterLVB e(&lp.p);
  e.requiredQuantities() = {lp.spectrum};
  for (const auto& q : lp.p.quantities()) e.exportedQuantities().push_back(q.get());
  e.setFormatWorkers(workers);
  if (ahead) e.takeGainsAhead(std::move(ahead));
  std::vector<std::string> errors;
  e.onError = [&](void*, const std::string& message) { errors.push_back(message); };
  runExport(e, dir.file("p.lvb"));
  EXPECT_TRUE(errors.empty()) << errors[0];
  return readBytes(dir.file("p.lvb"));
}

}  // namespace

TEST(TExporterLVB, StreamedFileIsTheContainersOwnFormOnOneOrTwoThreads) {
  // The file must be byte for byte the stored form of the container.
  LvbProject lp;
  fillStreamedProject(lp);
  int tagged = 0;
  const std::string expected = containerBytes(lp, tagged);
  ASSERT_GT(tagged, 0);  // some groups failed, others did not
  ASSERT_LT(tagged, 36);
  for (std::size_t workers : {1, 2}) EXPECT_EQ(streamedFile(lp, workers, nullptr), expected) << workers << " threads";
}

TEST(TExporterLVB, GainsSearchedAheadAreTakenOnlyForTheRowsSearched) {
  // A search started before the export (as a parse starts it before the
  // synchronization) gives the same file. A row whose live time changed
  // after the start (the synchronization can give a spectrum one), or a row
  // added, makes the export search its own gains: the file is then that of
  // the changed project.
  enum class Change { none, liveTimeAdded, rowAdded };
  for (Change change : {Change::none, Change::liveTimeAdded, Change::rowAdded}) {
    SCOPED_TRACE(static_cast<int>(change));
    LvbProject lp;
    fillStreamedProject(lp);
    int tagged = 0;
    const std::string before = containerBytes(lp, tagged);
    std::unique_ptr<LvbGainsAhead> ahead = LvbGainsAhead::start(lp.p);
    ASSERT_NE(ahead, nullptr);
    ASSERT_EQ(ahead->rowCount(), 36u);
    const auto& measurements = lp.p.measurements();
    TRecordMeasurement& rowFive = *measurements[5];
    EXPECT_TRUE(ahead->sameRow(5, rowFive, LvbSpectrumInput::of(rowFive)));
    if (change == Change::liveTimeAdded) {
      rowFive.addData(lp.p.newData(lp.livetime, lp.set, 45));
      EXPECT_FALSE(ahead->sameRow(5, rowFive, LvbSpectrumInput::of(rowFive)));
    }
    if (change == Change::rowAdded) lp.add(43831.5 + 40 / 86400.0, mcaAtGain(mixture({10, 6, 3}), 0.33, 1024), 30, 10);
    const std::string expected = containerBytes(lp, tagged);
    EXPECT_EQ(expected == before, change == Change::none);
    EXPECT_EQ(streamedFile(lp, 2, std::move(ahead)), expected);
  }
  // Nothing to search ahead without a calibration.
  LvbProject none;
  none.add(43831.5, mcaAtGain(mixture({10, 6, 3}), 0.31, 1024), 30, 1);
  EXPECT_EQ(LvbGainsAhead::start(none.p), nullptr);
}

TEST(TExporterLVB, ProgressWithASearchAheadOnlyRises) {
  // The first pass reports the rows gathered (to 1/3), then the wait for the
  // search ahead (1/3 to 2/3): the bar never goes back, whether the pass
  // runs on one thread or two.
  LvbProject lp;
  lp.p.addOCFString(plainCalibration(), false);
  const std::vector<float> h = mcaAtGain(mixture({10, 6, 3}), 0.31, 512);
  for (int k = 0; k < 2500; ++k) lp.add(43831.5 + k / 86400.0, h, 1, k * 0.25);
  for (std::size_t workers : {1, 2}) {
    SCOPED_TRACE(workers);
    ScratchFolder dir;
    TExporterLVB e(&lp.p);
    e.requiredQuantities() = {lp.spectrum};
    for (const auto& q : lp.p.quantities()) e.exportedQuantities().push_back(q.get());
    e.setFormatWorkers(workers);
    std::unique_ptr<LvbGainsAhead> ahead = LvbGainsAhead::start(lp.p);
    ASSERT_NE(ahead, nullptr);
    e.takeGainsAhead(std::move(ahead));
    auto now = std::chrono::steady_clock::now();
    e.setProgressClock([&now] { return now += std::chrono::seconds(1); });
    std::vector<float> progress;
    e.onProgress = [&](void*, float f) { progress.push_back(f); };
    std::vector<std::string> errors;
    e.onError = [&](void*, const std::string& message) { errors.push_back(message); };
    runExport(e, dir.file("p.lvb"));
    ASSERT_TRUE(errors.empty()) << errors[0];
    // Rows 0, 1000 and 2000 of the first pass (on one thread: fewer rows
    // than it splits), then the wait's.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(std::vector<float>(progress.begin(), progress.begin() + 3),
              (std::vector<float>{0.0f, static_cast<float>(1000.0 / 2500 / 3), static_cast<float>(2000.0 / 2500 / 3)}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << ::testing::PrintToString(progress);
    EXPECT_LE(progress.back(), 1.0f);
  }
}
