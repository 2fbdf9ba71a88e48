// The quick look's series and summed spectra against values worked out by
// hand on small projects, and its flags on series with one fault each.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "export/TExporterLVB.h"
#include "model/TLumvarProject.h"
#include "quicklook/EnergyWindows.h"
#include "quicklook/QuickLook.h"
#include "quicklook/QuickLookFlags.h"
#include "spectra/CalibrationText.h"
#include "spectra/StabilizationResult.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticCalibration.h"

using namespace klio;

namespace {

// 2020-01-01 00:00:00 UTC.
constexpr double kT0 = 1577836800.0;

// A small project: a spectrometer (Spectrum, Livetime, Realtime), a GPS
// receiver (Lat, Lon, noSat, hDOP) and a depth counter, one measurement per row.
struct RowValues {
  double t;  // seconds after kT0
  std::vector<std::pair<int, float>> channels;
  double live, real;
  double lat, lon, sats, dop, depth;
};

class Fixture {
 public:
  TLumvarProject p;
  Fixture() {
    set_ = p.addSet(std::make_unique<TRecordSet>());
    TRecordSensor* spectro = sensor("Spectrometer", "SPECTRO_2878");
    spectrum_ = quantity(spectro, "Spectrum");
    live_ = quantity(spectro, "Livetime");
    real_ = quantity(spectro, "Realtime");
    TRecordSensor* gps = sensor("GPS", "GPS_external");
    lat_ = quantity(gps, "Lat");
    lon_ = quantity(gps, "Lon");
    sats_ = quantity(gps, "noSat");
    dop_ = quantity(gps, "hDOP");
    depth_ = quantity(sensor("DepthCounter", "DEPTH_0417"), "Depth");
  }
  void add(const RowValues& v) {
    auto m = p.newMeasurement();
    m->setTimeStamp(kUnixEpochDays + (kT0 + v.t) / kSecondsPerDay);
    TRecordDataArray* a = p.newDataArray(spectrum_, set_, QuickLook::kChannels);
    for (auto [x, c] : v.channels) a->setValue(static_cast<std::uint16_t>(x), c);
    m->addData(a);
    const std::pair<TRecordQuantity*, double> scalars[] = {{live_, v.live},  {real_, v.real}, {lat_, v.lat},
                                                           {lon_, v.lon},    {sats_, v.sats}, {dop_, v.dop},
                                                           {depth_, v.depth}};
    for (auto [q, value] : scalars)
      if (!std::isnan(value)) m->addData(p.newData(q, set_, value));
    p.addMeasurement(std::move(m));
  }

 private:
  TRecordSensor* sensor(const char* cls, const char* eId) {
    auto s = std::make_unique<TRecordSensor>();
    s->setClassID(cls);
    s->setEId(eId);
    return p.addSensor(std::move(s));
  }
  TRecordQuantity* quantity(TRecordSensor* s, const char* label) {
    auto q = std::make_unique<TRecordQuantity>();
    q->setSensor(s);
    q->setQLabel(label);
    return p.addQuantity(std::move(q));
  }
  TRecordSet* set_;
  TRecordQuantity *spectrum_, *live_, *real_, *lat_, *lon_, *sats_, *dop_, *depth_;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(QuickLookSeries, ValuesOfAProjectAgainstHandWorkedOnes) {
  Fixture f;
  // Row 1 lies 0.001 degree of latitude north of row 0: 6371008.8 m × 0.001 × π/180 = 111.1950 m in 2 s.
  f.add({0, {{10, 300}, {20, 100}}, 0.8, 1.0, 52.000, 5.0, 9, 1.1, 10.0});
  f.add({2, {{10, 150}}, 0.5, 1.0, 52.001, 5.0, 8, 1.2, 10.5});
  // No position in row 2 (and a measurement that is no row: it has no spectrum).
  f.add({3, {{30, 50}}, 1.0, 1.25, kNaN, kNaN, kNaN, kNaN, 10.2});
  {
    auto m = f.p.newMeasurement();
    m->setTimeStamp(kUnixEpochDays + (kT0 + 3.5) / kSecondsPerDay);
    f.p.addMeasurement(std::move(m));
  }
  const auto look = QuickLook::fromProject(f.p, QuickLookOptions{});
  const QuickLookSeries& s = look->series();
  ASSERT_EQ(s.rows(), 3u);
  EXPECT_FALSE(look->calibrated());  // no calibration string: no gains, no windows
  EXPECT_TRUE(s.gain.empty());
  EXPECT_TRUE(s.k40.empty());
  EXPECT_DOUBLE_EQ(s.time[0], kT0);
  EXPECT_NEAR(s.time[2], kT0 + 3.0, 1e-3);
  // counts / live time
  EXPECT_NEAR(s.countRate[0], 400 / 0.8, 1e-3);
  EXPECT_NEAR(s.countRate[1], 300.0, 1e-3);
  EXPECT_NEAR(s.countRate[2], 50.0, 1e-3);
  // live time / real time
  EXPECT_NEAR(s.liveFraction[0], 0.8, 1e-6);
  EXPECT_NEAR(s.liveFraction[1], 0.5, 1e-6);
  EXPECT_NEAR(s.liveFraction[2], 0.8, 1e-6);
  EXPECT_TRUE(std::isnan(s.groundSpeed[0]));
  EXPECT_NEAR(s.groundSpeed[1], 111.1950 / 2, 1e-3);
  EXPECT_TRUE(std::isnan(s.groundSpeed[2]));
  EXPECT_TRUE(std::isnan(s.lat[2]));
  EXPECT_EQ(s.satellites[1], 8);
  EXPECT_EQ(s.dop[0], 1.1);
  // depth differences over time: +0.5 m in 2 s, -0.3 m in 1 s
  EXPECT_NEAR(s.loggingSpeed[1], 0.25, 1e-6);
  EXPECT_NEAR(s.loggingSpeed[2], -0.3, 1e-6);
}

// A parse hands in the rows its exports found (one flag per measurement);
// flags of another count of measurements are not of this project and the
// rows are found again.
TEST(QuickLookSeries, RowsFoundByTheExportsAreTakenWhenTheyFitTheProject) {
  Fixture f;
  f.add({0, {{10, 100}}, 1.0, 1.0, 52.0, 5.0, 9, 1.0, 1.0});
  f.add({1, {{10, 200}}, 1.0, 1.0, 52.0, 5.0, 9, 1.0, 1.0});
  f.add({2, {{10, 300}}, 1.0, 1.0, 52.0, 5.0, 9, 1.0, 1.0});
  struct Case {
    std::vector<std::uint8_t> flags;
    std::vector<double> countRates;
  };
  const Case cases[] = {
      {{1, 1, 1}, {100, 200, 300}},
      {{1, 0, 1}, {100, 300}},
      {{0, 0, 1}, {300}},
      {{1, 0}, {100, 200, 300}},  // not of this project
  };
  for (const Case& c : cases) {
    const auto look = QuickLook::fromProject(f.p, QuickLookOptions{}, nullptr, {}, &c.flags);
    ASSERT_EQ(look->series().countRate.size(), c.countRates.size()) << c.flags.size();
    for (std::size_t r = 0; r < c.countRates.size(); ++r)
      EXPECT_NEAR(look->series().countRate[r], c.countRates[r], 1e-9);
  }
}

// Enough rows for the series to be read on two threads: every row still gets
// its own values, on both sides of the split.
TEST(QuickLookSeries, ManyRowsEachGetTheirOwnValues) {
  Fixture f;
  constexpr int kRows = 9001;
  for (int r = 0; r < kRows; ++r)
    f.add({static_cast<double>(r),
           {{r % 500, static_cast<float>(r % 97 + 1)}},
           0.5,
           1.0,
           50.0 + r * 1e-5,
           5.0,
           9,
           1.0,
           static_cast<double>(r)});
  const auto look = QuickLook::fromProject(f.p, QuickLookOptions{});
  const QuickLookSeries& s = look->series();
  ASSERT_EQ(s.rows(), static_cast<std::size_t>(kRows));
  for (int r = 0; r < kRows; ++r) {
    SCOPED_TRACE(r);
    ASSERT_NEAR(s.time[static_cast<std::size_t>(r)], kT0 + r, 1e-3);
    ASSERT_NEAR(s.countRate[static_cast<std::size_t>(r)], (r % 97 + 1) / 0.5, 1e-9);
    ASSERT_DOUBLE_EQ(s.depth[static_cast<std::size_t>(r)], r);
  }
}

TEST(QuickLookSpectrum, SummedAtOneGainMovesEachRowOntoTheCalibrationGain) {
  Fixture f;
  f.p.addOCFString(writeCalibrationText(*klio::testing::syntheticCalibration(512, 0.6f), false), false);
  // Row 0 at gain 0.6: channel 243 covers energies 145.8 to 146.4 (10 keV units).
  // Row 1 at gain 0.5: channel 292 covers 146.0 to 146.5, which at gain 0.6 is
  // 0.4/0.5 of channel 243 and 0.1/0.5 of channel 244.
  f.add({0, {{243, 100}}, 1.0, 1.0, kNaN, kNaN, kNaN, kNaN, kNaN});
  f.add({1, {{292, 100}}, 2.0, 2.0, kNaN, kNaN, kNaN, kNaN, kNaN});
  StabilizationResult gains{{0.6f, 0.5f}, {0, 1}};
  const auto look = QuickLook::fromProject(f.p, QuickLookOptions{}, &gains);
  ASSERT_TRUE(look->calibrated());
  EXPECT_EQ(look->series().gain, (std::vector<double>{0.6f, 0.5f}));
  EXPECT_EQ(look->series().gainTagged, (std::vector<std::uint8_t>{0, 1}));
  // K-40 window 137..157: both rows whole; per live second.
  EXPECT_NEAR(look->series().k40[0], 100.0, 1e-3);
  EXPECT_NEAR(look->series().k40[1], 50.0, 1e-3);
  EXPECT_NEAR(look->series().th232[1], 0.0, 1e-9);

  const QuickLookSpectrum sum = look->summedSpectrum(0, 1);
  EXPECT_EQ(sum.rows, 2u);
  EXPECT_DOUBLE_EQ(sum.livetime, 3.0);
  EXPECT_FLOAT_EQ(static_cast<float>(sum.gain), 0.6f);
  EXPECT_EQ(sum.raw[243], 100);
  EXPECT_EQ(sum.raw[292], 100);
  EXPECT_NEAR(sum.aligned[243], 180.0, 0.01);  // gains are 4-byte floats
  EXPECT_NEAR(sum.aligned[244], 20.0, 0.01);
  EXPECT_NEAR(sum.aligned[292], 0.0, 1e-9);
  // One row alone, and a range past the end.
  EXPECT_NEAR(look->summedSpectrum(1, 99).aligned[243], 80.0, 0.01);
  EXPECT_TRUE(look->summedSpectrum(5, 9).raw.empty());
}

TEST(QuickLookSpectrum, WindowCountsShareChannelsByOverlap) {
  const std::vector<float> ch = {10, 20, 30, 40};
  struct Case {
    double a0, gain, a2, low, high, expected;
  };
  const Case cases[] = {
      {0, 1, 0, 0, 4, 100},     // every channel
      {0, 1, 0, 1.5, 2.5, 25},  // halves of channels 1 and 2
      {0, 2, 0, 1, 3, 15},      // channel 0 covers 0..2, channel 1 2..4: half of each
      {1, 1, 0, 0, 2, 10},      // offset: channel 0 covers 1..2
      {0, 1, 0.5, 1.5, 4, 20},  // edges 0, 1.5, 4, 7.5: channel 1 whole, nothing else
      {0, 1, 0, 10, 20, 0},     // beyond the channels
      {kNaN, 1, 0, 0, 4, 0},    // a calibration read from a file may hold anything
      {0, 1, kNaN, 0, 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(QuickLook::windowCounts(ch.data(), 4, c.a0, c.gain, c.a2, c.low, c.high), c.expected, 1e-9)
        << c.a0 << " " << c.gain << " " << c.a2 << " " << c.low << ".." << c.high;
  EXPECT_TRUE(std::isnan(QuickLook::windowCounts(ch.data(), 4, 0, 0, 0, 0, 4)));  // no gain
}

// Rows of a parse come in runs of one gain; the shares kept from the last
// row must never leak into a row of another calibration.
TEST(QuickLookSpectrum, WindowSharesKeptForOneGainAreFoundAgainForTheNext) {
  std::vector<float> ch(64);
  for (std::size_t x = 0; x < ch.size(); ++x) ch[x] = static_cast<float>(x % 7 + 1);
  struct Calibration {
    int count;
    double a0, gain, a2;
  };
  const Calibration sequence[] = {{64, 0, 1, 0},    {64, 0, 1, 0},  {64, 0, 1.5, 0}, {64, 0, kNaN, 0},
                                  {64, 0, kNaN, 0}, {64, 0, 1, 0},  {32, 0, 1, 0},   {64, 2, 1, 0},
                                  {64, 2, 1, 0.01}, {64, 0, -1, 0}, {64, 0, 1.5, 0}};
  const EnergyWindows::Range ranges[] = {{10.0, 20.5}, {3.25, 40.0}};
  EnergyWindows windows({ranges[0], ranges[1]});
  for (const Calibration& c : sequence) {
    windows.prepare(c.count, c.a0, c.gain, c.a2);
    for (std::size_t w = 0; w < 2; ++w) {
      const double fresh =
          QuickLook::windowCounts(ch.data(), c.count, c.a0, c.gain, c.a2, ranges[w].low, ranges[w].high);
      const double kept = windows.counts(w, ch.data());
      if (std::isnan(fresh))
        EXPECT_TRUE(std::isnan(kept)) << c.gain;
      else
        EXPECT_EQ(kept, fresh) << "count " << c.count << " a0 " << c.a0 << " gain " << c.gain << " a2 " << c.a2;
    }
  }
}

TEST(QuickLookFromLvb, AProjectAndItsLvbExportGiveTheSameSeriesAndGains) {
  klio::testing::ScratchFolder dir;
  Fixture f;
  f.p.addOCFString(writeCalibrationText(*klio::testing::syntheticCalibration(512, 0.6f), false), false);
  // Two minutes of spectra at gain 0.6, then two at 0.66: the stabilization
  // finds both (groups of 60 s of live time).
  const auto density = klio::testing::mixture({200, 300, 300});
  for (int i = 0; i < 240; ++i) {
    const auto h = klio::testing::mcaAtGain(density, i < 120 ? 0.6 : 0.66, 512);
    RowValues v{static_cast<double>(i), {}, 1.0, 1.0, 52.0 + i * 1e-5, 5.0, 9, 1.0, 10.0 + 0.1 * i};
    for (int x = 0; x < 512; ++x) v.channels.emplace_back(x, h[static_cast<std::size_t>(x)]);
    f.add(v);
  }
  const auto fromProject = QuickLook::fromProject(f.p, QuickLookOptions{});
  ASSERT_TRUE(fromProject->calibrated());
  EXPECT_NEAR(fromProject->series().gain.front(), 0.6, 0.002);
  EXPECT_NEAR(fromProject->series().gain.back(), 0.66, 0.002);

  TExporterLVB exporter(&f.p);
  exporter.requiredQuantities() = f.p.getSpectrumQuantities();
  for (const auto& q : f.p.quantities()) exporter.exportedQuantities().push_back(q.get());
  std::string error;
  exporter.onError = [&](void*, const std::string& m) { error = m; };
  exporter.start(dir.file("x.lvb"));
  exporter.waitFor();
  ASSERT_EQ(error, "");
  const auto fromLvb = QuickLook::fromLvbFile(dir.file("x.lvb"), QuickLookOptions{});
  const QuickLookSeries& a = fromProject->series();
  const QuickLookSeries& b = fromLvb->series();
  ASSERT_EQ(b.rows(), a.rows());
  EXPECT_EQ(b.time, a.time);
  EXPECT_EQ(b.gain, a.gain);
  EXPECT_EQ(b.gainTagged, a.gainTagged);
  EXPECT_EQ(b.countRate, a.countRate);
  EXPECT_EQ(b.k40, a.k40);
  EXPECT_EQ(b.depth, a.depth);
  for (std::size_t r = 1; r < a.rows(); ++r) EXPECT_EQ(b.groundSpeed[r], a.groundSpeed[r]) << r;  // row 0 is NaN
  ASSERT_EQ(fromLvb->flags().size(), fromProject->flags().size());
  // The step of the gain is the one flag.
  ASSERT_EQ(a.rows(), 240u);
  ASSERT_EQ(fromProject->flags().size(), 1u);
  EXPECT_EQ(fromProject->flags()[0].kind, QuickLookFlagKind::gain);
  EXPECT_EQ(fromLvb->flags()[0].firstRow, fromProject->flags()[0].firstRow);
}
