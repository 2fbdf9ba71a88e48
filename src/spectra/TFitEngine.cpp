#include "spectra/TFitEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Error.h"

// The batched fit's helpers pass vectors by value between functions of this
// file only; the ABI note on doing so without AVX concerns calls across
// libraries. (The note comes at the end of the file, so it is off for all of it.)
#pragma GCC diagnostic ignored "-Wpsabi"

namespace klio {

namespace {

// The error of a fit whose weighted normal matrix cannot be inverted.
[[noreturn]] void throwSingular() {
  throw Error("Matrix with standard spectra is singular in TFitEngine.updateSolution.");
}

constexpr double kPivotLimit = 1e-14;

}  // namespace

bool invertGaussJordan(double* a, int n, int* rowSwaps, int* colSwaps) {
  for (int s = 0; s < n; ++s) {
    // Largest magnitude among rows and columns s..n-1; the first one found row
    // by row wins ties. NaN never replaces a candidate.
    int pr = s;
    int pc = s;
    double big = -1.0;
    for (int r = s; r < n; ++r) {
      const double* row = a + r * n;
      for (int c = s; c < n; ++c) {
        const double m = std::fabs(row[c]);
        if (m > big) {
          big = m;
          pr = r;
          pc = c;
        }
      }
    }
    if (!(big >= kPivotLimit)) return false;
    rowSwaps[s] = pr;
    colSwaps[s] = pc;
    if (pr != s) {
      for (int c = 0; c < n; ++c) std::swap(a[s * n + c], a[pr * n + c]);
    }
    if (pc != s) {
      for (int r = 0; r < n; ++r) std::swap(a[r * n + s], a[r * n + pc]);
    }
    double* prow = a + s * n;
    const double pivot = prow[s];
    prow[s] = 1.0;
    for (int c = 0; c < n; ++c) prow[c] /= pivot;
    for (int r = 0; r < n; ++r) {
      if (r == s) continue;
      double* row = a + r * n;
      const double f = row[s];
      if (f == 0.0) continue;
      row[s] = 0.0;
      for (int c = 0; c < n; ++c) row[c] -= f * prow[c];
    }
  }
  // The result is the inverse of the exchanged matrix; undo the exchanges in
  // reverse order: rows by the column exchanges, columns by the row exchanges.
  for (int s = n - 1; s >= 0; --s) {
    const int pc = colSwaps[s];
    if (pc != s) {
      for (int c = 0; c < n; ++c) std::swap(a[s * n + c], a[pc * n + c]);
    }
    const int pr = rowSwaps[s];
    if (pr != s) {
      for (int r = 0; r < n; ++r) std::swap(a[r * n + s], a[r * n + pr]);
    }
  }
  return true;
}

TFitEngine::TFitEngine(std::uint16_t nuclideCount, std::uint16_t spectrumLength)
    : nuclideCount_(nuclideCount),
      spectrumLength_(spectrumLength),
      concentrations_(nuclideCount, 0.0),
      sConcentrations_(nuclideCount, 0.0f),
      analysisChannels_(spectrumLength, 1),
      nuclideWindows_(nuclideCount),
      matE_(std::size_t{spectrumLength} * nuclideCount, 0.0),
      matY_(spectrumLength, 0.0),
      weightsSquared_(spectrumLength, 0.0),
      yWeightedFit_(spectrumLength, 0.0),
      matYFitted_(spectrumLength, 0.0),
      unitInverse_(std::size_t{nuclideCount} * nuclideCount, 0.0),
      coVar_(std::size_t{nuclideCount} * nuclideCount, 0.0),
      rhs_(nuclideCount, 0.0),
      x_(nuclideCount, 0.0),
      pivotRows_(nuclideCount, 0),
      pivotCols_(nuclideCount, 0) {
  windowBins_.reserve(spectrumLength);
}

void TFitEngine::setFitMode(TFitMode mode) {
  if (mode != TFitMode::fmDefault) defaultFitMode_ = mode;
}

std::size_t TFitEngine::checkIndex(std::uint16_t index, std::size_t limit, const char* where) const {
  if (index >= limit) {
    if (raiseExceptions_) throw Error(std::string("Index out of bounds in TFitEngine.") + where + ".");
    return limit;  // caller treats `limit` as "no such element"
  }
  return index;
}

bool TFitEngine::setStandardSpectrum(std::uint16_t index, std::span<const float> spectrum) {
  if (checkIndex(index, nuclideCount_, "setStandardSpectrum") == nuclideCount_) return false;
  if (spectrum.size() != spectrumLength_) {
    if (raiseExceptions_) throw Error("Invalid spectrum length in TFitEngine.setStandardSpectrum.");
    return false;
  }
  const std::size_t n = nuclideCount_;
  for (std::size_t i = 0; i < spectrumLength_; ++i) matE_[i * n + index] = spectrum[i];
  resetCheck();
  return true;
}

std::vector<float> TFitEngine::getStandardSpectrum(std::uint16_t index) const {
  if (checkIndex(index, nuclideCount_, "getStandardSpectrum") == nuclideCount_) return {};
  std::vector<float> out(spectrumLength_);
  const std::size_t n = nuclideCount_;
  for (std::size_t i = 0; i < spectrumLength_; ++i) out[i] = static_cast<float>(matE_[i * n + index]);
  return out;
}

void TFitEngine::setAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD) {
  std::fill(analysisChannels_.begin(), analysisChannels_.end(), std::uint8_t{0});
  addAnalysisWindow(LLD, ULD);
}

void TFitEngine::addAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD) {
  for (std::size_t i = LLD; i <= ULD && i < spectrumLength_; ++i) analysisChannels_[i] = 1;
  resetCheck();
}

void TFitEngine::clearAnalysisWindows() {
  std::fill(analysisChannels_.begin(), analysisChannels_.end(), std::uint8_t{0});
  resetCheck();
}

bool TFitEngine::getAnalysisChannels(std::uint16_t index) const {
  if (checkIndex(index, spectrumLength_, "getAnalysisChannels") == spectrumLength_) return false;
  return analysisChannels_[index] != 0;
}

void TFitEngine::setAnalysisChannels(std::uint16_t index, bool active) {
  if (checkIndex(index, spectrumLength_, "setAnalysisChannels") == spectrumLength_) return;
  analysisChannels_[index] = active ? 1 : 0;
  resetCheck();
}

void TFitEngine::setNuclideWindow(std::uint16_t index, std::uint16_t LLD, std::uint16_t ULD) {
  if (checkIndex(index, nuclideCount_, "setNuclideWindow") == nuclideCount_) return;
  nuclideWindows_[index] = TNuclideWindow{LLD, ULD};
}

TNuclideWindow TFitEngine::getNuclideWindow(std::uint16_t index) const {
  if (checkIndex(index, nuclideCount_, "getNuclideWindow") == nuclideCount_) return {};
  return nuclideWindows_[index];
}

namespace {

// Sums over the window bins of the weighted normal matrix (lower triangle) and
// right-hand side: normal[j][k] += w2*e_j*e_k, rhs[j] += w2*e_j*y. The nuclide
// count is a template argument for the usual small counts so that the sums
// stay in registers; kN = 0 takes the count at run time.
template <int kN>
void accumulateNormal(const double* matE, const std::uint16_t* bins, std::size_t binCount, const double* w2,
                      const double* y, double* normal, double* rhs, std::size_t nRuntime) {
  const std::size_t n = kN > 0 ? static_cast<std::size_t>(kN) : nRuntime;
  if constexpr (kN > 0) {
    double a[kN * kN] = {};
    double b[kN] = {};
    for (std::size_t t = 0; t < binCount; ++t) {
      const std::size_t i = bins[t];
      const double* e = matE + i * kN;
      const double wy = w2[i] * y[i];
      for (int j = 0; j < kN; ++j) {
        const double wej = w2[i] * e[j];
        b[j] += e[j] * wy;
        for (int k = 0; k <= j; ++k) a[j * kN + k] += wej * e[k];
      }
    }
    for (int j = 0; j < kN; ++j) {
      rhs[j] = b[j];
      for (int k = 0; k <= j; ++k) normal[j * kN + k] = a[j * kN + k];
    }
  } else {
    std::fill(normal, normal + n * n, 0.0);
    std::fill(rhs, rhs + n, 0.0);
    for (std::size_t t = 0; t < binCount; ++t) {
      const std::size_t i = bins[t];
      const double* e = matE + i * n;
      const double wy = w2[i] * y[i];
      for (std::size_t j = 0; j < n; ++j) {
        const double wej = w2[i] * e[j];
        rhs[j] += e[j] * wy;
        for (std::size_t k = 0; k <= j; ++k) normal[j * n + k] += wej * e[k];
      }
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < j; ++k) normal[k * n + j] = normal[j * n + k];
  }
}

// rhs[j] = sum over the window bins of e_j*y (unit weights).
template <int kN>
void accumulateRhs(const double* matE, const std::uint16_t* bins, std::size_t binCount, const double* y, double* rhs,
                   std::size_t nRuntime) {
  const std::size_t n = kN > 0 ? static_cast<std::size_t>(kN) : nRuntime;
  if constexpr (kN > 0) {
    double b[kN] = {};
    for (std::size_t t = 0; t < binCount; ++t) {
      const std::size_t i = bins[t];
      const double* e = matE + i * kN;
      for (int j = 0; j < kN; ++j) b[j] += e[j] * y[i];
    }
    for (int j = 0; j < kN; ++j) rhs[j] = b[j];
  } else {
    std::fill(rhs, rhs + n, 0.0);
    for (std::size_t t = 0; t < binCount; ++t) {
      const std::size_t i = bins[t];
      const double* e = matE + i * n;
      for (std::size_t j = 0; j < n; ++j) rhs[j] += e[j] * y[i];
    }
  }
}

// out[i] = e_i . x for the listed bins (all bins when `bins` is null).
template <int kN>
void multiply(const double* matE, const std::uint16_t* bins, std::size_t count, const double* xIn, double* out,
              std::size_t nRuntime) {
  const std::size_t n = kN > 0 ? static_cast<std::size_t>(kN) : nRuntime;
  double xl[kN > 0 ? kN : 1];
  if constexpr (kN > 0) {
    for (int j = 0; j < kN; ++j) xl[j] = xIn[j];
  }
  const double* x = kN > 0 ? xl : xIn;
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t i = bins ? bins[t] : t;
    const double* e = matE + i * n;
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += e[j] * x[j];
    out[i] = s;
  }
}

template <int kN_>
struct Kernels {
  static constexpr int kN = kN_;
  static constexpr auto normal = &accumulateNormal<kN_>;
  static constexpr auto rhs = &accumulateRhs<kN_>;
  static constexpr auto mul = &multiply<kN_>;
};

template <typename F>
decltype(auto) withKernels(std::size_t n, F&& f) {
  switch (n) {
    case 1:
      return f(Kernels<1>{});
    case 2:
      return f(Kernels<2>{});
    case 3:
      return f(Kernels<3>{});
    case 4:
      return f(Kernels<4>{});
    default:
      return f(Kernels<0>{});
  }
}

}  // namespace

bool TFitEngine::checkInvertible() {
  if (checkedForSingularity_) return isInvertable_;
  windowBins_.clear();
  for (std::size_t i = 0; i < spectrumLength_; ++i) {
    if (analysisChannels_[i] != 0) {
      windowBins_.push_back(static_cast<std::uint16_t>(i));
      weightsSquared_[i] = 1.0;
    }
  }
  const std::size_t n = nuclideCount_;
  withKernels(n, [&](auto k) {
    k.normal(matE_.data(), windowBins_.data(), windowBins_.size(), weightsSquared_.data(), matY_.data(),
             unitInverse_.data(), rhs_.data(), n);
  });
  isInvertable_ =
      n > 0 && invertGaussJordan(unitInverse_.data(), static_cast<int>(n), pivotRows_.data(), pivotCols_.data());
  checkedForSingularity_ = true;
  return isInvertable_;
}

bool TFitEngine::updateSolution(bool unitWeights) {
  const std::size_t n = nuclideCount_;
  const std::uint16_t* bins = windowBins_.data();
  const std::size_t binCount = windowBins_.size();
  if (unitWeights) {
    // With weight 1 in the window the normal matrix is the one the
    // invertibility check has already inverted.
    withKernels(n, [&](auto k) { k.rhs(matE_.data(), bins, binCount, matY_.data(), rhs_.data(), n); });
    std::copy(unitInverse_.begin(), unitInverse_.end(), coVar_.begin());
  } else {
    withKernels(n, [&](auto k) {
      k.normal(matE_.data(), bins, binCount, weightsSquared_.data(), matY_.data(), coVar_.data(), rhs_.data(), n);
    });
    if (!invertGaussJordan(coVar_.data(), static_cast<int>(n), pivotRows_.data(), pivotCols_.data())) {
      if (raiseExceptions_) throwSingular();
      return false;
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (std::size_t k = 0; k < n; ++k) s += coVar_[j * n + k] * rhs_[k];
    x_[j] = s;
  }
  return true;
}

bool TFitEngine::solve(std::span<const float> measuredSpectrum, TFitMode fitMode) {
  if (fitMode == TFitMode::fmDefault) fitMode = defaultFitMode_;
  if (!checkInvertible()) return false;
  if (measuredSpectrum.size() != spectrumLength_) {
    if (raiseExceptions_) throw Error("Invalid spectrum length in TFitEngine.solve.");
    return false;
  }
  for (std::size_t i = 0; i < spectrumLength_; ++i) matY_[i] = measuredSpectrum[i];

  switch (fitMode) {
    case TFitMode::fmChiSquared:
      break;
    case TFitMode::fmNNLS:
    case TFitMode::fmWindows:
    case TFitMode::fmRealWindows:
      throw Error("Fit mode not supported in TFitEngine.solve.");
    default:
      throw Error("Illegal fit mode in TFitEngine.solve.");
  }

  const std::size_t n = nuclideCount_;
  const std::uint16_t* bins = windowBins_.data();
  const std::size_t binCount = windowBins_.size();
  // At least one pass, so that the coefficients always belong to this spectrum.
  const int passes = std::max<int>(1, weightingLoopCount_);
  for (int p = 1; p <= passes; ++p) {
    if (!updateSolution(p == 1)) return false;
    if (p == passes) break;
    // The weighted fitted spectrum w*(E x) of this pass gives the next pass's
    // weights: w = 1/sqrt(f) where f >= 1, else 1 (the sums use w squared).
    withKernels(n, [&](auto k) { k.mul(matE_.data(), bins, binCount, x_.data(), yWeightedFit_.data(), n); });
    for (std::size_t t = 0; t < binCount; ++t) {
      const std::size_t i = bins[t];
      const double w = p == 1 ? 1.0 : std::sqrt(weightsSquared_[i]);
      const double f = w * yWeightedFit_[i];
      weightsSquared_[i] = f >= 1.0 ? 1.0 / f : 1.0;
    }
  }

  for (std::size_t k = 0; k < n; ++k) {
    concentrations_[k] = x_[k];
    const double v = coVar_[k * n + k];
    sConcentrations_[k] = (v > 0.0 || std::isnan(v)) ? static_cast<float>(std::sqrt(v)) : 0.0f;
  }
  withKernels(n, [&](auto k) { k.mul(matE_.data(), nullptr, spectrumLength_, x_.data(), matYFitted_.data(), n); });
  computeMeasures();
  return true;
}

void TFitEngine::computeMeasures() {
  float chi = 0.0f;
  float del = 0.0f;
  for (const std::uint16_t i : windowBins_) {
    const double f = matYFitted_[i];
    const double d = f - matY_[i];
    const double d2 = d * d;
    del = static_cast<float>(del + d2);
    const double af = std::fabs(f);
    if (af > kPivotLimit) chi = static_cast<float>(chi + d2 / af);
  }
  chi2_ = chi;
  delta_ = del;
  const long m = static_cast<long>(windowBins_.size()) - static_cast<long>(nuclideCount_);
  rmsq_ = static_cast<float>(std::sqrt(static_cast<double>(chi) / static_cast<double>(m > 0 ? m : 1)));
}

namespace {

// W doubles, one fit per lane. Every operation on lanes is the scalar
// operation lane by lane (IEEE, correctly rounded; neither side is contracted
// into fused multiply-adds, which the ISO C++ mode of the build leaves off),
// so each lane computes exactly what the scalar code computes from the same
// values.
template <int W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double Lanes __attribute__((vector_size(16)));
  typedef long long Mask __attribute__((vector_size(16)));
  typedef float Floats __attribute__((vector_size(8)));
};
template <>
struct LaneTypes<4> {
  typedef double Lanes __attribute__((vector_size(32)));
  typedef long long Mask __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
};
template <int W>
using Lanes = typename LaneTypes<W>::Lanes;
template <int W>
using LaneMask = typename LaneTypes<W>::Mask;
template <int W>
using FloatLanes = typename LaneTypes<W>::Floats;

#define KLIO_LANES_INLINE [[gnu::always_inline]] inline

template <int W>
KLIO_LANES_INLINE Lanes<W> loadLanes(const double* p) {
  Lanes<W> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int W>
KLIO_LANES_INLINE void storeLanes(double* p, const Lanes<W>& v) {
  std::memcpy(p, &v, sizeof v);
}

template <int W>
KLIO_LANES_INLINE Lanes<W> broadcast(double v) {
  return Lanes<W>{} + v;
}

// Rounds each lane to Single and back: a float accumulator kept in doubles.
template <int W>
KLIO_LANES_INLINE Lanes<W> roundToSingle(const Lanes<W>& v) {
  return __builtin_convertvector(__builtin_convertvector(v, FloatLanes<W>), Lanes<W>);
}

// The fits of a batch: per window bin, kBatch measured values and kBatch
// squared weights side by side.
struct BatchFit {
  const double* matE;
  const std::uint16_t* bins;
  std::size_t binCount;
  std::size_t n;
  const double* unitInverse;
  const double* y;
  double* w2;
  int passes;
};

// e_i . x for bin i in every lane, the sum taken as multiply() takes it.
template <int kN, int W>
KLIO_LANES_INLINE Lanes<W> fitted(const double* e, const Lanes<W>* x, std::size_t n) {
  Lanes<W> s = broadcast<W>(0.0);
  for (std::size_t j = 0; j < (kN > 0 ? static_cast<std::size_t>(kN) : n); ++j) s += e[j] * x[j];
  return s;
}

// solve()'s passes and computeMeasures()'s chi-square for the W lanes from
// `first` on; the coefficients of a pass are those of updateSolution(). False
// when a lane's weighted normal matrix is singular.
template <int kN, int W>
KLIO_LANES_INLINE bool batchChi2(const BatchFit& b, std::size_t first, double* chi2) {
  constexpr std::size_t kMax = TFitEngine::kBatchNuclides;
  constexpr std::size_t kStride = TFitEngine::kBatch;
  const std::size_t n = kN > 0 ? static_cast<std::size_t>(kN) : b.n;
  const double* y = b.y + first;
  double* w2s = b.w2 + first;
  Lanes<W> rhs[kMax] = {};
  Lanes<W> x[kMax] = {};
  for (int p = 1; p <= b.passes; ++p) {
    if (p == 1) {
      // Unit weights: the right-hand side, and the inverse the invertibility
      // check made.
      for (std::size_t j = 0; j < n; ++j) rhs[j] = broadcast<W>(0.0);
      for (std::size_t t = 0; t < b.binCount; ++t) {
        const std::size_t i = b.bins[t];
        const double* e = b.matE + i * n;
        const Lanes<W> yi = loadLanes<W>(y + i * kStride);
        for (std::size_t j = 0; j < n; ++j) rhs[j] += e[j] * yi;
      }
      for (std::size_t j = 0; j < n; ++j) {
        Lanes<W> s = broadcast<W>(0.0);
        for (std::size_t k = 0; k < n; ++k) s += b.unitInverse[j * n + k] * rhs[k];
        x[j] = s;
      }
    } else {
      Lanes<W> a[kMax * kMax];
      for (std::size_t j = 0; j < n; ++j) {
        rhs[j] = broadcast<W>(0.0);
        for (std::size_t k = 0; k <= j; ++k) a[j * n + k] = broadcast<W>(0.0);
      }
      for (std::size_t t = 0; t < b.binCount; ++t) {
        const std::size_t i = b.bins[t];
        const double* e = b.matE + i * n;
        const Lanes<W> w2 = loadLanes<W>(w2s + i * kStride);
        const Lanes<W> wy = w2 * loadLanes<W>(y + i * kStride);
        for (std::size_t j = 0; j < n; ++j) {
          const Lanes<W> wej = w2 * e[j];
          rhs[j] += e[j] * wy;
          for (std::size_t k = 0; k <= j; ++k) a[j * n + k] += wej * e[k];
        }
      }
      // Each lane's matrix inverted as updateSolution() inverts it, then
      // multiplied with its right-hand side.
      double xs[kMax][W];
      for (int lane = 0; lane < W; ++lane) {
        double m[kMax * kMax];
        int rows[kMax];
        int cols[kMax];
        for (std::size_t j = 0; j < n; ++j) {
          for (std::size_t k = 0; k < n; ++k) m[j * n + k] = k <= j ? a[j * n + k][lane] : a[k * n + j][lane];
        }
        if (!invertGaussJordan(m, static_cast<int>(n), rows, cols)) return false;
        for (std::size_t j = 0; j < n; ++j) {
          double s = 0.0;
          for (std::size_t k = 0; k < n; ++k) s += m[j * n + k] * rhs[k][lane];
          xs[j][lane] = s;
        }
      }
      for (std::size_t j = 0; j < n; ++j) x[j] = loadLanes<W>(xs[j]);
    }
    if (p == b.passes) break;
    for (std::size_t t = 0; t < b.binCount; ++t) {
      const std::size_t i = b.bins[t];
      double* w2 = w2s + i * kStride;
      Lanes<W> w = broadcast<W>(1.0);
      if (p != 1) {
        double roots[W];
        for (int lane = 0; lane < W; ++lane) roots[lane] = std::sqrt(w2[lane]);
        w = loadLanes<W>(roots);
      }
      const Lanes<W> f = w * fitted<kN, W>(b.matE + i * n, x, n);
      storeLanes<W>(w2, f >= 1.0 ? 1.0 / f : broadcast<W>(1.0));
    }
  }
  Lanes<W> chi = broadcast<W>(0.0);
  for (std::size_t t = 0; t < b.binCount; ++t) {
    const std::size_t i = b.bins[t];
    const Lanes<W> f = fitted<kN, W>(b.matE + i * n, x, n);
    const Lanes<W> d = f - loadLanes<W>(y + i * kStride);
    const Lanes<W> d2 = d * d;
    const Lanes<W> af = f < 0.0 ? -f : f;
    const LaneMask<W> counts = af > kPivotLimit;
    chi = counts ? roundToSingle<W>(chi + d2 / af) : chi;
  }
  storeLanes<W>(chi2 + first, chi);
  return true;
}

// The whole batch: in two halves of two lanes each with the baseline's
// 16-byte vectors, in one pass of four lanes where the processor has AVX
// (its 32-byte vectors; AVX has no fused multiply-add, so nothing changes in
// the results).
template <int kN>
bool batchChi2Baseline(const BatchFit& b, double* chi2) {
  static_assert(TFitEngine::kBatch == 4);
  return batchChi2<kN, 2>(b, 0, chi2) && batchChi2<kN, 2>(b, 2, chi2);
}

#if defined(__x86_64__) || defined(__i386__)
template <int kN>
[[gnu::target("avx")]] bool batchChi2Wide(const BatchFit& b, double* chi2) {
  return batchChi2<kN, 4>(b, 0, chi2);
}

bool processorHasAvx() {
  __builtin_cpu_init();  // the answer may be asked for before the constructors have run
  return __builtin_cpu_supports("avx");
}
#else
// Elsewhere the 16-byte vectors of the baseline only.
template <int kN>
bool batchChi2Wide(const BatchFit& b, double* chi2) {
  return batchChi2Baseline<kN>(b, chi2);
}

bool processorHasAvx() { return false; }
#endif

#undef KLIO_LANES_INLINE

const bool kProcessorHasAvx = processorHasAvx();
std::atomic<bool> useWideLanes{kProcessorHasAvx};

}  // namespace

bool TFitEngine::wideLanes() { return useWideLanes.load(std::memory_order_relaxed); }

void TFitEngine::setWideLanes(bool on) { useWideLanes.store(on && kProcessorHasAvx, std::memory_order_relaxed); }

bool TFitEngine::canBatch() const {
  return defaultFitMode_ == TFitMode::fmChiSquared && raiseExceptions_ && nuclideCount_ <= kBatchNuclides;
}

void TFitEngine::chi2Batch(std::span<const float* const> spectra, std::span<float> chi2) {
  if (!canBatch() || spectra.empty() || spectra.size() > kBatch || chi2.size() < spectra.size()) {
    throw Error("Invalid batch in TFitEngine.chi2Batch.");
  }
  if (!checkInvertible()) throwSingular();
  // The last lanes repeat the last spectrum.
  batchY_.resize(std::size_t{spectrumLength_} * kBatch);
  batchWeights_.resize(std::size_t{spectrumLength_} * kBatch);
  for (const std::uint16_t i : windowBins_) {
    for (std::size_t lane = 0; lane < kBatch; ++lane) {
      batchY_[i * kBatch + lane] = spectra[std::min(lane, spectra.size() - 1)][i];
    }
  }
  const BatchFit batch{
      matE_.data(),        windowBins_.data(), windowBins_.size(),   nuclideCount_,
      unitInverse_.data(), batchY_.data(),     batchWeights_.data(), std::max<int>(1, weightingLoopCount_)};
  const bool wide = wideLanes();
  double lanes[kBatch];
  const bool solved = withKernels(nuclideCount_, [&](auto k) {
    constexpr int kN = decltype(k)::kN;
    return wide ? batchChi2Wide<kN>(batch, lanes) : batchChi2Baseline<kN>(batch, lanes);
  });
  if (!solved) throwSingular();
  for (std::size_t lane = 0; lane < spectra.size(); ++lane) chi2[lane] = static_cast<float>(lanes[lane]);
}

float TFitEngine::getConcentration(std::uint16_t index) const {
  if (checkIndex(index, nuclideCount_, "getConcentration") == nuclideCount_) return 0.0f;
  const double c = concentrations_[index];
  if (std::isnan(c) || std::fabs(c) < 1e-14) return 0.0f;
  return static_cast<float>(c);
}

float TFitEngine::getSConcentration(std::uint16_t index) const {
  if (checkIndex(index, nuclideCount_, "getSConcentration") == nuclideCount_) return 0.0f;
  return sConcentrations_[index];
}

std::vector<float> TFitEngine::fittedSpectrum() const {
  std::vector<float> out(spectrumLength_);
  for (std::size_t i = 0; i < spectrumLength_; ++i) out[i] = static_cast<float>(matYFitted_[i]);
  return out;
}

}  // namespace klio
