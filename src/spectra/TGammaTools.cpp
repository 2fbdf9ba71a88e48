/*
 * Holds a detector calibration and runs the gain stabilization that uses it. The calibration keeps
 * detector data, the energy polynomial stabPar_, an analysis window and four per-nuclide arrays
 * (codes, counts, energy spectra, scaling factors) that setStandardSpectra and readBinaryForm keep
 * at equal lengths. initializeRuntime builds a TFitEngine from the standard spectra and window,
 * and must run again after they change. Stabilization maps an MCA spectrum onto energy bins for a
 * trial gain (mapToEnergy) and fits it; UpdateStabilization searches a coarse and then a fine grid
 * of gains for the smallest chi-square. The stored form is a binary layout followed by a marker
 * and a calibration text, and reading accepts the binary form, the text alone, or a binary part
 * that fails before the text.
 */
#include "spectra/TGammaTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/Codepage.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "spectra/BinaryStream.h"
#include "spectra/CalibrationText.h"
#include "spectra/CommaText.h"

namespace klio {

namespace {

// The ppm factors, the one home of these numbers: Bq per ppm, as decimals;
// either direction is rounded to float once from them.
struct NuclideInfo {
  std::int32_t code;
  const char* name;
  double ppm2bq;       // Bq per ppm
  double ppm2bqOxide;  // the same for the oxide
};

// findNuclide searches these codes linearly; the names feed the fit result headers and the two
// factors feed ppm2bqFactor and bq2ppmFactor, where 1.0 leaves a value unchanged.
constexpr NuclideInfo kNuclides[] = {
    {19040, "40-K", 316.0, 262.0}, {27060, "60-Co", 1.0, 1.0},        {55137, "137-Cs", 1.0, 1.0},
    {88222, "222-Rn", 1.0, 1.0},   {90232, "232-Th", 4.1, 3.55},      {92238, "238-U", 12.3, 10.4},
    {99001, "Cosmics", 1.0, 1.0},  {99002, "CosmicsOuter", 1.0, 1.0}, {99003, "222-Rn609", 1.0, 1.0},
};

// Returns null for an unknown code; callers then use a placeholder name or a factor of 1.
const NuclideInfo* findNuclide(std::int32_t code) {
  for (const NuclideInfo& n : kNuclides) {
    if (n.code == code) return &n;
  }
  return nullptr;
}

// An 8-bit string of the binary form: Integer byte count, then the bytes;
// nothing more for a count of 0 or below.
std::string readAnsiString(BinaryStream& stream, std::string_view what) {
  const std::int32_t n = stream.readInteger(what);
  // A length of 0 or below reads no bytes, so the stream is left just past the length.
  if (n <= 0) return {};
  const std::size_t count = stream.checkedCount(n, 1, what);
  std::string bytes(count, '\0');
  stream.readBytes(bytes.data(), count, what);
  // The stored bytes are Windows-1252 and become UTF-8 in memory; writeAnsiString converts back.
  return cp1252ToUtf8(bytes);
}

void writeAnsiString(BinaryStream& stream, std::string_view utf8) { stream.writeByteString(utf8ToCp1252(utf8)); }

}  // namespace

TGammaTools::TGammaTools() = default;
TGammaTools::~TGammaTools() = default;

// Every per-nuclide accessor is bounded by nuclideCodes_, which relies on the other arrays having
// the same length.
std::size_t TGammaTools::checkIndex(std::uint16_t index, const char* operation) const {
  if (index >= nuclideCodes_.size()) {
    throw Error(std::string("Index out of bounds in TGammaTools.") + operation + ".");
  }
  return index;
}

// --- identity and calibration

float TGammaTools::getStabPar(std::uint16_t index) const {
  // mapToEnergy reads only elements 0 and 2 and takes the linear term from the spectrum's gain
  // instead.
  if (index > 2) throw Error("Index out of bounds in TGammaTools.getStabPar.");
  return stabPar_[index];
}

void TGammaTools::setStabPar(std::uint16_t index, float value) {
  if (index > 2) throw Error("Index out of bounds in TGammaTools.setStabPar.");
  stabPar_[index] = value;
}

void TGammaTools::setAnalysisWindow(TAnalysisWindow window) {
  analysisWindow_ = window;
  // The engine is updated only if it exists; otherwise initializeRuntime takes the window when it
  // builds one.
  if (fitEngine_) {
    fitEngine_->setAnalysisWindow(static_cast<std::uint16_t>(window.LLD), static_cast<std::uint16_t>(window.ULD));
  }
}

std::string TGammaTools::detectorTypeName() const {
  switch (detectorType_) {
    case 0:
      return "NaI";
    case 1:
      return "CsI";
    case 2:
      return "BGO";
    default:
      return "Unknown";
  }
}

// --- nuclides

void TGammaTools::setStandardSpectra(TIntArray codes, TSingleArray counts, std::vector<TEnergySpectrum> spectra,
                                     TSingleArray scalingFactors) {
  // All four arrays must match the code count, because the accessors bound each of them by
  // nuclideCodes_.size().
  if (counts.size() != codes.size() || spectra.size() != codes.size() || scalingFactors.size() != codes.size()) {
    throw Error("Standard spectra of unequal lengths in TGammaTools.setStandardSpectra.");
  }
  if (codes.size() > kMaxNuclides) throw Error("Too many standard spectra in TGammaTools.setStandardSpectra.");
  // The engine is not rebuilt here: fit and UpdateStabilization keep the old standard spectra
  // until initializeRuntime runs.
  nuclideCodes_ = std::move(codes);
  nuclideCts_ = std::move(counts);
  nuclideSpectra_ = std::move(spectra);
  scalingFactors_ = std::move(scalingFactors);
}

std::string TGammaTools::getNuclideName(std::uint16_t index) const {
  // The names are bounded by their own array, which comes from a comma text and can differ in
  // length from the codes.
  if (index >= nuclideNames_.size()) throw Error("Index out of bounds in TGammaTools.getNuclideName.");
  return nuclideNames_[index];
}

void TGammaTools::setNuclideName(std::uint16_t index, std::string name) {
  if (index >= nuclideNames_.size()) throw Error("Index out of bounds in TGammaTools.setNuclideName.");
  nuclideNames_[index] = std::move(name);
}

std::int32_t TGammaTools::getNuclideCode(std::uint16_t index) const {
  return nuclideCodes_[checkIndex(index, "getNuclideCode")];
}

void TGammaTools::setNuclideCode(std::uint16_t index, std::int32_t code) {
  nuclideCodes_[checkIndex(index, "setNuclideCode")] = code;
}

const TEnergySpectrum& TGammaTools::getNuclideSpectrum(std::uint16_t index) const {
  return nuclideSpectra_[checkIndex(index, "getNuclideSpectrum")];
}

const TEnergySpectrum& TGammaTools::getSS(std::uint16_t index) const {
  return nuclideSpectra_[checkIndex(index, "getSS")];
}

void TGammaTools::SetSS(std::uint16_t index, const TEnergySpectrum& spectrum) {
  // As with setStandardSpectra, the new spectrum reaches the fit engine only through
  // initializeRuntime.
  nuclideSpectra_[checkIndex(index, "SetSS")] = spectrum;
}

float TGammaTools::getScalingFactor(std::uint16_t index) const {
  return scalingFactors_[checkIndex(index, "getScalingFactor")];
}

void TGammaTools::setScalingFactor(std::uint16_t index, float factor) {
  scalingFactors_[checkIndex(index, "setScalingFactor")] = factor;
}

int TGammaTools::nuclideCode2index(std::int32_t nCode) const {
  // Searching from the end gives the last index of a code stored twice, and -1 when the code is
  // absent.
  for (int i = static_cast<int>(nuclideCodes_.size()) - 1; i >= 0; --i) {
    if (nuclideCodes_[static_cast<std::size_t>(i)] == nCode) return i;
  }
  return -1;
}

float TGammaTools::getNuclideCounts(int index, int LLD, int ULD) const {
  if (index < 0 || index >= getNoOfSS()) throw Error("Index out of bounds in TGammaTools.getNuclideCounts.");
  // -1 for either bound means that bound of the calibration's analysis window.
  if (LLD == -1) LLD = analysisWindow_.LLD;
  if (ULD == -1) ULD = analysisWindow_.ULD;
  LLD = std::max(LLD, 0);
  ULD = std::min(ULD, kEnergyBins - 1);
  if (ULD < LLD) return 0.0f;
  const TEnergySpectrum& s = nuclideSpectra_[static_cast<std::size_t>(index)];
  // The counts are scaled back by the nuclide's factor: 10 bins of 2.0 each with factor 4 give
  // 5.0.
  const double factor = scalingFactors_[static_cast<std::size_t>(index)];
  float sum = 0.0f;
  // Each term is divided in double, and the running sum is rounded to float at every step.
  for (int i = LLD; i <= ULD; ++i) sum = static_cast<float>(sum + s[static_cast<std::size_t>(i)] / factor);
  return sum;
}

float TGammaTools::getResolutionAsPercent(float gammaEnergy) const {
  // readBinaryForm sets all three terms to -1 for forms without resolution data; the result is
  // then -1.
  if (resolution_[1] == -1.0f) return -1.0f;
  const double e = gammaEnergy;
  // With terms 0, 1, 0 and an energy of 100: sqrt(100) = 10, and 10 · 153.29 / 100 = 15.329.
  return static_cast<float>((resolution_[0] + resolution_[1] * std::sqrt(e + resolution_[2] * e * e)) * 153.29 / e);
}

std::vector<std::string> TGammaTools::getFitresultHeaders() const {
  std::vector<std::string> headers;
  headers.reserve(2 * nuclideCodes_.size() + 4);
  // The order matches a row of fit results: codes 19040 and 92238 give 40-K, 238-U, S 40-K, S
  // 238-U, Countrate, S Cts, Chi2, Stab.
  for (const std::int32_t code : nuclideCodes_) headers.push_back(nuclideCodeName(code));
  for (const std::int32_t code : nuclideCodes_) headers.push_back("S " + nuclideCodeName(code));
  for (const char* h : {"Countrate", "S Cts", "Chi2", "Stab"}) headers.emplace_back(h);
  return headers;
}

std::string TGammaTools::nuclideCodeName(std::int32_t code) {
  const NuclideInfo* n = findNuclide(code);
  return n ? n->name : "unknown code";
}

float TGammaTools::ppm2bqFactor(std::int32_t code, bool asOxide) {
  const NuclideInfo* n = findNuclide(code);
  if (!n) return 1.0f;
  return static_cast<float>(asOxide ? n->ppm2bqOxide : n->ppm2bq);
}

float TGammaTools::bq2ppmFactor(std::int32_t code, bool asOxide) {
  // The reciprocal of the decimal ppm->Bq factor (1/316, 1/4.1, ...).
  const NuclideInfo* n = findNuclide(code);
  if (!n) return 1.0f;
  return static_cast<float>(1.0 / (asOxide ? n->ppm2bqOxide : n->ppm2bq));
}

// --- copying and the fit engine

void TGammaTools::copyFrom(const TGammaTools& source) {
  // Copying onto itself only rebuilds the fit engine.
  if (&source == this) {
    initializeRuntime();
    return;
  }
  // Unlike assignTextFields, this leaves ocfGUID_ and toolDiameter_ as they are.
  detectorID_ = source.detectorID_;
  calibrationData_ = source.calibrationData_;
  mcaChannels_ = source.mcaChannels_;
  stabPar_ = source.stabPar_;
  analysisWindow_ = source.analysisWindow_;
  nuclideNames_ = source.nuclideNames_;
  resolution_ = source.resolution_;
  detectorType_ = source.detectorType_;
  typicalCountRate_ = source.typicalCountRate_;
  stabInterval_ = source.stabInterval_;
  nuclideCodes_ = source.nuclideCodes_;
  nuclideCts_ = source.nuclideCts_;
  nuclideSpectra_ = source.nuclideSpectra_;
  scalingFactors_ = source.scalingFactors_;
  initializeRuntime();
}

// Copies the fields a calibration text carries; the callers then run initializeRuntime, as
// serializeFromStream and LoadFromString do.
void TGammaTools::assignTextFields(const TGammaTools& from) {
  detectorID_ = from.detectorID_;
  ocfGUID_ = from.ocfGUID_;
  calibrationData_ = from.calibrationData_;
  mcaChannels_ = from.mcaChannels_;
  stabPar_ = from.stabPar_;
  analysisWindow_ = from.analysisWindow_;
  nuclideNames_ = from.nuclideNames_;
  nuclideCodes_ = from.nuclideCodes_;
  nuclideCts_ = from.nuclideCts_;
  nuclideSpectra_ = from.nuclideSpectra_;
  scalingFactors_ = from.scalingFactors_;
  resolution_ = from.resolution_;
  detectorType_ = from.detectorType_;
  stabInterval_ = from.stabInterval_;
  toolDiameter_ = from.toolDiameter_;
  typicalCountRate_ = from.typicalCountRate_;
}

void TGammaTools::initializeRuntime() {
  // The new engine is set up completely before it replaces the old one, so an exception while
  // building it leaves the previous engine in place.
  const auto n = static_cast<std::uint16_t>(nuclideSpectra_.size());
  auto engine = std::make_unique<TFitEngine>(n, static_cast<std::uint16_t>(kEnergyBins));
  engine->setAnalysisWindow(static_cast<std::uint16_t>(analysisWindow_.LLD),
                            static_cast<std::uint16_t>(analysisWindow_.ULD));
  for (std::uint16_t i = 0; i < n; ++i) engine->setStandardSpectrum(i, nuclideSpectra_[i]);
  fitEngine_ = std::move(engine);
}

void TGammaTools::fit(const TEnergySpectrum& energySpectrum, float liveTime, TFitMode fitMode,
                      TFitresults& fitResults) {
  if (!fitEngine_) throw Error("No fit engine in TGammaTools.fit.");
  TFitEngine& engine = *fitEngine_;
  engine.solve(energySpectrum, fitMode);  // a failed fit leaves the previous measures

  fitResults.Energyspectrum = energySpectrum;
  fitResults.A1 = getA1();
  fitResults.Livetime = liveTime;
  fitResults.Chi2 = engine.chi2();
  fitResults.Delta = engine.delta();
  // rmsq is scaled by bin 1 of the energy spectrum, the chi scaler that mapToEnergy stores there.
  fitResults.rmsq = engine.rmsq() * energySpectrum[1];
  // Only as many concentrations as both the codes and the engine have are written; result vectors
  // too short for them grow, never shrink, and NoSS follows.
  const std::size_t n = std::min<std::size_t>(nuclideCodes_.size(), engine.nuclideCount());
  if (fitResults.Conc.size() < n || fitResults.sConc.size() < n) {
    fitResults.Conc.resize(std::max(fitResults.Conc.size(), n), 0.0f);
    fitResults.sConc.resize(std::max(fitResults.sConc.size(), n), 0.0f);
    fitResults.NoSS = static_cast<std::uint16_t>(std::max<std::size_t>(fitResults.NoSS, n));
  }
  const double lt = liveTime;
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::uint16_t>(k);
    const double scale = scalingFactors_[k];
    // The concentrations become rates, scaled by the nuclide's factor and divided by live time:
    // 600 from the engine, factor 1, over 300 s gives 2.
    fitResults.Conc[k] = static_cast<float>(engine.getConcentration(i) * scale / lt);
    fitResults.sConc[k] = static_cast<float>(engine.getSConcentration(i) * scale / lt);
  }
}

// --- stabilization

namespace {

// Rounds to Single: every energy and bin of the walk is a 4-byte float.
inline float single(double v) { return static_cast<float>(v); }

constexpr float kDefaultStabMin = 0.3f;
constexpr float kDefaultStabMax = 3.0f;
// The half width of the local search around the current gain, used when fullUpdate is false.
constexpr float kLocalSearchHalfWidth = 0.1f;
// A starting best value that any finite chi-square below it replaces.
constexpr float kInitialBest = 1e38f;

// Whether a trial's chi-square takes the best's place: strictly smaller (the
// first trial wins ties), or a NaN on either side.
inline bool beatsBest(float chi2, float best) { return !(chi2 >= best); }
constexpr int kLastBin = kEnergyBins - 1;

// The trial gain after a1 in a pass of the search, rounded to Single as the
// spectrum keeps its gain.
inline float nextTrialGain(float a1, float step) { return single(static_cast<double>(a1) + step); }

// Number of trials lower, lower + step, ... up to upper; -1 when the range or
// step is not finite or the step is not above 0.
double trialCount(float lower, float upper, float step) {
  if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(step) || !(step > 0.0f)) return -1.0;
  // Example: 0.3 to 3.0 in steps of 0.01, as floats, gives floor(270.000005) + 1 = 271 trials.
  return std::floor((static_cast<double>(upper) - lower) / step) + 1.0;
}

// A Single as its shortest decimal text (7 significant digits at most).
std::string singleText(float v) {
  char buffer[32];
  // %.7g keeps 7 significant digits, so 0.3f prints as 0.3 instead of its full binary expansion.
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(v));
  return formatGeneralRecord(std::strtod(buffer, nullptr));
}

[[noreturn]] void throwSearchRange(float lower, float upper, float step) {
  throw Error("Invalid stabilization search range " + singleText(lower) + " to " + singleText(upper) + " in steps of " +
              singleText(step) + " in TGammaTools.UpdateStabilization.");
}

}  // namespace

void TGammaTools::mapToEnergy(std::span<const float> h, float a1, float livetime, float chiScaler,
                              TEnergySpectrum& bins) const {
  // Every bin is cleared first, so bins the walk never reaches stay 0; bins 0 and 1 are
  // overwritten at the end.
  bins.fill(0.0f);
  const double a0 = stabPar_[0];
  const double a2 = stabPar_[2];
  const double A1 = a1;
  // Channel edge x lies at energy a0 + a1·x + a2·x², so channel i spans energy(i)..energy(i+1),
  // while energy bin j spans j..j+1.
  auto energy = [&](double x) { return single(a0 + A1 * x + a2 * x * x); };
  // The walk reads no channel beyond the spectrum's own end.
  const std::int64_t n = std::min<std::int64_t>(mcaChannels_, static_cast<std::int64_t>(h.size()));
  if (n >= 1) {
    std::int64_t i = 0;  // MCA channel
    int j = 0;           // energy bin
    float lowE = single(a0);
    float highE = energy(1.0);
    // The first channel's width, energy(1) - energy(0), comes out as a1 + a2 and is computed
    // directly.
    float width = single(A1 + a2);
    float binHi = 1.0f;
    // A one-channel spectrum skips the walk: bins 0 to the one before last get 0 and the last bin
    // gets that channel whole.
    bool channelsRanOut = n - 1 <= 0;
    // The bin being filled is kept in `acc` and stored when the walk leaves it.
    float acc = 0.0f;
    while (!channelsRanOut) {
      const double hi = h[static_cast<std::size_t>(i)];
      if (!(binHi <= highE)) {  // channel i ends inside bin j (a NaN comes here too)
        // The rest of the channel, from lowE to its top, goes into the current bin: a channel
        // spanning 10.4..10.8 with 100 counts adds all 100 to bin 10.
        acc = single(acc + (static_cast<double>(highE) - lowE) * hi / width);
        ++i;
        // The walk stops before the last channel, n - 1, which is never split but handled after
        // the loop.
        if (i >= n - 1) {
          channelsRanOut = true;
          break;
        }
        lowE = highE;
        highE = energy(static_cast<double>(i + 1));
        width = single(static_cast<double>(highE) - lowE);
      } else {  // bin j ends inside channel i
        // The part of the channel below binHi closes the bin: a channel spanning 10.8..11.2 with
        // 100 counts gives (11 - 10.8) · 100 / 0.4 = 50 to bin 10, and the walk goes on in that
        // channel from 11.
        bins[j] = single(acc + (static_cast<double>(binHi) - lowE) * hi / width);
        acc = 0.0f;
        ++j;
        // The walk never closes the last bin; it is filled after the loop.
        if (j >= kLastBin) break;
        lowE = binHi;
        binHi = static_cast<float>(j + 1);
      }
    }
    bins[j] = acc;
    if (channelsRanOut) {
      // The bins from the last one reached up to 298 repeat the bin before it
      // (none before bin 0: 0); bin 299 takes the rest, the last channel whole.
      const float p = j > 0 ? bins[j - 1] : 0.0f;
      float r = single(static_cast<double>(h[n - 1]) + bins[j] - p);
      bins[j] = p;
      while (j < kLastBin) {
        ++j;
        bins[j] = p;
        r = single(static_cast<double>(r) - p);
      }
      bins[kLastBin] = r;
    } else {
      // The part of channel i above energy 299, then every later channel.
      float rest = single((static_cast<double>(highE) - binHi) * h[i] / width);
      for (std::int64_t k = i + 1; k < n; ++k) rest = single(static_cast<double>(rest) + h[k]);
      bins[kLastBin] = rest;
    }
  }
  // Bins 0 and 1 carry the live time and the chi scaler for the fit, replacing whatever the walk
  // put there.
  bins[0] = livetime;
  // The chi scaler is rescaled by 300 / channel count: 1.0 with 1024 channels stores about 0.293.
  bins[1] = single(static_cast<double>(chiScaler) * 300.0 / mcaChannels_);
}

TEnergySpectrum TGammaTools::Stabilize(const TGammaSpectrum& spectrum, float chiScaler) const {
  TEnergySpectrum out;
  mapToEnergy(spectrum.MCASpectrum(), spectrum.A1(), spectrum.livetime(), chiScaler, out);
  return out;
}

TEnergySpectrum TGammaTools::Stabilize(const TMCASpectrum& spectrum, float a1, float chiScaler) const {
  // A temporary spectrum of C channels with live time 1: only the first C
  // values count, and a shorter array covers its own length.
  const std::size_t c = static_cast<std::size_t>(std::max(mcaChannels_, 0));
  TEnergySpectrum out;
  mapToEnergy(std::span<const float>(spectrum.data(), std::min(c, spectrum.size())), a1, 1.0f, chiScaler, out);
  return out;
}

TEnergySpectrum TGammaTools::StabilizeAndSubtractBG(const TGammaSpectrum& spectrum,
                                                    const TEnergySpectrum& BGspectrum) const {
  // The background rate times this live time is taken from every bin, bins 0 and 1 included.
  TEnergySpectrum out = Stabilize(spectrum, 1.0f);
  const double lt = spectrum.livetime();
  for (int i = 0; i < kEnergyBins; ++i) out[i] = single(out[i] - lt * BGspectrum[i]);
  return out;
}

void TGammaTools::fitMapped(TGammaSpectrum& spectrum, TEnergySpectrum& energy, TFitresults& results) {
  // Fits always use chi-squared mode and the spectrum's live time; the listener, if set, sees each
  // energy spectrum, gain and result.
  fit(energy, spectrum.livetime(), TFitMode::fmChiSquared, results);
  if (notifyStabUpdate_) notifyStabUpdate_(energy, spectrum.A1(), results);
}

bool TGammaTools::holdsCounts(const TEnergySpectrum& energy, const std::vector<std::uint16_t>& countBins) {
  // Only the listed bins are looked at; an empty list gives false, so no trial is fitted.
  return std::any_of(countBins.begin(), countBins.end(), [&](std::uint16_t i) { return energy[i] != 0.0f; });
}

bool TGammaTools::searchPass(TGammaSpectrum& spectrum, float lower, float upper, float step, float& bestA1,
                             const std::vector<std::uint16_t>& countBins, TEnergySpectrum& energy, TFitresults& results,
                             SearchScratch& scratch) {
  const double trials = trialCount(lower, upper, step);
  // The range is checked before any trial runs, so an invalid or too long search throws with
  // nothing changed.
  if (trials < 0.0 || trials > kMaxStabilizationTrials) throwSearchRange(lower, upper, step);
  // Without a listener for every fit, the trials' fits run side by side.
  if (!notifyStabUpdate_ && fitEngine_->canBatch() &&
      batchedSearchPass(spectrum, lower, upper, step, bestA1, countBins, scratch)) {
    // The batched pass signals success through scratch.fitted; an empty list means no trial held
    // counts. A false return falls through to the sequential loop.
    return !scratch.fitted.empty();
  }
  float best = kInitialBest;
  bool fitted = false;
  float a1 = lower;
  // The count also stops a gain that no longer grows when the step is lost
  // in the rounding of a large gain.
  for (int trial = 0; !(a1 > upper); ++trial) {
    if (trial >= kMaxStabilizationTrials) throwSearchRange(lower, upper, step);
    // The trial gain goes into the spectrum so the listener sees it through spectrum.A1();
    // UpdateStabilization sets the final gain afterwards.
    spectrum.setA1(a1);
    // A trial whose energy spectrum holds no counts where the fit looks is
    // no fit: its chi-square of 0 would beat every real one.
    mapToEnergy(spectrum.MCASpectrum(), a1, spectrum.livetime(), 1.0f, energy);
    if (holdsCounts(energy, countBins)) {
      fitMapped(spectrum, energy, results);
      fitted = true;
      // Gains rise from trial to trial, so with equal chi-squares the lowest gain is kept.
      if (beatsBest(results.Chi2, best)) {
        best = results.Chi2;
        bestA1 = a1;
      }
    }
    a1 = nextTrialGain(a1, step);
  }
  return fitted;
}

bool TGammaTools::batchedSearchPass(const TGammaSpectrum& spectrum, float lower, float upper, float step, float& bestA1,
                                    const std::vector<std::uint16_t>& countBins, SearchScratch& scratch) {
  // The trial gains as the sequential pass takes them; a gain that stops
  // growing is left to that pass and its error.
  scratch.gains.clear();
  float a1 = lower;
  while (!(a1 > upper)) {
    if (scratch.gains.size() >= static_cast<std::size_t>(kMaxStabilizationTrials)) return false;
    scratch.gains.push_back(a1);
    a1 = nextTrialGain(a1, step);
  }
  // The scratch buffers keep their capacity from the coarse pass to the fine one.
  scratch.energies.resize(scratch.gains.size());
  scratch.fitted.clear();
  for (std::size_t t = 0; t < scratch.gains.size(); ++t) {
    mapToEnergy(spectrum.MCASpectrum(), scratch.gains[t], spectrum.livetime(), 1.0f, scratch.energies[t]);
    if (holdsCounts(scratch.energies[t], countBins)) scratch.fitted.push_back(t);
  }
  scratch.chi2.resize(scratch.fitted.size());
  // Trials with counts are fitted in groups of at most TFitEngine::kBatch; with a batch of 8, 25
  // trials run as 8, 8, 8 and 1.
  for (std::size_t first = 0; first < scratch.fitted.size(); first += TFitEngine::kBatch) {
    const std::size_t count = std::min(TFitEngine::kBatch, scratch.fitted.size() - first);
    const float* spectra[TFitEngine::kBatch];
    for (std::size_t k = 0; k < count; ++k) spectra[k] = scratch.energies[scratch.fitted[first + k]].data();
    fitEngine_->chi2Batch(std::span<const float* const>(spectra, count),
                          std::span<float>(scratch.chi2).subspan(first, count));
  }
  // The tie rule is the sequential pass's, so both passes pick the same gain for equal
  // chi-squares.
  float best = kInitialBest;
  for (std::size_t k = 0; k < scratch.fitted.size(); ++k) {
    if (beatsBest(scratch.chi2[k], best)) {
      best = scratch.chi2[k];
      bestA1 = scratch.gains[scratch.fitted[k]];
    }
  }
  // No result object is filled: only bestA1 changes, and the spectrum's gain is left alone.
  return true;
}

float TGammaTools::UpdateStabilization(TGammaSpectrum& spectrum, bool fullUpdate, float searchStep) {
  // A zero or negative bound, such as the -1 of old calibrations, makes the interval 0.3..3.0, and
  // that interval is stored.
  if (!(stabInterval_.Min > 0.0f) || !(stabInterval_.Max > 0.0f)) {
    stabInterval_ = TSTabInterval{kDefaultStabMin, kDefaultStabMax};
  }
  if (!fitEngine_) initializeRuntime();
  // Without invertible standard spectra every fit would keep the measures of
  // the last one (zero at first) and any gain would pass as a good one.
  if (!fitEngine_->invertible()) throw Error("Matrix with standard spectra is singular in TFitEngine.updateSolution.");

  // One energy spectrum and one results object serve every trial.
  TEnergySpectrum energy{};
  TFitresults results(static_cast<std::uint16_t>(getNoOfSS()));
  const float start = spectrum.A1();
  float lower = stabInterval_.Min;
  float upper = stabInterval_.Max;
  if (!fullUpdate) {
    // The local search spans ±0.1 around the current gain, clipped to 0.3..3.0: a gain of 0.35
    // searches 0.3 to 0.45.
    lower = single(static_cast<double>(start) - kLocalSearchHalfWidth);
    if (lower < kDefaultStabMin) lower = kDefaultStabMin;
    upper = single(static_cast<double>(start) + kLocalSearchHalfWidth);
    if (upper > kDefaultStabMax) upper = kDefaultStabMax;
  }
  // The bins of the fitted range that hold counts (bins 0 and 1 hold the
  // live time and the chi scaler).
  std::vector<std::uint16_t> countBins;
  // Only bins that the engine analyses and that lie inside both spectrum lengths are checked for
  // counts.
  for (std::uint16_t i = 2; i < kEnergyBins && i < fitEngine_->spectrumLength(); ++i)
    if (fitEngine_->getAnalysisChannels(i)) countBins.push_back(i);

  SearchScratch scratch;
  float bestA1 = start;
  // The coarse pass covers the whole range; bestA1 starts at the current gain, so it stays if no
  // chi-square falls below the initial value.
  if (!searchPass(spectrum, lower, upper, searchStep, bestA1, countBins, energy, results, scratch)) {
    // No trial gain put a count into the fitted range: nothing was fitted.
    spectrum.setA1(start);
    return std::numeric_limits<float>::infinity();
  }
  // The fine pass searches one coarse step either side of the best gain in tenths of a step: best
  // 1.20 with step 0.01 tries 1.19 to 1.21 in steps of 0.001.
  const float fineStep = single(static_cast<double>(searchStep) / 10.0);
  // Its result is not tested: if it fits nothing, bestA1 keeps the coarse value.
  searchPass(spectrum, single(static_cast<double>(bestA1) - searchStep),
             single(static_cast<double>(bestA1) + searchStep), fineStep, bestA1, countBins, energy, results, scratch);
  spectrum.setA1(bestA1);
  // The chosen gain is mapped and fitted once more, so the results and the listener hold its fit
  // and not the last trial's.
  mapToEnergy(spectrum.MCASpectrum(), bestA1, spectrum.livetime(), 1.0f, energy);
  if (!holdsCounts(energy, countBins)) return std::numeric_limits<float>::infinity();
  fitMapped(spectrum, energy, results);
  // The final fit scaled rmsq by bin 1, which is 300 / mcaChannels_ here since the chi scaler is
  // 1.
  return results.rmsq;
}

// --- stored forms

void TGammaTools::serializeToStream(BinaryStream& stream) const {
  // The binary fields come in the order readBinaryForm reads them, then the marker and the
  // calibration text, so a reader can use either form.
  stream.writeInteger(kObjectVersion);
  writeAnsiString(stream, detectorID_);
  writeAnsiString(stream, toCommaText(calibrationData_));
  stream.writeInteger(mcaChannels_);
  stream.writeSingles(stabPar_.data(), 3);
  stream.writeInteger(analysisWindow_.LLD);
  stream.writeInteger(analysisWindow_.ULD);
  stream.writeInt64(0);  // reserved
  stream.writeByte(5);
  writeAnsiString(stream, toCommaText(nuclideNames_));
  const std::size_t n = nuclideCodes_.size();
  stream.writeInteger(static_cast<std::int32_t>(n));
  for (std::size_t k = 0; k < n; ++k) stream.writeInteger(nuclideCodes_[k]);
  // Arrays shorter than the codes are padded with 0 or a zero spectrum, so every stored array has
  // n entries.
  for (std::size_t k = 0; k < n; ++k) stream.writeSingle(k < nuclideCts_.size() ? nuclideCts_[k] : 0.0f);
  for (std::size_t k = 0; k < n; ++k) {
    static const TEnergySpectrum kZero{};
    const TEnergySpectrum& s = k < nuclideSpectra_.size() ? nuclideSpectra_[k] : kZero;
    stream.writeSingles(s.data(), s.size());
  }
  for (std::size_t k = 0; k < n; ++k) stream.writeSingle(k < scalingFactors_.size() ? scalingFactors_[k] : 0.0f);
  stream.writeSingles(resolution_.data(), 3);
  stream.writeInteger(detectorType_);
  stream.writeSingle(typicalCountRate_);
  stream.writeSingle(stabInterval_.Min);
  stream.writeSingle(stabInterval_.Max);
  stream.writeInteger(0);  // reserved
  stream.writeBytes(kJsonMarker.data(), kJsonMarker.size());
  const std::string text = writeCalibrationText(*this, true);
  stream.writeBytes(text.data(), text.size());
}

std::int64_t TGammaTools::find_JSON_STARTS_HERE(const BinaryStream& stream) {
  // The search starts at the current position, so after a binary read only the bytes behind it are
  // scanned.
  const std::size_t start = stream.position();
  const std::size_t size = stream.size();
  const std::size_t m = kJsonMarker.size();
  // Start positions below size - 16: at least one byte follows the marker.
  if (size <= m || start >= size - m) return -1;
  const std::string_view hay(reinterpret_cast<const char*>(stream.data()) + start, size - 1 - start);
  const std::size_t at = hay.find(kJsonMarker);
  if (at == std::string_view::npos) return -1;
  // The result is the position just past the marker, where the text begins.
  return static_cast<std::int64_t>(start + at + m);
}

void TGammaTools::serializeFromStream(BinaryStream& stream) {
  const std::size_t start = stream.position();
  std::int64_t after = -1;
  if (stream.bytesLeft() > kJsonMarker.size() &&
      std::memcmp(stream.data() + start, kJsonMarker.data(), kJsonMarker.size()) == 0) {
    after = static_cast<std::int64_t>(start + kJsonMarker.size());  // a text without binary form
  } else {
    try {
      readBinaryForm(stream);
    } catch (const Error&) {
      // After a failed binary read the stream is rewound; the error stands only if no marker
      // follows, otherwise the text replaces whatever the binary read had set.
      stream.seek(start);
      if (find_JSON_STARTS_HERE(stream) < 0) throw;
    }
    after = find_JSON_STARTS_HERE(stream);
    // A binary form without a marker is complete as read.
    if (after < 0) return;
  }
  jsonStartsHere_ = true;
  // The text form replaces the binary version number with the text version.
  objVersion_ = kJsonObjectVersion;
  const auto begin = static_cast<std::size_t>(after);
  const std::string_view text(reinterpret_cast<const char*>(stream.data()) + begin, stream.size() - begin);
  std::unique_ptr<TGammaTools> read = readCalibrationText(text);
  if (!read) throw Error("Invalid calibration text in TGammaTools.serializeFromStream.");
  // The text runs to the end of the stream, so the position moves to the end once it has been
  // parsed.
  stream.seek(stream.size());
  // Fields are copied only after a successful parse, so a bad text leaves the binary values in
  // place.
  assignTextFields(*read);
  initializeRuntime();
}

void TGammaTools::readBinaryForm(BinaryStream& stream) {
  std::int32_t version = 0;
  try {
    version = stream.readInteger("OCF object version");
  } catch (const Error&) {
    throw Error("cannot read OCF objectversion in " + filename_);
  }
  detectorID_ = readAnsiString(stream, "detector ID");
  calibrationData_ = fromCommaText(readAnsiString(stream, "calibration data"));
  mcaChannels_ = stream.readInteger("MCA channels");
  stream.readSingles(stabPar_.data(), 3, "stabilization parameters");
  analysisWindow_.LLD = stream.readInteger("analysis window");
  analysisWindow_.ULD = stream.readInteger("analysis window");
  stream.skip(8, "reserved bytes");
  if (version < 1005) stream.skip(1, "reserved byte");
  nuclideNames_ = fromCommaText(readAnsiString(stream, "nuclide names"));
  // The nuclide arrays are read into locals and stored together, so that a
  // stream ending early never leaves them with unequal lengths.
  const std::size_t n =
      stream.checkedCount(stream.readInteger("standard spectrum count"), 4 + 4 + 4 * kEnergyBins, "standard spectra");
  if (n > kMaxNuclides) throw Error("Too many standard spectra in the calibration: " + std::to_string(n));
  TIntArray codes(n, 0);
  TSingleArray counts(n, 0.0f);
  std::vector<TEnergySpectrum> spectra(n, TEnergySpectrum{});
  // Forms before 1003 store no scaling factors; the default of 1 leaves getNuclideCounts and fit
  // unscaled.
  TSingleArray scaling(n, 1.0f);
  for (std::size_t k = 0; k < n; ++k) codes[k] = stream.readInteger("nuclide codes");
  stream.readSingles(counts.data(), n, "nuclide counts");
  for (std::size_t k = 0; k < n; ++k) stream.readSingles(spectra[k].data(), kEnergyBins, "standard spectra");
  if (version >= 1003) {
    stream.readSingles(scaling.data(), n, "scaling factors");
    stream.readSingles(resolution_.data(), 3, "resolution");
    detectorType_ = stream.readInteger("detector type");
    typicalCountRate_ = stream.readSingle("typical count rate");
    stabInterval_.Min = stream.readSingle("stabilization interval");
    stabInterval_.Max = stream.readSingle("stabilization interval");
  } else {
    // -1 marks these values as absent: getResolutionAsPercent then returns -1 and
    // UpdateStabilization uses its default interval.
    resolution_ = {-1.0f, -1.0f, -1.0f};
    detectorType_ = -1;
    typicalCountRate_ = -1.0f;
    stabInterval_ = {-1.0f, -1.0f};
  }
  nuclideCodes_ = std::move(codes);
  nuclideCts_ = std::move(counts);
  nuclideSpectra_ = std::move(spectra);
  scalingFactors_ = std::move(scaling);
  if (version >= 1004) stream.skip(4, "reserved bytes");
  // Forms before 1005 derive the tool diameter from a table of known
  // detectors that we do not have: unknown detectors get 0.
  toolDiameter_ = version >= 1005 ? stream.readInteger("tool diameter") : 0;
  objVersion_ = version;
  // The engine is rebuilt from the spectra just read; serializeFromStream rebuilds it again if a
  // text follows.
  initializeRuntime();
}

void TGammaTools::LoadFromFile(const std::string& filename) {
  // The name is set before reading, so the version error can name the file and Save writes back to
  // it.
  filename_ = filename;
  BinaryStream stream = BinaryStream::fromFile(filename);
  serializeFromStream(stream);
}

void TGammaTools::LoadFromString(std::string_view ocfString) {
  objVersion_ = kJsonObjectVersion;
  std::unique_ptr<TGammaTools> read = readCalibrationText(utf8ToCp1252(ocfString));
  // On a failed parse only validState_ and objVersion_ change; the calibration and its engine stay
  // as they were.
  if (!read) {
    validState_ = false;
    return;
  }
  assignTextFields(*read);
  validState_ = true;
  initializeRuntime();
}

void TGammaTools::Save() const {
  // Without a file name nothing is written and no error is raised.
  if (filename_.empty()) return;
  BinaryStream stream;
  serializeToStream(stream);
  stream.saveToFile(filename_);
}

void TGammaTools::SaveAs(const std::string& newFileName) {
  filename_ = newFileName;
  Save();
}

}  // namespace klio
