#pragma once

// The quick look at a synchronized campaign: the series of every spectrum row
// (count rates, live-time fraction, gain, position, depth), the flags that
// point at trouble (QuickLookFlags.h) and the summed spectrum of any range of
// rows. It is made from the project of a parse or from an LVB project file and
// holds one set of series values per row; the spectra stay where they are
// (the project's measurements or the LVB's spectra) and are read again only
// for a summed spectrum.
//
// The rows are those of the CSV and LVB outputs: the measurements that hold
// a value of every spectrum quantity, in project order. Their spectra are
// read as the LVB export stores them (512 channels, rebinned from other
// lengths, QuickLook::kChannels). Gains come from the stabilization of the LVB
// export, run here over the rows when no result is handed in; without a
// calibration string there are no gains and no window count rates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quicklook/QuickLookFlag.h"
#include "quicklook/QuickLookOptions.h"
#include "quicklook/QuickLookSeries.h"
#include "quicklook/QuickLookSpectrum.h"

namespace klio {

class EnergyWindows;
class TGammaSpectrum;
class TGammaTools;
class TLVB;
class TLumvarProject;
class TRecordMeasurement;
struct StabilizationResult;

class QuickLook {
 public:
  static constexpr int kChannels = 512;

  // An energy window, in units of 10 keV (the calibration's energy unit).
  struct Window {
    std::string_view name;
    double low;
    double high;
  };
  // K-40 1370-1570 keV, U-238 (Bi-214) 1660-1860 keV, Th-232 (Tl-208)
  // 2410-2810 keV, Cs-137 600-720 keV.
  static constexpr std::array<Window, 4> kWindows{
      {{"k40", 137.0, 157.0}, {"u238", 166.0, 186.0}, {"th232", 241.0, 281.0}, {"cs137", 60.0, 72.0}}};

  // Reports the fraction done (0..1) now and then; returning false stops the
  // work (the factory then answers null).
  using Progress = std::function<bool(double fraction)>;

  // From a synchronized project, which must outlive the quick look and stay
  // unchanged. stabilization: the gains of the LVB export of the same rows;
  // null runs the stabilization here when the project holds a calibration
  // string. rowFlags: which measurements are rows (one flag per
  // measurement), as the exports of the same parse found them; null finds
  // them here. Fails (klio::Error) when the project has no spectra.
  static std::unique_ptr<QuickLook> fromProject(const TLumvarProject& project, const QuickLookOptions& options,
                                                const StabilizationResult* stabilization = nullptr,
                                                const Progress& progress = {},
                                                const std::vector<std::uint8_t>* rowFlags = nullptr);
  // From an LVB project, which the quick look keeps. Gains are those of its
  // "Stab" column (its spectra's A1 without one) and its rows tagged with
  // reason 4; an LVB file records no pauses of the logger, so a pause shows
  // there as a gap.
  static std::unique_ptr<QuickLook> fromLvb(std::unique_ptr<TLVB> lvb, const QuickLookOptions& options);
  // Reads the LVB file (klio::Error with the reader's message when it cannot).
  static std::unique_ptr<QuickLook> fromLvbFile(const std::string& path, const QuickLookOptions& options);

  // From series alone (no spectra: summed spectra are empty); pauses as
  // pauses(). The flags are found as for the other sources.
  static std::unique_ptr<QuickLook> fromSeries(QuickLookSeries series, std::vector<double> pauses,
                                               const QuickLookOptions& options);

  ~QuickLook();
  QuickLook(const QuickLook&) = delete;
  QuickLook& operator=(const QuickLook&) = delete;

  const QuickLookSeries& series() const { return series_; }
  std::size_t rows() const { return series_.rows(); }
  // The flags found with options(), in time order of their first row, kinds
  // in the order of kQuickLookFlagKinds for equal rows.
  const std::vector<QuickLookFlag>& flags() const { return flags_; }
  const QuickLookOptions& options() const { return options_; }
  // Finds the flags again with other thresholds.
  void setOptions(const QuickLookOptions& options);
  // Seconds since 1970 UTC of the logger's "stop" markers that lie between
  // two rows (pauses), in time order.
  const std::vector<double>& pauses() const { return pauses_; }
  // True when there is a calibration (gains and window count rates).
  bool calibrated() const { return !series_.gain.empty(); }
  // The calibration's detector, "" without one.
  const std::string& detectorID() const { return detectorID_; }

  // The spectra of rows first..last (both included, clamped to the rows)
  // summed, as recorded and brought to the calibration's gain. Empty
  // channels when there are no rows in the range.
  QuickLookSpectrum summedSpectrum(std::size_t first, std::size_t last) const;

  // The counts of `channels` (channel x between energies a0 + gain·x + a2·x²
  // and the same at x + 1) that fall into the energy range [low, high),
  // each channel shared in proportion to its overlap.
  static double windowCounts(const float* channels, int count, double a0, double gain, double a2, double low,
                             double high);
  // Adds `channels` at `gain` onto `target` at `targetGain` (same a0, a2),
  // each channel shared among the target channels it overlaps in energy;
  // counts outside the target's channels are left out.
  static void addAtGain(const double* channels, int count, double gain, double* target, int targetCount,
                        double targetGain, double a0, double a2);

 private:
  QuickLook();
  // The row's 512 channels, live time and gain.
  void readRow(std::size_t row, TGammaSpectrum& spectrum) const;
  // Fills the window rates of a row from its channels and live time at its
  // gain (`windows`: the shares of the gain of the thread's last row).
  void fillWindows(std::size_t row, EnergyWindows& windows, const float* channels, int count, double live, double gain);
  void finishSeries();

  QuickLookOptions options_;
  QuickLookSeries series_;
  std::vector<QuickLookFlag> flags_;
  std::vector<double> pauses_;
  std::string detectorID_;
  double a0_ = 0.0;
  double a1_ = 0.0;
  double a2_ = 0.0;
  // The source of the spectra: the project's row measurements (not owned) or the LVB.
  std::vector<const TRecordMeasurement*> measurements_;
  std::unique_ptr<TLVB> lvb_;
};

}  // namespace klio
