#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "spectra/TFitEngine.h"
#include "spectra/TGammaTools.h"
#include "spectra/TLVB.h"
#include "support/SyntheticCalibration.h"
#include "support/ErrorOf.h"

namespace klio {
namespace {

using testing::mcaAtGain;
using testing::mixture;
using testing::syntheticCalibration;

using testing::errorOf;

// A bare calibration for the energy walk: C channels, a0, a2.
std::unique_ptr<TGammaTools> walkCalibration(int channels, float a0 = 0.0f, float a2 = 0.0f) {
  auto t = std::make_unique<TGammaTools>();
  t->setMCAchannels(channels);
  t->setStabPar(0, a0);
  t->setStabPar(2, a2);
  return t;
}

TGammaSpectrum spectrumOf(const std::vector<float>& h, float a1, float livetime) {
  TGammaSpectrum s(static_cast<int>(h.size()));
  s.setSpectrum(h);
  s.setA1(a1);
  s.setLivetime(livetime);
  return s;
}

// Distinct small integers, exact in every sum the walk forms.
std::vector<float> ramp(int n) {
  std::vector<float> h(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = static_cast<float>((i * 7) % 23 + 1);
  return h;
}

// ---- the energy walk

TEST(Stabilize, IdentityMappingAtGainOneWith300Channels) {
  const std::vector<float> h = ramp(300);
  const TEnergySpectrum e = walkCalibration(300)->Stabilize(spectrumOf(h, 1.0f, 12.5f), 1.0f);
  for (int j = 2; j < kEnergyBins; ++j) EXPECT_EQ(e[j], h[j]) << "bin " << j;
  EXPECT_EQ(e[0], 12.5f);
  EXPECT_EQ(e[1], 1.0f);
}

TEST(Stabilize, HalfGainAddsChannelPairsAndSpreadsTheRemainder) {
  const std::vector<float> h = ramp(512);
  const TEnergySpectrum e = walkCalibration(512)->Stabilize(spectrumOf(h, 0.5f, 3.0f), 2.0f);
  for (int j = 2; j <= 254; ++j) EXPECT_EQ(e[j], h[2 * j] + h[2 * j + 1]) << "bin " << j;
  // The channels run out inside bin 255: it and the bins up to 298 repeat
  // bin 254, bin 299 keeps what is left of the last two channels.
  const float p = e[254];
  for (int j = 255; j <= 298; ++j) EXPECT_EQ(e[j], p) << "bin " << j;
  EXPECT_EQ(e[299], h[510] + h[511] - 45 * p);
  EXPECT_EQ(e[0], 3.0f);
  EXPECT_EQ(e[1], 2.0f * 300.0f / 512.0f);

  // Bare channel values: live time 1, the chi scaler over C.
  const TEnergySpectrum bare = walkCalibration(512)->Stabilize(h, 0.5f, 1.0f);
  EXPECT_EQ(bare[0], 1.0f);
  EXPECT_EQ(bare[1], 300.0f / 512.0f);
  for (int j = 2; j < kEnergyBins; ++j) EXPECT_EQ(bare[j], e[j]) << "bin " << j;
}

TEST(Stabilize, ReadsNoChannelBeyondTheSpectrum) {
  // A 1024-channel calibration and a 512-channel spectrum: the walk stops at
  // the spectrum's last channel; only bin 1 tells the two apart.
  const std::vector<float> h = ramp(512);
  const TEnergySpectrum e512 = walkCalibration(512)->Stabilize(spectrumOf(h, 0.5f, 1.0f), 1.0f);
  const TEnergySpectrum e1024 = walkCalibration(1024)->Stabilize(spectrumOf(h, 0.5f, 1.0f), 1.0f);
  for (int j = 2; j < kEnergyBins; ++j) EXPECT_EQ(e1024[j], e512[j]) << "bin " << j;
  EXPECT_EQ(e1024[1], 300.0f / 1024.0f);
  // Bins that run out first: channel 511 still goes whole into bin 299.
  const TEnergySpectrum wide = walkCalibration(1024)->Stabilize(spectrumOf(h, 1.0f, 1.0f), 1.0f);
  float rest = 0.0f;
  for (int i = 299; i < 512; ++i) rest += h[i];
  EXPECT_EQ(wide[299], rest);
  // A bare array shorter than C is read to its own end.
  EXPECT_EQ(walkCalibration(1024)->Stabilize(h, 0.5f, 1.0f)[100], e512[100]);
}

TEST(Stabilize, AllChannelsBelowTheFirstBinGoToTheLastBin) {
  // a0 = -1000: no channel reaches energy 1, so no bin comes before the last
  // one reached; the repeated value is 0 and bin 299 takes every count.
  const std::vector<float> h = ramp(512);
  const TEnergySpectrum e = walkCalibration(512, -1000.0f)->Stabilize(spectrumOf(h, 1.0f, 7.0f), 1.0f);
  float total = 0.0f;
  for (float v : h) total += v;
  for (int j = 2; j < 299; ++j) EXPECT_EQ(e[j], 0.0f) << "bin " << j;
  EXPECT_EQ(e[299], total);
  EXPECT_EQ(e[0], 7.0f);
}

TEST(Stabilize, BackgroundIsSubtractedPerLiveTime) {
  const std::vector<float> h = ramp(300);
  TEnergySpectrum bg{};
  for (int j = 0; j < kEnergyBins; ++j) bg[j] = 0.25f * static_cast<float>(j % 3);
  const auto t = walkCalibration(300);
  const TGammaSpectrum s = spectrumOf(h, 1.0f, 4.0f);
  const TEnergySpectrum plain = t->Stabilize(s, 1.0f);
  const TEnergySpectrum e = t->StabilizeAndSubtractBG(s, bg);
  for (int j = 0; j < kEnergyBins; ++j) EXPECT_EQ(e[j], plain[j] - 4.0f * bg[j]) << "bin " << j;
}

// ---- the gain search

TEST(UpdateStabilization, FindsTheGainOfASpectrumMadeAtThatGain) {
  auto t = syntheticCalibration(512, 0.6f, {0.45f, 0.81f});
  const TEnergySpectrum density = mixture({30, 20, 10});
  for (double gain : {0.5, 0.6374, 0.77}) {
    TGammaSpectrum s = spectrumOf(mcaAtGain(density, gain, 512), 0.6f, 60.0f);
    std::vector<float> trials;
    t->setNotifyStabupdate([&](const TEnergySpectrum& es, float a1, const TFitresults& r) {
      trials.push_back(a1);
      EXPECT_EQ(es[0], 60.0f);
      EXPECT_EQ(r.Livetime, 60.0f);
    });
    const float q = t->UpdateStabilization(s, true, 0.01f);
    EXPECT_NEAR(s.A1(), gain, 0.0011) << gain;
    EXPECT_LT(q, 3.0f) << gain;  // the export's limit
    // Full search: 37 coarse trials from 0.45 to 0.81, 21 fine ones, the final fit.
    ASSERT_EQ(trials.size(), 37u + 21u + 1u) << gain;
    EXPECT_EQ(trials.front(), 0.45f);
    EXPECT_EQ(trials.back(), s.A1());
  }
}

TEST(UpdateStabilization, RangesTiesAndTheDefaultInterval) {
  // Counts only in the last channel, which goes whole into bin 299 at every
  // gain, with bin 299 inside the window: every trial fits equally, the
  // first trial wins each pass, so the result is the lower end minus one
  // step.
  struct Case {
    bool full;
    float startA1;
    TSTabInterval interval;
    float expected;
  };
  const Case cases[] = {
      {true, 1.0f, {0.5f, 0.7f}, 0.5f - 0.01f},    {true, 1.0f, {0.0f, 0.0f}, 0.3f - 0.01f},  // no interval: 0.3 to 3.0
      {true, 1.0f, {-1.0f, 2.0f}, 0.3f - 0.01f},   {false, 0.65f, {0.5f, 0.7f}, 0.55f - 0.01f},  // local: A1 - 0.1 ...
      {false, 0.35f, {0.5f, 0.7f}, 0.3f - 0.01f},                                                // ... not below 0.3
      {false, 2.95f, {0.5f, 0.7f}, 2.85f - 0.01f},
  };
  for (const Case& c : cases) {
    auto t = syntheticCalibration(512, 0.6f, c.interval);
    t->setAnalysisWindow({30, 299});
    std::vector<float> lastChannelOnly(512, 0.0f);
    lastChannelOnly.back() = 500.0f;
    TGammaSpectrum s = spectrumOf(lastChannelOnly, c.startA1, 10.0f);
    int fits = 0;
    float firstTrial = 0.0f;
    t->setNotifyStabupdate([&](const TEnergySpectrum&, float a1, const TFitresults&) {
      if (fits++ == 0) firstTrial = a1;
    });
    t->UpdateStabilization(s, c.full, 0.01f);
    EXPECT_NEAR(s.A1(), c.expected, 1e-5) << c.startA1 << " " << c.interval.Min;
    EXPECT_NEAR(firstTrial, c.full ? t->Stabinterval().Min : std::max(c.startA1 - 0.1f, 0.3f), 1e-6);
    if (c.full && c.interval.Min <= 0.0f) {
      // The calibration keeps the interval it searched.
      EXPECT_EQ(t->Stabinterval().Min, 0.3f);
      EXPECT_EQ(t->Stabinterval().Max, 3.0f);
      EXPECT_GE(fits, 271 + 21 + 1);
      EXPECT_LE(fits, 272 + 21 + 1);
    }
  }
}

// A trial gain whose energy spectrum holds no counts in the window is no fit:
// it never wins (its chi-square would be 0), and without any fitted trial
// the search answers +infinity and leaves the gain as it was.
TEST(UpdateStabilization, TrialsWithoutCountsInTheWindowAreNoFit) {
  const float inf = std::numeric_limits<float>::infinity();
  auto t = syntheticCalibration(512, 0.6f, {0.45f, 0.81f});
  const auto windowCounts = [](const TEnergySpectrum& es) {
    double sum = 0;
    for (int i = 30; i <= 280; ++i) sum += es[static_cast<std::size_t>(i)];
    return sum;
  };
  std::vector<float> fitted;
  t->setNotifyStabupdate([&](const TEnergySpectrum& es, float a1, const TFitresults&) {
    EXPECT_GT(windowCounts(es), 0.0) << "fitted at " << a1;
    fitted.push_back(a1);
  });
  // Zeros, and counts only in the last channel (bin 299 at every gain).
  std::vector<float> last(512, 0.0f);
  last.back() = 1000.0f;
  for (const auto& h : {std::vector<float>(512, 0.0f), last}) {
    fitted.clear();
    TGammaSpectrum s = spectrumOf(h, 0.6f, 60.0f);
    EXPECT_EQ(t->UpdateStabilization(s, true, 0.01f), inf);
    EXPECT_EQ(s.A1(), 0.6f);
    EXPECT_TRUE(fitted.empty());
    EXPECT_EQ(t->UpdateStabilization(s, false, 0.01f), inf);
    EXPECT_EQ(s.A1(), 0.6f);
  }
  // Counts in channels 500 to 510 only: inside the window (below energy 281)
  // at gains below 0.562, above it at higher gains. Only the lower gains are
  // fitted, and the best is one of them.
  std::vector<float> high(512, 0.0f);
  for (int c = 500; c <= 510; ++c) high[static_cast<std::size_t>(c)] = 400.0f;
  fitted.clear();
  TGammaSpectrum s = spectrumOf(high, 0.6f, 60.0f);
  const float q = t->UpdateStabilization(s, true, 0.01f);
  EXPECT_LT(s.A1(), 0.562f);
  EXPECT_GT(q, 0.0f);
  EXPECT_LT(q, inf);
  ASSERT_FALSE(fitted.empty());
  EXPECT_EQ(fitted.back(), s.A1());
}

TEST(UpdateStabilization, RangesThatCannotBeSearchedAreErrors) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    TSTabInterval interval;
    float step;
    const char* message;
  };
  const Case cases[] = {
      {{0.3f, inf},
       0.01f,
       "Invalid stabilization search range 0.3 to INF in steps of 0.01 in TGammaTools.UpdateStabilization."},
      {{0.3f, 1e9f},
       0.01f,
       "Invalid stabilization search range 0.3 to 1000000000 in steps of 0.01 in TGammaTools.UpdateStabilization."},
      {{0.3f, 3.0f},
       nan,
       "Invalid stabilization search range 0.3 to 3 in steps of NAN in TGammaTools.UpdateStabilization."},
      {{0.3f, 3.0f},
       0.0f,
       "Invalid stabilization search range 0.3 to 3 in steps of 0 in TGammaTools.UpdateStabilization."},
      // 0.01 is lost in the rounding of 1e9: the gain would never grow.
      {{1e9f, 1e9f},
       0.01f,
       "Invalid stabilization search range 1000000000 to 1000000000 in steps of 0.01 in "
       "TGammaTools.UpdateStabilization."},
  };
  for (const Case& c : cases) {
    auto t = syntheticCalibration(512, 0.6f, c.interval);
    TGammaSpectrum s = spectrumOf(std::vector<float>(512, 1.0f), 0.6f, 10.0f);
    EXPECT_EQ(errorOf([&] { t->UpdateStabilization(s, true, c.step); }), c.message);
  }
}

TEST(UpdateStabilization, StandardSpectraThatCannotBeFittedAreAnError) {
  auto t = syntheticCalibration();
  const auto ss = testing::syntheticStandardSpectra();
  t->setStandardSpectra({19040, 19040}, {1, 1}, {ss[0], ss[0]}, {1, 1});
  t->initializeRuntime();
  TGammaSpectrum s = spectrumOf(std::vector<float>(512, 1.0f), 0.6f, 10.0f);
  EXPECT_EQ(errorOf([&] { t->UpdateStabilization(s, true, 0.01f); }),
            "Matrix with standard spectra is singular in TFitEngine.updateSolution.");
}

// Without a listener the trials' fits run side by side (TFitEngine::chi2Batch);
// the search must find the same gains and qualities, bit for bit, as with one
// fit at a time: full and local searches over spectra made at several gains,
// small and large counts, counts in the window at some trial gains only, none
// at all, on
// both vector widths, and the singular standard spectra raising the same error.
TEST(UpdateStabilization, BatchedTrialsFindWhatTrialByTrialFinds) {
  const TEnergySpectrum density = mixture({30, 20, 10});
  std::vector<std::vector<float>> spectra;
  for (double gain : {0.42, 0.5, 0.6374, 0.77, 1.3}) spectra.push_back(mcaAtGain(density, gain, 512));
  std::vector<float> sparse = mcaAtGain(density, 0.61, 512);
  for (float& v : sparse) v = std::floor(v / 40.0f);
  spectra.push_back(sparse);
  std::vector<float> high(512, 0.0f);
  for (int c = 500; c <= 510; ++c) high[static_cast<std::size_t>(c)] = 400.0f;
  spectra.push_back(high);
  // Counts in channels 40 to 45 only: below the window at low gains, inside it
  // from about 0.67 on, so the fitted trials are not the first ones.
  std::vector<float> low(512, 0.0f);
  for (int c = 40; c <= 45; ++c) low[static_cast<std::size_t>(c)] = 300.0f + 10.0f * static_cast<float>(c);
  spectra.push_back(low);
  spectra.push_back(std::vector<float>(512, 0.0f));

  const auto bits = [](float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  const bool wide = TFitEngine::wideLanes();
  for (const bool useWide : {true, false}) {
    TFitEngine::setWideLanes(useWide);
    auto batched = syntheticCalibration(512, 0.6f, {0.3f, 3.0f});
    auto oneByOne = syntheticCalibration(512, 0.6f, {0.3f, 3.0f});
    oneByOne->setNotifyStabupdate([](const TEnergySpectrum&, float, const TFitresults&) {});
    for (std::size_t k = 0; k < spectra.size(); ++k) {
      for (const bool full : {true, false}) {
        for (const float start : {0.6f, 0.45f}) {
          TGammaSpectrum a = spectrumOf(spectra[k], start, 60.0f);
          TGammaSpectrum b = spectrumOf(spectra[k], start, 60.0f);
          const float qa = batched->UpdateStabilization(a, full, 0.01f);
          const float qb = oneByOne->UpdateStabilization(b, full, 0.01f);
          EXPECT_EQ(bits(a.A1()), bits(b.A1())) << "spectrum " << k << " full " << full << " start " << start;
          EXPECT_EQ(bits(qa), bits(qb)) << "spectrum " << k << " full " << full << " start " << start;
        }
      }
    }
    const auto ss = testing::syntheticStandardSpectra();
    batched->setStandardSpectra({19040, 19040}, {1, 1}, {ss[0], ss[0]}, {1, 1});
    batched->initializeRuntime();
    TGammaSpectrum s = spectrumOf(spectra[2], 0.6f, 60.0f);
    EXPECT_EQ(errorOf([&] { batched->UpdateStabilization(s, true, 0.01f); }),
              "Matrix with standard spectra is singular in TFitEngine.updateSolution.");
  }
  TFitEngine::setWideLanes(wide);
}

// ---- a whole container

// A container whose rows hold the given spectra (live time 30 s each), one
// table column, the synthetic calibration.
std::unique_ptr<TLVB> containerOf(const std::vector<std::vector<float>>& spectra, float a1 = 0.6f) {
  auto lvb = std::make_unique<TLVB>();
  lvb->gammaTools().copyFrom(*syntheticCalibration(512, a1));
  lvb->Initialize({"Depth"}, static_cast<int>(spectra.size()));
  TSpectra list;
  for (const auto& h : spectra) {
    auto s = std::make_unique<TGammaSpectrum>(512);
    s->setSpectrum(h);
    s->setLivetime(30.0f);
    list.push_back(std::move(s));
  }
  lvb->setSpectra(std::move(list));
  return lvb;
}

struct Recorder {
  std::vector<int> progress;
  std::vector<int> fitsAtProgress;  // fits made when each group ended
  int fits = 0;
  std::size_t reportsToGoOn = std::numeric_limits<std::size_t>::max();  // then the answer is "stop"
  explicit Recorder(TLVB& lvb) {
    lvb.setProgress([this](int p, const std::string& note) {
      EXPECT_EQ(note, "");
      progress.push_back(p);
      fitsAtProgress.push_back(fits);
      return progress.size() < reportsToGoOn;
    });
    lvb.gammaTools().setNotifyStabupdate([this](const TEnergySpectrum&, float, const TFitresults&) { ++fits; });
  }
  // Fits of group g.
  int groupFits(std::size_t g) const { return fitsAtProgress[g] - (g == 0 ? 0 : fitsAtProgress[g - 1]); }
};

TEST(RedoStabilization, GroupsCarryTheLastGoodGainAndFailuresAreTagged) {
  // Each spectrum holds about 6000 counts and 30 s: two make a group. Rows 4
  // and 5 are flat noise, which no mixture of the standard spectra fits.
  const TEnergySpectrum density = mixture({10, 6, 3});
  std::vector<std::vector<float>> spectra;
  const double gains[] = {0.60, 0.60, 0.62, 0.62, 0, 0, 0.64, 0.64, 0.65};
  for (double g : gains) spectra.push_back(g > 0 ? mcaAtGain(density, g, 512) : std::vector<float>(512, 12.0f));
  auto lvb = containerOf(spectra);
  Recorder rec(*lvb);
  lvb->RedoStabilization(10000, 50, 3.0f, 60.0f, false);

  // Five groups; the last one, a single spectrum, is stabilized all the same.
  EXPECT_EQ(rec.progress, (std::vector<int>{22, 44, 66, 88, 100}));
  const float expected[] = {0.60f, 0.60f, 0.62f, 0.62f, 0, 0, 0.64f, 0.64f, 0.65f};
  for (int r = 0; r < 9; ++r) {
    const bool failed = r == 4 || r == 5;
    // A failed group keeps the gain of the group before it.
    const float gain = failed ? lvb->spectrum(3).A1() : expected[r];
    EXPECT_NEAR(lvb->spectrum(r).A1(), gain, 0.0011) << "row " << r;
    EXPECT_EQ(lvb->spectrum(r).stabValid(), !failed) << "row " << r;
    EXPECT_EQ(lvb->IsTagged(r), failed) << "row " << r;
    EXPECT_EQ(lvb->getTags()[r].reason, failed ? 4 : 0) << "row " << r;
  }
  EXPECT_EQ(lvb->spectrum(4).A1(), lvb->spectrum(3).A1());
  // The first group and the one after the failure are searched in full, the
  // others around the previous gain (0.1 each side, steps of 0.01).
  EXPECT_EQ(rec.groupFits(0), 37 + 21 + 1);  // 0.45 .. 0.81
  EXPECT_EQ(rec.groupFits(1), 21 + 21 + 1);
  EXPECT_EQ(rec.groupFits(2), 21 + 21 + 1);
  EXPECT_EQ(rec.groupFits(3), 37 + 21 + 1);
  EXPECT_EQ(rec.groupFits(4), 21 + 21 + 1);
  // The gains end up in the column "Stab".
  ASSERT_EQ(lvb->getHeaders(), (std::vector<std::string>{"Depth", "Stab"}));
  for (int r = 0; r < 9; ++r) EXPECT_EQ(lvb->value(1, r), lvb->spectrum(r).A1());
}

TEST(RedoStabilization, ProgressAnsweringStopEndsItAfterThatGroup) {
  const TEnergySpectrum density = mixture({10, 6, 3});
  std::vector<std::vector<float>> spectra(9, mcaAtGain(density, 0.62, 512));
  auto lvb = containerOf(spectra, 0.7f);
  const float untouched = lvb->spectrum(8).A1();
  Recorder rec(*lvb);
  rec.reportsToGoOn = 2;
  lvb->RedoStabilization(10000, 50, 3.0f, 60.0f, false);

  // Two groups of two were stabilized; the rest kept what they had and the
  // table got no "Stab" column.
  EXPECT_EQ(rec.progress, (std::vector<int>{22, 44}));
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(lvb->spectrum(r).stabValid(), r < 4) << "row " << r;
    if (r < 4)
      EXPECT_NEAR(lvb->spectrum(r).A1(), 0.62, 0.0011) << "row " << r;
    else
      EXPECT_EQ(lvb->spectrum(r).A1(), untouched) << "row " << r;
  }
  EXPECT_EQ(lvb->getHeaders(), (std::vector<std::string>{"Depth"}));
}

TEST(RedoStabilization, AllGroupsFailing) {
  auto lvb = containerOf(std::vector<std::vector<float>>(5, std::vector<float>(512, 12.0f)), 0.7f);
  Recorder rec(*lvb);
  lvb->RedoStabilization(10000, 50, 3.0f, 60.0f, false);
  EXPECT_EQ(rec.progress, (std::vector<int>{40, 80, 100}));
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(lvb->spectrum(r).A1(), 0.7f);
    EXPECT_FALSE(lvb->spectrum(r).stabValid());
    EXPECT_TRUE(lvb->IsTagged(r));
    EXPECT_EQ(lvb->getTags()[r].reason, 4);
    EXPECT_EQ(lvb->value(1, r), 0.7f);
  }
  for (std::size_t g = 0; g < 3; ++g) EXPECT_EQ(rec.groupFits(g), 37 + 21 + 1) << g;
}

// Spectra without counts at the end of a project form a group that no trial
// gain can fit: it fails (reason 4) and keeps the last good gain.
TEST(RedoStabilization, GroupWithoutCountsFails) {
  const TEnergySpectrum density = mixture({10, 6, 3});
  std::vector<std::vector<float>> spectra{mcaAtGain(density, 0.62, 512), mcaAtGain(density, 0.62, 512)};
  for (int r = 0; r < 3; ++r) spectra.emplace_back(512, 0.0f);
  auto lvb = containerOf(spectra);
  Recorder rec(*lvb);
  lvb->RedoStabilization(10000, 50, 3.0f, 60.0f, false);
  EXPECT_EQ(rec.progress, (std::vector<int>{40, 100}));
  EXPECT_EQ(rec.groupFits(1), 0);
  EXPECT_NEAR(lvb->spectrum(0).A1(), 0.62f, 0.0011);
  for (int r = 0; r < 5; ++r) {
    const bool failed = r >= 2;
    EXPECT_EQ(lvb->spectrum(r).A1(), lvb->spectrum(0).A1()) << "row " << r;
    EXPECT_EQ(lvb->spectrum(r).stabValid(), !failed) << "row " << r;
    EXPECT_EQ(lvb->getTags()[r].reason, failed ? 4 : 0) << "row " << r;
  }
}

TEST(RedoStabilization, EmptyContainerOnlyGetsTheColumn) {
  auto lvb = containerOf({});
  Recorder rec(*lvb);
  lvb->RedoStabilization(10000, 50, 3.0f, 60.0f, false);
  EXPECT_TRUE(rec.progress.empty());
  EXPECT_EQ(lvb->getHeaders(), (std::vector<std::string>{"Depth", "Stab"}));
  // A "Stab" column already there is a clash.
  EXPECT_THROW(lvb->RedoStabilization(10000, 50, 3.0f, 60.0f, false), Error);
}

}  // namespace
}  // namespace klio
