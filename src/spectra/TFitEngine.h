#pragma once

// Weighted least-squares fit of a measured energy spectrum as a linear
// combination of standard spectra (one per nuclide of a detector calibration).
//
// The chi-square mode runs `weightingLoopCount` passes: the first with unit
// weights inside the analysis window, each later one with the weights
// 1/sqrt(f) taken from the previous pass's (weighted) fitted spectrum. Each
// pass solves the normal equations through a Gauss-Jordan inverse with full
// pivoting. The stabilization calls `solve` hundreds of times with unchanged
// standard spectra and window, so the invertibility check (and the unit-weight
// inverse it produces, which is the first pass's covariance) is kept until the
// standard spectra or the window change.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace klio {

enum class TFitMode : std::uint8_t {
  fmDefault = 0,
  fmChiSquared = 1,
  fmNNLS = 2,
  fmWindows = 3,
  fmRealWindows = 4,
};

// Energy window of one nuclide, used by the window modes only.
struct TNuclideWindow {
  std::uint16_t LLD = 0;
  std::uint16_t ULD = 0;
};

class TFitEngine {
 public:
  // All matrices zero, every bin in the analysis window, two weighting passes,
  // chi-square mode, errors raised.
  TFitEngine(std::uint16_t nuclideCount, std::uint16_t spectrumLength);

  std::uint16_t nuclideCount() const { return nuclideCount_; }
  std::uint16_t spectrumLength() const { return spectrumLength_; }

  bool raiseExceptions() const { return raiseExceptions_; }
  void setRaiseExceptions(bool value) { raiseExceptions_ = value; }

  std::uint8_t weightingLoopCount() const { return weightingLoopCount_; }
  void setWeightingLoopCount(std::uint8_t value) { weightingLoopCount_ = value; }

  TFitMode fitMode() const { return defaultFitMode_; }
  // fmDefault is ignored: the default mode must name a real mode.
  void setFitMode(TFitMode mode);

  // Column `index` of the standard-spectrum matrix. False (or an Error when
  // raiseExceptions is set) for a bad index or length.
  bool setStandardSpectrum(std::uint16_t index, std::span<const float> spectrum);
  std::vector<float> getStandardSpectrum(std::uint16_t index) const;

  // Bins LLD..ULD inclusive (clipped to the spectrum) become the window.
  void setAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD);
  void addAnalysisWindow(std::uint16_t LLD, std::uint16_t ULD);
  void clearAnalysisWindows();
  bool getAnalysisChannels(std::uint16_t index) const;
  void setAnalysisChannels(std::uint16_t index, bool active);

  void setNuclideWindow(std::uint16_t index, std::uint16_t LLD, std::uint16_t ULD);
  TNuclideWindow getNuclideWindow(std::uint16_t index) const;

  // Fits the measured spectrum. False when the standard spectra are not
  // linearly independent inside the window (nothing changes then), or, with
  // raiseExceptions off, on a bad spectrum length or a singular weighted matrix.
  bool solve(std::span<const float> measuredSpectrum, TFitMode fitMode = TFitMode::fmDefault);

  // The trials of a gain search are fitted side by side, up to kBatch at once.
  static constexpr std::size_t kBatch = 4;
  // Whether chi2Batch may stand in for solve(): the chi-square mode by
  // default, errors raised, at most kBatchNuclides standard spectra.
  static constexpr std::size_t kBatchNuclides = 8;
  bool canBatch() const;
  // The chi-square measure of the chi-square fit of each of up to kBatch
  // spectra (spectrumLength() values each), bit for bit what solve() would
  // leave in chi2(): the fits run in the lanes of vectors, each lane taking
  // solve()'s operations in solve()'s order. The engine's last fit
  // (coefficients and measures) stays as it was. Requires canBatch(); raises
  // solve()'s errors, including a singular weighted matrix in any lane.
  void chi2Batch(std::span<const float* const> spectra, std::span<float> chi2);
  // Whether chi2Batch fits all kBatch spectra in one pass of 32-byte vectors
  // (the processor has AVX) rather than in two of 16 bytes. Tests and
  // benchmarks turn it off to take the other path; turning it on without AVX
  // does nothing.
  static bool wideLanes();
  static void setWideLanes(bool on);

  // True when the standard spectra are linearly independent inside the
  // window (the check solve makes first; kept until they or the window change).
  bool invertible() { return checkInvertible(); }

  // Coefficient `index` as Single; magnitudes below 1e-14 and NaN give 0.
  float getConcentration(std::uint16_t index) const;
  float getSConcentration(std::uint16_t index) const;
  // The coefficients of the last fit at full precision.
  const std::vector<double>& concentrations() const { return concentrations_; }

  std::vector<float> fittedSpectrum() const;

  // Measures of the last successful fit over the window bins.
  float chi2() const { return chi2_; }
  float rmsq() const { return rmsq_; }
  float delta() const { return delta_; }

 private:
  void resetCheck() { checkedForSingularity_ = false; }
  // Builds the window bin list and tries to invert the unit-weight normal
  // matrix; the result (and the inverse) is kept until something changes.
  bool checkInvertible();
  // One weighted solution: covariance and solution. False when the normal
  // matrix is singular.
  bool updateSolution(bool unitWeights);
  void computeMeasures();
  std::size_t checkIndex(std::uint16_t index, std::size_t limit, const char* where) const;

  bool checkedForSingularity_ = false;
  bool isInvertable_ = false;
  std::uint16_t nuclideCount_;
  std::uint16_t spectrumLength_;
  std::vector<double> concentrations_;  // N
  std::vector<float> sConcentrations_;  // N
  bool raiseExceptions_ = true;
  std::uint8_t weightingLoopCount_ = 2;
  std::vector<std::uint8_t> analysisChannels_;  // L, 1 inside the window
  TFitMode defaultFitMode_ = TFitMode::fmChiSquared;
  std::vector<TNuclideWindow> nuclideWindows_;  // N

  std::vector<double> matE_;               // L x N, row-major: standard spectra by column
  std::vector<double> matY_;               // L
  std::vector<double> weightsSquared_;     // L, squared weights of the current pass (window bins)
  std::vector<double> yWeightedFit_;       // L, scratch for the fitted values of a pass
  std::vector<double> matYFitted_;         // L, unweighted fitted spectrum
  std::vector<std::uint16_t> windowBins_;  // indices of the window bins
  // chi2Batch's lanes, kBatch values per bin: measured values, squared weights.
  std::vector<double> batchY_;
  std::vector<double> batchWeights_;

  // N x N and N work matrices, allocated once.
  std::vector<double> unitInverse_;  // (EwT Ew)^-1 with unit weights
  std::vector<double> coVar_;        // normal matrix, inverted in place
  std::vector<double> rhs_;
  std::vector<double> x_;
  std::vector<int> pivotRows_;
  std::vector<int> pivotCols_;

  float chi2_ = 0.0f;
  float rmsq_ = 0.0f;
  float delta_ = 0.0f;
};

// In-place Gauss-Jordan inverse of the n x n row-major matrix `a` with full
// pivoting; false (the matrix then holds partial results) when a pivot's
// magnitude is below 1e-14 or NaN. `rowSwaps` and `colSwaps` hold n ints.
bool invertGaussJordan(double* a, int n, int* rowSwaps, int* colSwaps);

}  // namespace klio
