#include "spectra/TFitEngine.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/Error.h"

namespace klio {

namespace {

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

template <int kN>
struct Kernels {
  static constexpr auto normal = &accumulateNormal<kN>;
  static constexpr auto rhs = &accumulateRhs<kN>;
  static constexpr auto mul = &multiply<kN>;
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
      if (raiseExceptions_) throw Error("Matrix with standard spectra is singular in TFitEngine.updateSolution.");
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
