/*
 * Tests TFitEngine, which fits a measured spectrum as a linear sum of standard spectra over the
 * channels of an analysis window, together with the helper invertGaussJordan. Spectra built with
 * shape() and combine() have known coefficients, so most tests check concentrations, fitted
 * spectrum and the chi2, rmsq and delta measures against exact values or against
 * solveIndependently, a separate QR-then-Cholesky solution. Other tests cover when solve reports
 * failure, which error text each bad call produces with raising on or off, and that chi2Batch
 * gives solve()'s chi-squares bit for bit. Tests that switch the global lane width save it first
 * and restore it at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "spectra/TFitEngine.h"
#include "support/ErrorOf.h"

namespace klio {
namespace {

// Bin count of every engine and shape here; it is uint16_t so it compares directly with
// spectrumLength() and window bounds.
constexpr std::uint16_t kLen = 300;

// Smooth standard-spectrum shapes: a falling continuum plus a peak.
std::vector<float> shape(double decay, double peak, double width, double height) {
  // Each bin is a falling continuum 50·exp(-i/decay), a Gaussian peak of the given height and
  // width, plus 0.5, so no bin is zero; at i = peak the bin is 50·exp(-peak/decay) + height + 0.5.
  std::vector<float> s(kLen);
  for (int i = 0; i < kLen; ++i) {
    const double g = (i - peak) / width;
    s[i] = static_cast<float>(50.0 * std::exp(-i / decay) + height * std::exp(-0.5 * g * g) + 0.5);
  }
  return s;
}

// y[i] = Σ c[k]·ss[k][i]; c must hold at least ss.size() coefficients, because only ss.size() is
// checked.
std::vector<float> combine(const std::vector<std::vector<float>>& ss, const std::vector<double>& c) {
  std::vector<float> y(kLen, 0.0f);
  for (int i = 0; i < kLen; ++i) {
    double v = 0.0;
    for (std::size_t k = 0; k < ss.size(); ++k) v += c[k] * ss[k][i];
    y[i] = static_cast<float>(v);
  }
  return y;
}

using testing::errorOf;

TEST(GaussJordan, InvertsWithPivotingAndRejectsSingular) {
  // Zero diagonal and mixed magnitudes force row and column exchanges.
  const std::array<double, 16> a{0, 2, 0, 1,  //
                                 3, 0, 0, 0,  //
                                 0, 1, 5, 0,  //
                                 1, 0, 2, 7};
  // The inversion works in place, so it runs on a copy and the original a stays available for the
  // product check below.
  std::array<double, 16> inv = a;
  // Scratch arrays with one entry per row, filled by invertGaussJordan with the pivot rows and
  // columns it chooses.
  std::array<int, 4> rows{}, cols{};
  ASSERT_TRUE(invertGaussJordan(inv.data(), 4, rows.data(), cols.data()));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      // Entry (r,c) of a·inv must be 1 on the diagonal and 0 elsewhere, to within 1e-13.
      for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * inv[k * 4 + c];
      EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-13) << r << "," << c;
    }
  }
  // The second row is twice the first, so this 3×3 matrix has no inverse.
  std::array<double, 9> singular{1, 2, 3, 2, 4, 6, 1, 0, 1};
  std::array<int, 3> r3{}, c3{};
  EXPECT_FALSE(invertGaussJordan(singular.data(), 3, r3.data(), c3.data()));
  // A 1×1 NaN matrix must be refused too; the 3-entry scratch arrays are reused because only their
  // first entry is needed.
  std::array<double, 1> nan{std::nan("")};
  EXPECT_FALSE(invertGaussJordan(nan.data(), 1, r3.data(), c3.data()));
}

TEST(FitEngine, NewEngineDefaults) {
  TFitEngine e(3, kLen);
  EXPECT_EQ(e.nuclideCount(), 3);
  EXPECT_EQ(e.spectrumLength(), kLen);
  EXPECT_EQ(e.weightingLoopCount(), 2);
  EXPECT_TRUE(e.raiseExceptions());
  EXPECT_EQ(e.fitMode(), TFitMode::fmChiSquared);
  EXPECT_TRUE(e.getAnalysisChannels(0));
  EXPECT_TRUE(e.getAnalysisChannels(kLen - 1));
  EXPECT_EQ(e.chi2(), 0.0f);
  EXPECT_EQ(e.rmsq(), 0.0f);
  EXPECT_EQ(e.delta(), 0.0f);
  // fmDefault is not stored as a mode of its own: it resolves to chi-squared weighting.
  e.setFitMode(TFitMode::fmDefault);
  EXPECT_EQ(e.fitMode(), TFitMode::fmChiSquared);
  e.setFitMode(TFitMode::fmNNLS);
  EXPECT_EQ(e.fitMode(), TFitMode::fmNNLS);
}

TEST(FitEngine, SingleStandardEqualToMeasuredFitsExactly) {
  const auto s = shape(40, 120, 8, 200);
  TFitEngine e(1, kLen);
  ASSERT_TRUE(e.setStandardSpectrum(0, s));
  e.setAnalysisWindow(20, 250);
  ASSERT_TRUE(e.solve(s));
  // With the measured spectrum equal to the only standard, the coefficient is exactly 1 and the
  // fitted spectrum matches every bin, including those outside the window 20..250.
  EXPECT_NEAR(e.concentrations()[0], 1.0, 1e-13);
  EXPECT_FLOAT_EQ(e.getConcentration(0), 1.0f);
  const auto f = e.fittedSpectrum();
  ASSERT_EQ(f.size(), kLen);
  for (int i = 0; i < kLen; ++i) EXPECT_FLOAT_EQ(f[i], s[i]) << i;  // inside and outside the window
  EXPECT_NEAR(e.chi2(), 0.0f, 1e-12);
  EXPECT_NEAR(e.rmsq(), 0.0f, 1e-6);
  EXPECT_NEAR(e.delta(), 0.0f, 1e-12);
  EXPECT_EQ(e.getStandardSpectrum(0), s);
}

TEST(FitEngine, LinearCombinationGivesItsCoefficientsInEveryPassCount) {
  const std::vector<std::vector<float>> ss{shape(30, 80, 6, 300), shape(90, 200, 10, 150)};
  const auto y = combine(ss, {2.0, 3.0});
  // Data without noise is fitted exactly, so one, two or three weighting passes must all recover 2
  // and 3.
  for (const std::uint8_t passes : {1, 2, 3}) {
    TFitEngine e(2, kLen);
    e.setWeightingLoopCount(passes);
    e.setStandardSpectrum(0, ss[0]);
    e.setStandardSpectrum(1, ss[1]);
    e.setAnalysisWindow(10, 290);
    ASSERT_TRUE(e.solve(y, TFitMode::fmChiSquared));
    EXPECT_NEAR(e.concentrations()[0], 2.0, 1e-6) << int(passes);
    EXPECT_NEAR(e.concentrations()[1], 3.0, 1e-6) << int(passes);
    EXPECT_NEAR(e.chi2(), 0.0, 1e-6);
  }
}

TEST(FitEngine, RmsqDividesByOneWhenWindowHoldsAsManyBinsAsNuclides) {
  const std::vector<std::vector<float>> ss{shape(30, 80, 6, 300), shape(90, 200, 10, 150)};
  auto y = ss[0];
  // A single bump at bin 100 gives a nonzero residual once that bin is inside the window.
  y[100] += 7.0f;
  TFitEngine e(2, kLen);
  e.setStandardSpectrum(0, ss[0]);
  e.setStandardSpectrum(1, ss[1]);
  // Window 79..80 holds two bins for two nuclides, so the fit is exact and the degrees of freedom
  // are 0; rmsq must stay finite instead of dividing by zero.
  e.setAnalysisWindow(79, 80);  // two bins, two nuclides: exact, m = 0
  ASSERT_TRUE(e.solve(y));
  EXPECT_TRUE(std::isfinite(e.rmsq()));
  EXPECT_NEAR(e.rmsq(), 0.0f, 1e-3);

  // One bin more: m = 1, so rmsq = sqrt(chi2).
  e.setAnalysisWindow(99, 101);
  ASSERT_TRUE(e.solve(y));
  ASSERT_GT(e.chi2(), 0.0f);
  EXPECT_FLOAT_EQ(e.rmsq(), std::sqrt(e.chi2()));
}

TEST(FitEngine, IdenticalStandardSpectraMakeSolveFailAndKeepTheMeasures) {
  const auto s0 = shape(30, 80, 6, 300);
  const auto s1 = shape(90, 200, 10, 150);
  TFitEngine fresh(2, kLen);
  fresh.setStandardSpectrum(0, s0);
  fresh.setStandardSpectrum(1, s0);
  // Two identical standards make the normal matrix singular; a fresh engine keeps its measures at
  // their initial zero.
  EXPECT_FALSE(fresh.solve(s1));
  EXPECT_EQ(fresh.chi2(), 0.0f);
  EXPECT_EQ(fresh.rmsq(), 0.0f);
  EXPECT_EQ(fresh.delta(), 0.0f);

  TFitEngine e(2, kLen);
  e.setStandardSpectrum(0, s0);
  e.setStandardSpectrum(1, s1);
  auto y = combine({s0, s1}, {1.5, 0.5});
  y[150] += 20.0f;
  ASSERT_TRUE(e.solve(y));
  // Measures and concentrations of a good fit, kept to show that a later failed solve leaves them
  // unchanged.
  const float chi2 = e.chi2(), rmsq = e.rmsq(), delta = e.delta();
  const auto conc = e.concentrations();
  ASSERT_GT(chi2, 0.0f);

  // Replacing a standard spectrum clears the cached invertibility result, so the next solve checks
  // again and finds the two identical columns.
  e.setStandardSpectrum(1, s0);  // resets the check
  EXPECT_FALSE(e.solve(s1));
  EXPECT_EQ(e.chi2(), chi2);
  EXPECT_EQ(e.rmsq(), rmsq);
  EXPECT_EQ(e.delta(), delta);
  EXPECT_EQ(e.concentrations(), conc);

  e.setStandardSpectrum(1, s1);
  EXPECT_TRUE(e.solve(y));
}

TEST(FitEngine, WindowChangesRedoTheInvertibilityCheck) {
  // Standard spectrum 1 is zero below bin 100: a window there is singular.
  const auto s0 = shape(30, 80, 6, 300);
  auto s1 = shape(90, 200, 10, 150);
  // Standard 1 is zero in bins 0..99, so any window lying only there gives it an all-zero column.
  for (int i = 0; i < 100; ++i) s1[i] = 0.0f;
  const auto y = combine({s0, s1}, {1.0, 1.0});
  TFitEngine e(2, kLen);
  e.setStandardSpectrum(0, s0);
  e.setStandardSpectrum(1, s1);
  ASSERT_TRUE(e.solve(y));
  // Window 10..90 sees only standard 0, so the matrix is singular.
  e.setAnalysisWindow(10, 90);
  EXPECT_FALSE(e.solve(y));
  // Adding 150..160 keeps 10..90 and brings in bins where standard 1 is nonzero, so the fit
  // becomes solvable again.
  e.addAnalysisWindow(150, 160);
  EXPECT_TRUE(e.solve(y));
  e.clearAnalysisWindows();
  EXPECT_FALSE(e.getAnalysisChannels(155));
  EXPECT_FALSE(e.solve(y));
  // Two single channels for two nuclides, one of them at 120 where standard 1 is nonzero: an exact
  // fit, so coefficient 1 is recovered.
  e.setAnalysisChannels(20, true);
  e.setAnalysisChannels(120, true);
  EXPECT_TRUE(e.solve(y));
  EXPECT_NEAR(e.concentrations()[1], 1.0, 1e-6);
  // Only bin 20 remains, where standard 1 is zero, so the system is singular again.
  e.setAnalysisChannels(120, false);
  EXPECT_FALSE(e.solve(y));
  // A window reaching past the spectrum is clipped.
  e.setAnalysisWindow(290, 65535);
  EXPECT_TRUE(e.getAnalysisChannels(kLen - 1));
  EXPECT_FALSE(e.getAnalysisChannels(289));
}

TEST(FitEngine, GetConcentrationZeroesTinyMagnitudes) {
  const std::vector<float> flat(kLen, 1000.0f);
  struct Case {
    double coefficient;
    float expected;
  };
  // concentrations() keeps the raw double; getConcentration returns 0 for the magnitude 5e-15 and
  // keeps 2e-14 and 3e-14, so its cutoff lies between 5e-15 and 2e-14.
  for (const Case c : {Case{5e-15, 0.0f}, Case{-5e-15, 0.0f}, Case{-2e-14, -2e-14f}, Case{3e-14, 3e-14f}}) {
    TFitEngine e(1, kLen);
    e.setStandardSpectrum(0, flat);
    // Against a flat standard of 1000 per bin, a spectrum of 1000·c per bin has exactly c as its
    // coefficient.
    const std::vector<float> y(kLen, static_cast<float>(1000.0 * c.coefficient));
    ASSERT_TRUE(e.solve(y));
    EXPECT_NEAR(e.concentrations()[0], c.coefficient, std::fabs(c.coefficient) * 1e-6);
    if (c.expected == 0.0f) {
      EXPECT_EQ(e.getConcentration(0), 0.0f) << c.coefficient;
    } else {
      EXPECT_FLOAT_EQ(e.getConcentration(0), c.expected) << c.coefficient;
    }
  }
}

TEST(FitEngine, ErrorsRaiseOrReportFailure) {
  const std::vector<float> good(kLen, 1.0f);
  const std::vector<float> shortSpectrum(kLen - 1, 1.0f);
  TFitEngine e(2, kLen);
  e.setStandardSpectrum(0, shape(30, 80, 6, 300));
  e.setStandardSpectrum(1, shape(90, 200, 10, 150));

  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const std::vector<Case> cases{
      {[&] { e.solve(shortSpectrum); }, "Invalid spectrum length in TFitEngine.solve."},
      {[&] { e.solve(good, static_cast<TFitMode>(9)); }, "Illegal fit mode in TFitEngine.solve."},
      {[&] { e.solve(good, TFitMode::fmNNLS); }, "Fit mode not supported in TFitEngine.solve."},
      {[&] { e.setStandardSpectrum(0, shortSpectrum); }, "Invalid spectrum length in TFitEngine.setStandardSpectrum."},
      {[&] { e.setStandardSpectrum(2, good); }, "Index out of bounds in TFitEngine.setStandardSpectrum."},
      {[&] { e.getStandardSpectrum(2); }, "Index out of bounds in TFitEngine.getStandardSpectrum."},
      {[&] { e.getAnalysisChannels(kLen); }, "Index out of bounds in TFitEngine.getAnalysisChannels."},
      {[&] { e.setAnalysisChannels(kLen, true); }, "Index out of bounds in TFitEngine.setAnalysisChannels."},
      {[&] { e.getConcentration(2); }, "Index out of bounds in TFitEngine.getConcentration."},
  };
  // errorOf gives the text of the Error each call raises; each message names the method that
  // failed.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.call), c.message);

  // With raising off, the same calls report failure: false, an empty spectrum, channel false, or
  // concentration 0.
  e.setRaiseExceptions(false);
  EXPECT_FALSE(e.solve(shortSpectrum));
  EXPECT_FALSE(e.setStandardSpectrum(0, shortSpectrum));
  EXPECT_FALSE(e.setStandardSpectrum(2, good));
  EXPECT_TRUE(e.getStandardSpectrum(2).empty());
  EXPECT_FALSE(e.getAnalysisChannels(kLen));
  EXPECT_EQ(e.getConcentration(2), 0.0f);
  // An unknown mode raises even so.
  EXPECT_EQ(errorOf([&] { e.solve(good, static_cast<TFitMode>(9)); }), "Illegal fit mode in TFitEngine.solve.");
  // The earlier failures leave the engine usable: a valid spectrum still solves.
  EXPECT_TRUE(e.solve(good));
}

// ---- An independent two-pass solution: pass 1 by a QR decomposition of the
// window rows (modified Gram-Schmidt), pass 2 by Cholesky on the weighted
// normal equations.

struct Independent {
  // Coefficients of the second pass.
  std::vector<double> x;
  // Their standard deviations: square roots of the diagonal of the inverse weighted normal matrix.
  std::vector<double> sigma;
};

Independent solveIndependently(const std::vector<std::vector<float>>& ss, const std::vector<float>& y, int lld,
                               int uld) {
  const int n = static_cast<int>(ss.size());
  // The window lld..uld is inclusive, so it holds uld − lld + 1 bins.
  const int m = uld - lld + 1;
  // Pass 1: A = window rows, A = QR, R x = Q^T y.
  std::vector<std::vector<double>> q(n, std::vector<double>(m));
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < m; ++i) q[k][i] = ss[k][lld + i];
  std::vector<std::vector<double>> r(n, std::vector<double>(n, 0.0));
  // Modified Gram–Schmidt: each column q[k] is normalised, then its projection is removed from
  // every later column, leaving Q orthonormal and R upper triangular.
  for (int k = 0; k < n; ++k) {
    double norm = 0;
    for (double v : q[k]) norm += v * v;
    norm = std::sqrt(norm);
    r[k][k] = norm;
    for (double& v : q[k]) v /= norm;
    for (int j = k + 1; j < n; ++j) {
      double d = 0;
      for (int i = 0; i < m; ++i) d += q[k][i] * q[j][i];
      r[k][j] = d;
      for (int i = 0; i < m; ++i) q[j][i] -= d * q[k][i];
    }
  }
  std::vector<double> qty(n, 0.0), x1(n, 0.0);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < m; ++i) qty[k] += q[k][i] * y[lld + i];
  // Back substitution solves R x1 = Qᵀy, the unweighted least-squares fit of pass 1.
  for (int k = n - 1; k >= 0; --k) {
    double s = qty[k];
    for (int j = k + 1; j < n; ++j) s -= r[k][j] * x1[j];
    x1[k] = s / r[k][k];
  }
  // Pass 2: weights from the pass-1 fit, normal equations B x = c, B = L L^T.
  std::vector<double> b(n * n, 0.0), c(n, 0.0);
  for (int i = lld; i <= uld; ++i) {
    double f = 0;
    for (int k = 0; k < n; ++k) f += ss[k][i] * x1[k];
    // Chi-squared weight 1/f from the pass-1 fitted value; fitted values below 1 are given weight
    // 1.
    const double w2 = f >= 1.0 ? 1.0 / f : 1.0;
    for (int j = 0; j < n; ++j) {
      c[j] += w2 * ss[j][i] * y[i];
      for (int k = 0; k < n; ++k) b[j * n + k] += w2 * ss[j][i] * ss[k][i];
    }
  }
  std::vector<double> l(n * n, 0.0);
  // Cholesky factor B = L·Lᵀ, with L stored row-major in its lower triangle.
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k <= j; ++k) {
      double s = b[j * n + k];
      for (int p = 0; p < k; ++p) s -= l[j * n + p] * l[k * n + p];
      l[j * n + k] = j == k ? std::sqrt(s) : s / l[k * n + k];
    }
  }
  // Forward substitution with L, then backward with Lᵀ, gives B⁻¹·rhs.
  auto cholSolve = [&](std::vector<double> rhs) {
    for (int j = 0; j < n; ++j) {
      for (int p = 0; p < j; ++p) rhs[j] -= l[j * n + p] * rhs[p];
      rhs[j] /= l[j * n + j];
    }
    for (int j = n - 1; j >= 0; --j) {
      for (int p = j + 1; p < n; ++p) rhs[j] -= l[p * n + j] * rhs[p];
      rhs[j] /= l[j * n + j];
    }
    return rhs;
  };
  Independent out;
  out.x = cholSolve(c);
  for (int k = 0; k < n; ++k) {
    std::vector<double> e(n, 0.0);
    e[k] = 1.0;
    // Solving for the unit vector e_k gives column k of B⁻¹; its k-th entry is the variance of
    // coefficient k.
    out.sigma.push_back(std::sqrt(cholSolve(e)[k]));
  }
  return out;
}

TEST(FitEngine, NoisySpectrumAgreesWithAnIndependentTwoPassSolution) {
  const std::vector<std::vector<float>> ss{shape(25, 146, 7, 400), shape(60, 176, 9, 120), shape(120, 261, 11, 60)};
  const std::vector<double> truth{3.2, 1.7, 0.9};
  const int lld = 12, uld = 287;
  auto y = combine(ss, truth);
  // A fixed seed makes the noisy fixture the same on every run.
  std::mt19937 rng(20240611u);
  for (float& v : y) {
    // Gaussian noise with the bin's value as variance, at least 1, then rounded and clamped at 0
    // like counts.
    std::normal_distribution<double> noise(0.0, std::sqrt(std::max<double>(v, 1.0)));
    v = static_cast<float>(std::max(0.0, std::round(v + noise(rng))));
  }
  // Bin 3 is below lld = 12, so this huge value must not change the fit.
  y[3] = 1e6f;  // outside the window: must not matter

  TFitEngine e(3, kLen);
  for (std::uint16_t k = 0; k < 3; ++k) ASSERT_TRUE(e.setStandardSpectrum(k, ss[k]));
  e.setAnalysisWindow(lld, uld);
  ASSERT_TRUE(e.solve(y));

  const Independent ref = solveIndependently(ss, y, lld, uld);
  for (int k = 0; k < 3; ++k) {
    // The engine's double result must match the reference to a relative 1e-9; the float accessors
    // to 1e-6.
    EXPECT_NEAR(e.concentrations()[k], ref.x[k], 1e-9 * std::fabs(ref.x[k])) << k;
    EXPECT_NEAR(e.getConcentration(k), ref.x[k], 1e-6 * std::fabs(ref.x[k])) << k;
    EXPECT_NEAR(e.getSConcentration(k), ref.sigma[k], 1e-6 * ref.sigma[k]) << k;
    EXPECT_NEAR(ref.x[k], truth[k], 0.2 * truth[k]) << k;  // the fixture is sensible
  }

  // Fitted spectrum (every bin, unweighted) and the measures over the window.
  const auto f = e.fittedSpectrum();
  double chi2 = 0, delta = 0;
  for (int i = 0; i < kLen; ++i) {
    double fi = 0;
    for (int k = 0; k < 3; ++k) fi += ss[k][i] * ref.x[k];
    EXPECT_NEAR(f[i], fi, 1e-5 * std::fabs(fi)) << i;
    if (i >= lld && i <= uld) {
      delta += (fi - y[i]) * (fi - y[i]);
      // Chi-square divides by |fitted value|, and delta is the unweighted sum of squared
      // residuals, both over the window only.
      chi2 += (fi - y[i]) * (fi - y[i]) / std::fabs(fi);
    }
  }
  EXPECT_NEAR(e.chi2(), chi2, 1e-5 * chi2);
  EXPECT_NEAR(e.delta(), delta, 1e-5 * delta);
  // Degrees of freedom: 287 − 12 + 1 = 276 bins minus 3 nuclides = 273.
  EXPECT_NEAR(e.rmsq(), std::sqrt(chi2 / (uld - lld + 1 - 3)), 1e-5);

  // The same engine fits a second spectrum with the cached check.
  auto y2 = combine(ss, {1.0, 2.0, 3.0});
  // A second spectrum on the same standards and window reuses the cached invertibility check and
  // is still fitted exactly.
  ASSERT_TRUE(e.solve(y2));
  EXPECT_NEAR(e.concentrations()[2], 3.0, 1e-6);
}

// Bit equality of two chi-squares, any NaN equal to any NaN.
bool sameChi2(float a, float b) {
  // Compares bit patterns, so +0 and −0 count as different while any two NaNs count as equal.
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The batched chi-squares are solve()'s, bit for bit, on both vector widths:
// every nuclide count up to the largest batched one (the compiled kernels for
// one to four and the general one), one to three weighting passes, batches
// of one to four, and spectra with zeros, fitted values below 1 (weight 1),
// a bin fitted at 0 (left out of the chi-square), a negative and a NaN bin.
TEST(FitEngine, BatchedChi2IsSolvesBitForBit) {
  const std::vector<std::vector<float>> shapes{shape(25, 146, 7, 400), shape(60, 176, 9, 120),  shape(120, 261, 11, 60),
                                               shape(15, 40, 5, 900),  shape(200, 220, 20, 30), shape(35, 100, 4, 250),
                                               shape(70, 60, 12, 80),  shape(300, 280, 6, 500)};
  std::mt19937 rng(20261215u);
  std::vector<std::vector<float>> spectra;
  for (int v = 0; v < 7; ++v) {
    std::vector<float> y(kLen);
    // Scales 0.002 and 0.05 give means below 1, so many fitted values take weight 1; the other
    // spectra are scaled 3 to 7.
    const double scale = v == 0 ? 0.002 : v == 1 ? 0.05 : 1.0 + v;
    for (int i = 0; i < kLen; ++i) {
      double mean = 0.0;
      // Each spectrum's mean is a mix of all eight shapes, shape k weighted by 1/(1 + k).
      for (std::size_t k = 0; k < shapes.size(); ++k) mean += scale * shapes[k][i] / (1.0 + k);
      std::poisson_distribution<int> counts(mean);
      y[i] = static_cast<float>(counts(rng));
    }
    if (v == 4) y[77] = -3.0f;
    if (v == 5) y[150] = std::nanf("");
    spectra.push_back(y);
  }
  // An all-zero spectrum is added as the last case.
  spectra.push_back(std::vector<float>(kLen, 0.0f));

  // The lane width is global, so it is saved here and restored after both widths are tried.
  const bool wide = TFitEngine::wideLanes();
  for (const bool useWide : {true, false}) {
    TFitEngine::setWideLanes(useWide);
    for (std::uint16_t n = 1; n <= TFitEngine::kBatchNuclides; ++n) {
      for (const std::uint8_t passes : {1, 2, 3}) {
        TFitEngine e(n, kLen);
        e.setWeightingLoopCount(passes);
        for (std::uint16_t k = 0; k < n; ++k) e.setStandardSpectrum(k, shapes[k]);
        // Bin 5 of every standard spectrum is 0, so it is fitted at 0.
        for (std::uint16_t k = 0; k < n; ++k) {
          auto s = shapes[k];
          s[5] = 0.0f;
          e.setStandardSpectrum(k, s);
        }
        e.setAnalysisWindow(3, 290);
        ASSERT_TRUE(e.canBatch());
        // Reference chi-squares, each from a full solve() on the same engine.
        std::vector<float> expected;
        for (const auto& y : spectra) {
          ASSERT_TRUE(e.solve(y));
          expected.push_back(e.chi2());
        }
        const std::vector<double> lastFit = e.concentrations();
        const float lastChi2 = e.chi2();
        // Every contiguous run of spectra, for each batch size from 1 to kBatch.
        for (std::size_t count = 1; count <= TFitEngine::kBatch; ++count) {
          for (std::size_t first = 0; first + count <= spectra.size(); ++first) {
            std::vector<const float*> batch;
            for (std::size_t k = 0; k < count; ++k) batch.push_back(spectra[first + k].data());
            // Entries start at −1, so any entry chi2Batch leaves unwritten fails the comparison.
            std::vector<float> chi2(count, -1.0f);
            e.chi2Batch(batch, chi2);
            for (std::size_t k = 0; k < count; ++k) {
              EXPECT_TRUE(sameChi2(chi2[k], expected[first + k]))
                  << "wide " << useWide << ", " << n << " nuclides, " << int(passes) << " passes, spectrum "
                  << first + k << ": " << chi2[k] << " against " << expected[first + k];
            }
          }
        }
        // The engine's own last fit is untouched.
        EXPECT_EQ(e.concentrations(), lastFit);
        EXPECT_EQ(e.chi2(), lastChi2);
      }
    }
  }
  TFitEngine::setWideLanes(wide);
}

TEST(FitEngine, BatchedChi2TakesOnlyWhatSolveWouldAndRaisesItsErrors) {
  TFitEngine e(2, kLen);
  e.setStandardSpectrum(0, shape(30, 80, 6, 300));
  e.setStandardSpectrum(1, shape(90, 200, 10, 150));
  EXPECT_TRUE(e.canBatch());
  // Values this large give weights so small that the weighted normal matrix
  // has no usable pivot: solve() and the batch fail alike, in any lane.
  const std::vector<float> huge(kLen, 3e38f);
  const std::vector<float> fine = shape(30, 80, 6, 300);
  EXPECT_EQ(errorOf([&] { e.solve(huge); }), "Matrix with standard spectra is singular in TFitEngine.updateSolution.");
  for (const bool useWide : {true, false}) {
    const bool wide = TFitEngine::wideLanes();
    TFitEngine::setWideLanes(useWide);
    std::vector<float> chi2(3);
    // The failing spectrum is in the third lane, so an error in any lane must be raised for the
    // whole batch.
    const std::vector<const float*> batch{fine.data(), fine.data(), huge.data()};
    EXPECT_EQ(errorOf([&] { e.chi2Batch(batch, chi2); }),
              "Matrix with standard spectra is singular in TFitEngine.updateSolution.");
    TFitEngine::setWideLanes(wide);
  }
  // Five spectra are one more than a batch takes, and an empty batch is refused too.
  std::vector<float> chi2(5);
  const std::vector<const float*> tooMany(5, fine.data());
  EXPECT_EQ(errorOf([&] { e.chi2Batch(tooMany, chi2); }), "Invalid batch in TFitEngine.chi2Batch.");
  EXPECT_EQ(errorOf([&] { e.chi2Batch({}, chi2); }), "Invalid batch in TFitEngine.chi2Batch.");

  // Where solve() would answer otherwise than with an error, the batch is not taken.
  e.setRaiseExceptions(false);
  EXPECT_FALSE(e.canBatch());
  e.setRaiseExceptions(true);
  e.setFitMode(TFitMode::fmNNLS);
  EXPECT_FALSE(e.canBatch());
  // An engine with more nuclides than the largest batched count cannot batch.
  EXPECT_FALSE(TFitEngine(TFitEngine::kBatchNuclides + 1, kLen).canBatch());
}

}  // namespace
}  // namespace klio
