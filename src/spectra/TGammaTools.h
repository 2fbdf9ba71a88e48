#pragma once

// The calibration of one gamma-ray detector (its OCF): identity, energy
// calibration of the MCA, analysis window, the standard spectra of the nuclides
// that the analysis fits and the stabilization parameters. The object owns a
// fit engine built from its standard spectra (initializeRuntime).
//
// Stored forms: a binary form for readers of older files, followed by the
// marker "JSON STARTS HERE" and the enciphered calibration text (see
// CalibrationText.h), which current readers use and which runs to the end of
// the stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spectra/EnergySpectrum.h"
#include "spectra/TFitEngine.h"
#include "spectra/TFitresults.h"
#include "spectra/TGammaSpectrum.h"

namespace klio {

class BinaryStream;

using TStabPar = std::array<float, 3>;
struct TAnalysisWindow {
  std::int32_t LLD = 0;
  std::int32_t ULD = 0;
};
struct TSTabInterval {
  float Min = 0.0f;
  float Max = 0.0f;
};
using TIntArray = std::vector<std::int32_t>;
using TSingleArray = std::vector<float>;

// Raised after every stabilization fit: energy spectrum, trial gain, results.
using TStabUpdateEvent = std::function<void(const TEnergySpectrum&, float, const TFitresults&)>;

class TGammaTools {
 public:
  // Object version of the binary form written by serializeToStream.
  static constexpr std::int32_t kObjectVersion = 1004;
  // ObjVersion of an object read from the calibration text.
  static constexpr std::int32_t kJsonObjectVersion = 2019;
  static constexpr std::string_view kJsonMarker = "JSON STARTS HERE";
  // The most standard spectra (nuclides) a calibration may have. The fit
  // engine holds matrices of N x N values; a detector fits a handful of
  // nuclides, so a file asking for more is refused.
  static constexpr std::size_t kMaxNuclides = 256;

  // Empty: no standard spectra, empty lists, valid, not from JSON, all
  // numbers 0, no fit engine.
  TGammaTools();
  virtual ~TGammaTools();
  TGammaTools(const TGammaTools&) = delete;
  TGammaTools& operator=(const TGammaTools&) = delete;

  // Reads the file (its calibration block) with serializeFromStream.
  virtual void LoadFromFile(const std::string& filename);
  // Reads a calibration text, plain or enciphered. ObjVersion becomes 2019;
  // on failure only validState becomes false.
  virtual void LoadFromString(std::string_view ocfString);

  // Copies the calibration (not OcfGUID, ToolDiameter, ObjVersion, Json,
  // validState, the file name or the event), then initializeRuntime.
  void copyFrom(const TGammaTools& source);
  // A new fit engine for the standard spectra and the analysis window.
  void initializeRuntime();

  // --- stored forms
  void serializeToStream(BinaryStream& stream) const;
  // Reads from the stream's position: the calibration text when the marker
  // stands there or right after the binary form (searched from the end of
  // the binary form, so that the marker's text inside a name of the binary
  // part is no marker), else the binary form. A stream whose binary form
  // does not read takes the text after the first marker found.
  void serializeFromStream(BinaryStream& stream);
  // Position just after the marker, searched from the stream's position (a
  // marker must be followed by at least one byte); -1 when there is none.
  static std::int64_t find_JSON_STARTS_HERE(const BinaryStream& stream);
  void Save() const;
  void SaveAs(const std::string& newFileName);

  // --- identity and calibration
  const std::string& filename() const { return filename_; }
  const std::string& detectorID() const { return detectorID_; }
  void setDetectorID(std::string v) { detectorID_ = std::move(v); }
  const std::string& OcfGUID() const { return ocfGUID_; }
  void setOcfGUID(std::string v) { ocfGUID_ = std::move(v); }
  const std::vector<std::string>& Calibrationdata() const { return calibrationData_; }
  void setCalibrationData(std::vector<std::string> lines) { calibrationData_ = std::move(lines); }
  std::int32_t getMCAchannels() const { return mcaChannels_; }
  void setMCAchannels(std::int32_t channels) { mcaChannels_ = channels; }
  std::int32_t mcaChannels() const { return mcaChannels_; }

  const TStabPar& StabPars() const { return stabPar_; }
  float getStabPar(std::uint16_t index) const;
  void setStabPar(std::uint16_t index, float value);
  float getA1() const { return stabPar_[1]; }
  void setA1(float value) { stabPar_[1] = value; }

  const TAnalysisWindow& AnalysisWindow() const { return analysisWindow_; }
  // Stores the window and passes it on to the fit engine when there is one.
  void setAnalysisWindow(TAnalysisWindow window);

  const TStabPar& Resolution() const { return resolution_; }
  void setResolution(const TStabPar& v) { resolution_ = v; }
  std::int32_t DetectorType() const { return detectorType_; }
  void setDetectorType(std::int32_t v) { detectorType_ = v; }
  // "NaI", "CsI", "BGO" or "Unknown".
  std::string detectorTypeName() const;
  float TypicalCountRate() const { return typicalCountRate_; }
  void setTypicalCountRate(float v) { typicalCountRate_ = v; }
  const TSTabInterval& Stabinterval() const { return stabInterval_; }
  void setStabinterval(TSTabInterval v) { stabInterval_ = v; }
  std::int32_t ObjVersion() const { return objVersion_; }
  bool Json() const { return jsonStartsHere_; }
  std::int32_t ToolDiameter() const { return toolDiameter_; }
  void setToolDiameter(std::int32_t v) { toolDiameter_ = v; }
  bool validState() const { return validState_; }
  bool isValid() const { return validState_; }

  // --- nuclides and standard spectra (index checked: "Index out of bounds in
  // TGammaTools.<operation>.")
  int getNoOfSS() const { return static_cast<int>(nuclideCodes_.size()); }
  const std::vector<std::string>& NuclideNames() const { return nuclideNames_; }
  void SetNuclideNames(std::vector<std::string> names) { nuclideNames_ = std::move(names); }
  const TIntArray& NuclideCodes() const { return nuclideCodes_; }
  const TSingleArray& NuclideCts() const { return nuclideCts_; }
  const TSingleArray& Scalingfactors() const { return scalingFactors_; }
  const std::vector<TEnergySpectrum>& NuclideSpectra() const { return nuclideSpectra_; }
  // Replaces all standard spectra with their codes, counts and scaling
  // factors (equal lengths, at most kMaxNuclides, required); the fit engine
  // is not rebuilt.
  void setStandardSpectra(TIntArray codes, TSingleArray counts, std::vector<TEnergySpectrum> spectra,
                          TSingleArray scalingFactors);

  std::string getNuclideName(std::uint16_t index) const;
  void setNuclideName(std::uint16_t index, std::string name);
  std::int32_t getNuclideCode(std::uint16_t index) const;
  void setNuclideCode(std::uint16_t index, std::int32_t code);
  const TEnergySpectrum& getNuclideSpectrum(std::uint16_t index) const;
  const TEnergySpectrum& getSS(std::uint16_t index) const;
  void SetSS(std::uint16_t index, const TEnergySpectrum& spectrum);
  float getScalingFactor(std::uint16_t index) const;
  void setScalingFactor(std::uint16_t index, float factor);

  // Index of the last standard spectrum with this code; -1 when none.
  int nuclideCode2index(std::int32_t nCode) const;
  // Sum of standard spectrum `index` over bins LLD..ULD (clipped to the
  // spectrum), each bin divided by the scaling factor; -1 for a bound means
  // the analysis window's; ULD < LLD gives 0.
  float getNuclideCounts(int index, int LLD, int ULD) const;
  // -1 when c1 = -1; else (c0 + c1*sqrt(E + c2*E^2)) * 153.29 / E.
  float getResolutionAsPercent(float gammaEnergy) const;
  // Nuclide names, "S " + each name, "Countrate", "S Cts", "Chi2", "Stab".
  std::vector<std::string> getFitresultHeaders() const;

  // --- nuclide table
  // Name of a nuclide code ("40-K", ...; "unknown code" for others).
  static std::string nuclideCodeName(std::int32_t code);
  static float bq2ppmFactor(std::int32_t code, bool asOxide);
  static float ppm2bqFactor(std::int32_t code, bool asOxide);

  // --- fit
  TFitEngine* FitEngine() const { return fitEngine_.get(); }
  // Fits the energy spectrum with the fit engine (which must exist) and fills
  // the caller's results; Conc and sConc are resized when too short.
  void fit(const TEnergySpectrum& energySpectrum, float liveTime, TFitMode fitMode, TFitresults& fitResults);
  void ChiSqFit(const TEnergySpectrum& energySpectrum, float liveTime, TFitresults& fitResults) {
    fit(energySpectrum, liveTime, TFitMode::fmChiSquared, fitResults);
  }

  // --- stabilization
  // Largest number of trial gains one pass of a gain search may take.
  static constexpr int kMaxStabilizationTrials = 10000;

  // The energy spectrum of the spectrum at its own gain A1: its channels
  // mapped onto the 300 energy bins through E(x) = a0 + A1·x + a2·x² (a0 and
  // a2 from StabPars). Bins 2..299 hold counts (bin 299 also everything above),
  // bin 0 the live time, bin 1 chiScaler·300/C, C = mcaChannels. At most
  // min(C, channel count) channels are read.
  TEnergySpectrum Stabilize(const TGammaSpectrum& spectrum, float chiScaler) const;
  // The same for bare channel values: mcaChannels channels (fewer when the
  // array is shorter), live time 1 and gain a1.
  TEnergySpectrum Stabilize(const TMCASpectrum& spectrum, float a1, float chiScaler) const;
  // The energy spectrum with chiScaler 1, every bin then reduced by
  // livetime · BGspectrum[bin].
  TEnergySpectrum StabilizeAndSubtractBG(const TGammaSpectrum& spectrum, const TEnergySpectrum& BGspectrum) const;
  // Searches the gain whose energy spectrum fits the standard spectra best
  // (smallest chi-square, the first one on ties): a coarse pass in steps of
  // searchStep over the stabilization interval (fullUpdate) or over A1 ± 0.1
  // within 0.3..3.0, then a fine pass in steps of searchStep/10 around the
  // best. The best gain is left in spectrum.A1; the result is the rmsq of a
  // final fit at that gain. A trial gain whose energy spectrum holds no
  // counts in the fitted range (the analysis window, bins 2 to 299) is no
  // fit and never the best; when no trial of the coarse pass is fitted, A1
  // stays as it was and the result is +infinity, which no quality limit
  // passes. An interval that is not above 0 becomes 0.3..3.0
  // and is kept. Fails (Error) when the search range or step is not finite,
  // when a pass would take more than kMaxStabilizationTrials trials, and when
  // the standard spectra cannot be fitted (singular within the window).
  float UpdateStabilization(TGammaSpectrum& spectrum, bool fullUpdate, float searchStep);

  const TStabUpdateEvent& NotifyStabupdate() const { return notifyStabUpdate_; }
  void setNotifyStabupdate(TStabUpdateEvent event) { notifyStabUpdate_ = std::move(event); }

 private:
  // Every field of the calibration text plus the typical count rate.
  void assignTextFields(const TGammaTools& from);
  void readBinaryForm(BinaryStream& stream);
  std::size_t checkIndex(std::uint16_t index, const char* operation) const;
  // The channel-to-energy walk of Stabilize over h at gain a1.
  void mapToEnergy(std::span<const float> h, float a1, float livetime, float chiScaler, TEnergySpectrum& out) const;
  // What a batched pass keeps of its trials: their gains and energy
  // spectra, the trials fitted and their chi-squares.
  struct SearchScratch {
    std::vector<float> gains;
    std::vector<TEnergySpectrum> energies;
    std::vector<std::size_t> fitted;
    std::vector<float> chi2;
  };
  // One pass of the gain search: trial gains lower, lower + step, ... up to
  // upper; the first gain with the smallest chi-square goes to bestA1
  // (unchanged when no trial is fitted). A trial whose energy spectrum holds
  // no count in countBins is not fitted. Answers whether any trial was; the
  // scratch serves the batched pass.
  bool searchPass(TGammaSpectrum& spectrum, float lower, float upper, float step, float& bestA1,
                  const std::vector<std::uint16_t>& countBins, TEnergySpectrum& energy, TFitresults& results,
                  SearchScratch& scratch);
  // The same pass with the trials' fits side by side (TFitEngine::chi2Batch),
  // for a search without a listener: every trial mapped first, then fitted
  // in batches, then the best taken in trial order. The spectrum's A1 is not
  // touched. False, having done nothing, when the trial gains stop growing
  // before the trial limit (the sequential pass then reports it).
  bool batchedSearchPass(const TGammaSpectrum& spectrum, float lower, float upper, float step, float& bestA1,
                         const std::vector<std::uint16_t>& countBins, SearchScratch& scratch);
  // Whether a bin of countBins is not 0.
  static bool holdsCounts(const TEnergySpectrum& energy, const std::vector<std::uint16_t>& countBins);
  // Fits the energy spectrum mapped at the spectrum's A1 into results;
  // raises the event.
  void fitMapped(TGammaSpectrum& spectrum, TEnergySpectrum& energy, TFitresults& results);

  std::string filename_;
  std::string detectorID_;
  std::string ocfGUID_;
  std::vector<std::string> calibrationData_;
  std::int32_t mcaChannels_ = 0;
  TStabPar stabPar_{};
  TAnalysisWindow analysisWindow_;
  std::vector<std::string> nuclideNames_;
  TIntArray nuclideCodes_;
  TSingleArray nuclideCts_;
  std::vector<TEnergySpectrum> nuclideSpectra_;
  TSingleArray scalingFactors_;
  TStabPar resolution_{};
  std::int32_t detectorType_ = 0;
  float typicalCountRate_ = 0.0f;
  TSTabInterval stabInterval_;
  std::int32_t objVersion_ = 0;
  bool jsonStartsHere_ = false;
  std::int32_t toolDiameter_ = 0;
  bool validState_ = true;
  std::unique_ptr<TFitEngine> fitEngine_;
  TStabUpdateEvent notifyStabUpdate_;
};

}  // namespace klio
