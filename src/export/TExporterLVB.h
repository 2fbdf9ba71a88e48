#pragma once

// The binary project export (LVB): the synchronized project as a project file
// of the analysis program.
//
// The calibration comes from the project's first OCF string (plain calibration
// text, or enciphered once). One table row and one 512-channel spectrum per
// measurement that holds every required quantity, in project order: columns
// "Spectrum No", "Timestamp", the labels of the exported quantities, and
// "Stab", the gain found by stabilizing the spectra against the calibration's
// standard spectra (only when the first required quantity is a spectrum;
// otherwise the calibration is saved with a0 0, a1 1, a2 0). Rows whose
// stabilization failed are tagged with reason 4. The output table gets the
// table's headers followed by the calibration's fit-result headers.
//
// The file is streamed from the project: a first pass over the rows sums the
// spectra into the stabilization's groups, whose gains are searched on a
// second thread meanwhile (export/LvbGainSearch.h) and gathers the table's
// cells (8 bytes each, as the file stores them); when a search of the same
// rows was started ahead of the export (export/LvbGainsAhead.h), the first
// pass only gathers the cells and the export takes its gains. A second pass writes the
// table column by column and then every spectrum, rebinned again from the
// project's stored values (the first pass keeps where each row's spectrum
// and live time are). The spectra are not held.
//
// Progress: 0 to 1/3 while the rows are gathered, 1/3 to 2/3 for the
// stabilization; saving reports none. Every failure (no or an invalid
// calibration, a column clash, a fit error, a write error) is reported through
// onError and leaves no file: the file is written beside the target and
// renamed over it when complete, so an older file of that name survives.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/LvbSpectrumInput.h"
#include "export/TExporterGeneric.h"
#include "spectra/StabilizationResult.h"

namespace klio {

class BinaryStream;
class LvbGainSearch;
class LvbGainsAhead;
class TGammaSpectrum;
class TGammaTools;
class TLVB;

class TExporterLVB : public TExporterGeneric {
 public:
  // Spectra of the file have this many channels; others are rebinned.
  static constexpr int kSpectrumChannels = LvbSpectrumInput::kChannels;
  // Rows gathered between two progress reports.
  static constexpr int kRowBlock = 1000;

  TExporterLVB();
  explicit TExporterLVB(TLumvarProject* lumvarProject);
  ~TExporterLVB() override;

  // The calibration of an OCF string: the calibration text when the string is
  // a JSON object or array, else the text of its deciphering (first key), once.
  // Nothing when neither gives a calibration.
  static std::unique_ptr<TGammaTools> calibrationFromOCF(const std::string& ocf);
  // The 512-channel spectrum of a measurement: the channels of its last array
  // value of a spectrum quantity (rebinned when another length; zeros when it
  // has none), the value of its last "Livetime" quantity (0 without one) and
  // its time stamp.
  static std::unique_ptr<TGammaSpectrum> spectrumOf(const TRecordMeasurement& measurement);
  // The channels of spectrumOf into `channels`, without a spectrum object;
  // answers the live time.
  using Channels = LvbSpectrumInput::Channels;
  static float channelsOf(const TRecordMeasurement& measurement, Channels& channels);

  // Raised on the worker thread once the stabilization has run over every
  // row: the gain of each row and the rows it failed for (the quick look of
  // a parse takes them instead of searching them again).
  std::function<void(const StabilizationResult&)> onStabilized;

  // A gain search of this export's rows started ahead of it
  // (export/LvbGainsAhead.h): its gains are taken when it searched the rows
  // this export writes, with the same inputs.
  void takeGainsAhead(std::unique_ptr<LvbGainsAhead> ahead);

 protected:
  void execute() override;

 private:
  class TableCells;
  std::unique_ptr<LvbGainsAhead> ahead_;
  // The measurements written, by their index in the project.
  std::vector<std::size_t> exportRows();
  // True when the spectra are stabilized (the first required quantity is a
  // spectrum).
  bool stabilizing() const;
  // The first pass: the group sums and their gains, the table's cells and
  // each row's spectrum input (to `inputs`, read again by the second pass);
  // false when the run was asked to terminate.
  bool gatherGains(LvbGainSearch& search, const std::vector<std::size_t>& rows, TableCells& cells,
                   std::vector<LvbSpectrumInput>& inputs);
  // The first pass with a search started ahead: the table's cells and the
  // spectrum inputs, while each row is checked against the rows searched;
  // then the wait for the gains, which go to `gains`, the search interval to
  // `tools`. Nothing when the rows are not those searched (the search is
  // left), false when the run was asked to terminate.
  std::optional<bool> gainsFromAhead(const std::vector<std::size_t>& rows, TableCells& cells,
                                     std::vector<LvbSpectrumInput>& inputs, StabilizationResult& gains,
                                     TGammaTools& tools);
  // The table's headers in the container (no rows): the exported labels,
  // "Stab", "Spectrum No", "Timestamp", the output table; the calibration
  // without stabilization.
  void prepareTable(TLVB& lvb) const;
  // The second pass: the file.
  bool save(const TLVB& lvb, const std::vector<std::size_t>& rows, const TableCells& cells,
            const std::vector<LvbSpectrumInput>& inputs, const StabilizationResult* gains);
  void writeColumn(BinaryStream& stream, std::size_t column, const std::vector<std::size_t>& rows,
                   const TableCells& cells, const StabilizationResult* gains) const;
  void writeSpectra(BinaryStream& stream, const std::vector<std::size_t>& rows,
                    const std::vector<LvbSpectrumInput>& inputs, const StabilizationResult* gains);
};

}  // namespace klio
