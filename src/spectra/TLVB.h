#pragma once

// The binary project container: the in-memory form of an LVB file. It is a
// table (one row per measurement, one column per exported quantity) extended
// by one gamma-ray spectrum per row, the detector calibration, three
// background spectra, an output table for fit results, named extension
// tables, a project log and the units in which concentrations are kept.
//
// Its stream form is the whole LVB file:
//   1  the table's own stream form
//   2  object version (Integer, written as 1242)
//   3  concentrations in ppm (Integer, -1 true / 0 false)
//   4  ppm values as oxides (Integer, -1 / 0)
//   5..7  background, cosmic and carrier background (300 Single each)
//   8  the spectra (TGammaSpectra)
//   9  the output table
//   10 the project log
//   11 extension table names: Integer L (UTF-16 code units of the names, each
//      followed by CR LF), then only the first L bytes of their UTF-16LE form
//   12 one table per extension table
//   13 the calibration (TGammaTools), which runs to the end of the file
// Older versions (down to 1235 and below) are read by their own rules.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "spectra/EnergySpectrum.h"
#include "spectra/TFitresults.h"
#include "spectra/TGammaSpectra.h"
#include "spectra/TGammaTools.h"
#include "spectra/TMPA.h"
#include "spectra/TProjectLog.h"

namespace klio {

class BinaryStream;

// Progress of long operations: percentage 0..100 and a note. The answer is
// whether to go on: false stops the operation where it is.
using TLVB_ProgressNotifier = std::function<bool(int percentage, const std::string& note)>;

// The parts of an LVB file, in the order they are written.
enum class LvbPart : int {
  Table = 1,
  Version = 2,
  ConcInPPM = 3,
  AsOxides = 4,
  BGSpectrum = 5,
  CosmicBG = 6,
  CarrierBG = 7,
  Spectra = 8,
  Output = 9,
  ProjectLog = 10,
  ExtensionNames = 11,
  ExtensionTables = 12,
  Calibration = 13,
};

// "table", "version", ... for messages.
const char* lvbPartName(LvbPart part);

// A failure while reading an LVB file. The message is that of the part's own
// reader, unchanged; part() says which part of the file could not be read.
class LvbReadError : public Error {
 public:
  LvbReadError(const std::string& message, LvbPart part, bool endOfStream)
      : Error(message), part_(part), endOfStream_(endOfStream) {}
  LvbPart part() const { return part_; }
  // True when the file ended inside the part (or a count needed more bytes
  // than were left).
  bool endOfStream() const { return endOfStream_; }

 private:
  LvbPart part_;
  bool endOfStream_;
};

class TLVB : public TMPA {
 public:
  static constexpr std::int32_t kObjectVersion = 1242;
  // Detector of the old files whose cosmics column is rebuilt on reading.
  static constexpr const char* kCosmicsFixDetector = "QDV217";

  // Create: empty table, empty spectra, calibration, output table, log and
  // extension list; Bq, not oxides; no progress callback; no fit results.
  TLVB();
  ~TLVB() override;
  TLVB(const TLVB&) = delete;
  TLVB& operator=(const TLVB&) = delete;

  // --- stream form (the whole LVB file)
  void serializeToStream(BinaryStream& stream) const override;
  // The same form with the table and the spectra written by the callers in
  // their places (TMPA::serializeTableToStream,
  // TGammaSpectra::serializeHeaderToStream), for a writer that streams them
  // instead of holding them here.
  void serializeStreamed(BinaryStream& stream, const std::function<void()>& writeTable,
                         const std::function<void()>& writeSpectra) const;
  // Reads every version by its own rules. Failures are LvbReadError carrying
  // the message of the part's reader ("cannot read objectversion in
  // Unit_LVB" when the version cannot be read). Parts read before a failure
  // keep what was read.
  void serializeFromStream(BinaryStream& stream) override;
  // Version of the file last read (kObjectVersion for a new container).
  std::int32_t objectVersion() const { return version_; }
  // Names the file in messages without reading it.
  void setFilename(std::string filename) { filename_ = std::move(filename); }

  // --- table operations that keep one spectrum per row
  // Inserts the column into the output table (before the fit results) and
  // appends it to every extension table when the output table has at least
  // as many columns as the table; then appends it to the table. Returns the
  // new column's index. An existing name fails before anything changes.
  int addCol(const std::string& header) override;
  void addRow() override;
  void addRows(int count) override;
  void DeleteRow(int index) override;
  void removeRow(int index, int count) override;

  // --- owned parts
  TMPA& getOutput() { return *output_; }
  const TMPA& getOutput() const { return *output_; }
  TGammaSpectra& getSpectra() { return *gammaSpectra_; }
  const TGammaSpectra& getSpectra() const { return *gammaSpectra_; }
  TGammaTools& gammaTools() { return *gammaTools_; }
  const TGammaTools& gammaTools() const { return *gammaTools_; }
  TProjectLog& projectLog() { return *projectLog_; }
  const TProjectLog& projectLog() const { return *projectLog_; }
  TGammaSpectrum& spectrum(int index) { return gammaSpectra_->Spectrum(index); }
  const TGammaSpectrum& spectrum(int index) const { return gammaSpectra_->Spectrum(index); }
  // Replaces the spectra (the container owns them); the collection's channel
  // count becomes that of the first one (kept for an empty array).
  void setSpectra(TSpectra spectra);
  std::string getDetectorID() const { return gammaTools_->detectorID(); }

  // --- output table and fit results
  // The output table gets the headers of getheadersIncludingFitResults, 0 rows.
  void InitializeOutputGrid();
  // The table's headers followed by the calibration's fit-result headers.
  std::vector<std::string> getheadersIncludingFitResults() const;
  // Takes the new calibration, drops the fit results, re-initializes the
  // output table.
  void replaceGammatoolsObject(std::unique_ptr<TGammaTools> newTools);
  // Made on first request with one slot per standard spectrum.
  TFitresults& getFitresults();
  TFitresults& fitResults() { return getFitresults(); }

  // --- background spectra
  TEnergySpectrum getBGSpectrum() const { return bgSpectrum_; }
  TEnergySpectrum getCarrierBG() const { return carrierBG_; }
  // Cosmic background × cosmicScaler, bin by bin.
  TEnergySpectrum getCosmicBG(float cosmicScaler) const;
  // cosmicScaler × cosmic + carrier, bin by bin.
  TEnergySpectrum getCosmicPlusCarrierBG(float cosmicScaler) const;
  void setBGSpectrum(const TEnergySpectrum& spectrum);
  void clearBGSpectrum();
  void setCosmicBG(const TEnergySpectrum& spectrum) { cosmicBG_ = spectrum; }
  void setCarrierBG(const TEnergySpectrum& spectrum) { carrierBG_ = spectrum; }
  void ClearCosmicBG() { cosmicBG_.fill(0.0f); }
  void ClearCarrierBG() { carrierBG_.fill(0.0f); }
  // True when the background's total (computed once and cached) is above 0;
  // a NaN total counts as true.
  bool hasBackground();

  // --- flags, progress, log
  void setProgress(TLVB_ProgressNotifier progress) { progress_ = std::move(progress); }
  const TLVB_ProgressNotifier& progress() const { return progress_; }
  void log(std::int32_t eventID, const std::string& event) { projectLog_->Log(eventID, event); }
  bool asPPM() const { return concInPPM_; }
  bool asOxides() const { return asOxides_; }
  void setAsPPM(bool v) { concInPPM_ = v; }
  void setAsOxides(bool v) { asOxides_ = v; }
  // Unit factors for the nuclide code of standard spectrum nuclideIndex.
  float indexedBq2PPM(int nuclideIndex, bool Oxide) const;
  float indexedPPM2Bq(int nuclideIndex, bool Oxide) const;

  // Appends a column "Stab" (addCol) holding every row's spectrum gain A1.
  void StoreA1InMPA();

  // Finds the gain of every stretch of spectra: from the first row on, the
  // spectra are summed into groups of at least stabCounts counts from channel
  // stabLLD upward and minElapsedLifetime seconds of live time (the last group
  // may be smaller); each group's gain is searched (UpdateStabilization, step
  // 0.01) in full for the first group, after a failed one and with FullUpdate,
  // else around the previous good gain. A group succeeds when the search's
  // quality is below Chi2 (a NaN counts as success). Every spectrum of a group
  // gets the last good gain (the calibration's a1 before the first) and the
  // group's success; the rows of a failed group are tagged with reason 4.
  // Progress reports index·100 div rows after each group; at the end
  // StoreA1InMPA. Errors of the search end it; rows done keep their values.
  // When the progress callback answers false the stabilization stops after
  // that group, without the "Stab" column.
  void RedoStabilization(int stabCounts, int stabLLD, float Chi2, float minElapsedLifetime, bool FullUpdate);
  // Reason of the rows whose stabilization failed.
  static constexpr std::uint16_t kStabilizationFailedReason = 4;

  // --- import
  // Calibration loaded from the file; rowCount spectra of 512 channels; the
  // table gets the headers and rowCount valid rows; log "Imported " + file.
  void initializeForImport(const std::string& OCFfileName, const std::vector<std::string>& MPAHeaders, int rowCount);
  // As above with a copy of the calibration; log "Imported " + detector ID.
  void initializeForImport(const TGammaTools& gammaTools, const std::vector<std::string>& MPAHeaders, int rowCount);

  // --- extension tables (kept in list order)
  // A new table with these headers and 0 rows under descriptor; fails when
  // the name exists.
  TMPA& createOutputEX(const std::string& descriptor, const std::vector<std::string>& headers);
  // Adds mpa under descriptor: true; an existing table of that name is
  // released and replaced in its place: false.
  bool addOutputEX(std::unique_ptr<TMPA> mpa, const std::string& descriptor);
  // By position (none when outside the list) or by name (none when missing).
  TMPA* getOutputEX(int index) const;
  TMPA* getOutputEX(const std::string& descriptor) const;
  bool removeOutputEX(const std::string& descriptor);
  std::vector<std::string> getOutputEXdescriptors() const;
  int outputEXCount() const { return static_cast<int>(outputEX_.size()); }

  // Fills the zero values of every column: zeros between two values are
  // interpolated linearly, zeros after the last value keep that value.
  void interpolateOldSDF();

 private:
  int findOutputEX(const std::string& descriptor) const;
  void readExtensionTables(BinaryStream& stream);
  void readCalibration(BinaryStream& stream);
  void rebuildCosmicsColumn();

  std::unique_ptr<TGammaSpectra> gammaSpectra_;
  std::unique_ptr<TGammaTools> gammaTools_;
  TEnergySpectrum bgSpectrum_{};
  TEnergySpectrum cosmicBG_{};
  TEnergySpectrum carrierBG_{};
  float hasBG_ = -1.0f;
  TLVB_ProgressNotifier progress_;
  std::unique_ptr<TMPA> output_;
  bool concInPPM_ = false;
  bool asOxides_ = false;
  std::unique_ptr<TProjectLog> projectLog_;
  std::vector<std::pair<std::string, std::unique_ptr<TMPA>>> outputEX_;
  std::unique_ptr<TFitresults> fitresults_;
  std::int32_t version_ = kObjectVersion;
};

}  // namespace klio
