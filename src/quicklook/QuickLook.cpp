/*
 * Builds the quick-look series of a measurement (time, count rate, live fraction, GPS and depth
 * columns, gain and four window count rates) from a project's records or from an LVB table, and
 * sums the spectra of a row range. fromProject reads each row's channels; when there is a
 * calibration but no matching stabilization result, it runs a GainStabilizer over the rows in
 * order, otherwise the rows are independent and may be split over two threads. fromLvb reads the
 * table's columns and stored gains directly. Both end in finishSeries, which derives speeds,
 * blanks rows without a position, trims pauses and finds the flags; setOptions only finds the
 * flags again.
 */
#include "quicklook/QuickLook.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <limits>
#include <span>

#include "export/ExportRows.h"
#include "export/TExporterLVB.h"
#include "model/TLumvarProject.h"
#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/AsciiCase.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "quicklook/EnergyWindows.h"
#include "quicklook/QuickLookFlags.h"
#include "spectra/BinaryStream.h"
#include "spectra/GainStabilizer.h"
#include "spectra/StabilizationResult.h"
#include "spectra/TGammaSpectrum.h"
#include "spectra/TGammaTools.h"
#include "spectra/TLVB.h"

namespace klio {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEarthRadius = 6371008.8;  // mean radius, metres
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The LVB export's stabilization settings.
constexpr GainStabilizerSettings kExportStabilization{10000, 50, 3.0f, 60.0f, false};

// The quantities a row's series are read from, by the labels loggers give them.
enum Column { cLivetime, cRealtime, cLat, cLon, cHeight, cSatellites, cDop, cDepth, cColumns };
// Each column accepts several labels. fromLvb tries them in the order listed and takes the first
// column it finds.
const std::vector<std::string_view> kLabels[cColumns] = {{"Livetime"},
                                                         {"Realtime"},
                                                         {"Lat", "Latitude"},
                                                         {"Lon", "Longitude"},
                                                         {"Height"},
                                                         {"noSat", "Satellites"},
                                                         {"hDOP", "PDOP", "DOP"},
                                                         {"Depth"}};

// Labels are compared ignoring ASCII case; an unknown label gives -1, which callers skip.
int columnOfLabel(std::string_view label) {
  for (int c = 0; c < cColumns; ++c)
    for (std::string_view l : kLabels[c])
      if (equalsIgnoringAsciiCase(label, l)) return c;
  return -1;
}

// A spectrum of the channels, for the gain search.
std::unique_ptr<TGammaSpectrum> spectrumOf(std::span<const float> channels, float live, TDateTime time) {
  auto spectrum = std::make_unique<TGammaSpectrum>(static_cast<int>(channels.size()));
  spectrum->setLivetime(live);
  spectrum->setTimeStamp(time);
  spectrum->setSpectrum(channels);
  return spectrum;
}

// Row r's values of the series' quantities (quantityOf, by column): each
// written to its series (columnSeries), the real time returned (NaN without).
double readColumns(const TRecordMeasurement& m, std::size_t r, const std::vector<const TRecordQuantity*>& quantityOf,
                   std::vector<double>* const columnSeries[]) {
  double real = kNaN;
  for (const TRecordData* d : m.data()) {
    const TRecordQuantity* q = d->quantity();
    // The loop starts at cRealtime, so the live time is never read here. The real time is
    // returned, and the other columns are written to their series, which are sized only where a
    // quantity was found.
    for (int c = cRealtime; c < cColumns; ++c) {
      if (q != quantityOf[static_cast<std::size_t>(c)]) continue;
      if (c == cRealtime)
        real = d->value();
      else
        (*columnSeries[c])[r] = d->value();
    }
  }
  return real;
}

// Converts a day count to seconds since the Unix epoch by subtracting kUnixEpochDays and scaling
// by kSecondsPerDay.
double unixSeconds(TDateTime t) { return (t - kUnixEpochDays) * kSecondsPerDay; }

// Great-circle distance in metres.
double distance(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegree;
  const double p2 = lat2 * kDegree;
  const double dp = p2 - p1;
  const double dl = (lon2 - lon1) * kDegree;
  // The haversine term. From (0, 0) to (0, 1) degrees it gives about 111 195 m, one degree of arc
  // on the mean radius.
  const double a =
      std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Capping at 1 keeps asin in its domain when rounding pushes the term slightly above 1 near
  // antipodal points.
  return 2.0 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

bool hasPosition(double lat, double lon) {
  // The point (0, 0) counts as no position, as do non-finite coordinates.
  return std::isfinite(lat) && std::isfinite(lon) && !(lat == 0.0 && lon == 0.0);
}

// Rows between two progress reports of a quick look.
constexpr std::size_t kProgressStep = 4096;

std::vector<EnergyWindows::Range> windowRanges() {
  std::vector<EnergyWindows::Range> ranges;
  for (const QuickLook::Window& w : QuickLook::kWindows) ranges.push_back({w.low, w.high});
  return ranges;
}

// What one thread reads a row's spectrum into, and the window shares of the
// gain it saw last.
struct RowScratch {
  TExporterLVB::Channels channels{};
  // Each thread needs its own EnergyWindows because prepare rewrites its cached shares.
  EnergyWindows windows{windowRanges()};
};

// Rows that are independent of each other (no gain search): the second half
// on a thread of its own. False when `reportAt` asked to stop.
template <class FillRow, class ReportAt>
bool fillIndependentRows(std::size_t rows, FillRow& fillRow, ReportAt& reportAt) {
  // The rows are split only from 8192 rows up and with at least two hardware threads; for 10000
  // rows, the main thread takes 0 to 4999 and the second thread 5000 to 9999.
  const bool split = rows >= 2 * kProgressStep && std::thread::hardware_concurrency() >= 2;
  const std::size_t half = split ? rows / 2 : rows;
  // The main thread sets this flag when progress asks to stop, and the second thread polls it
  // before each row.
  std::atomic<bool> stop{false};
  std::thread second;
  if (split)
    second = std::thread([&] {
      RowScratch scratch;
      // The second thread reports no progress; progress is measured over the first half only.
      for (std::size_t r = half; r < rows && !stop.load(std::memory_order_relaxed); ++r) fillRow(r, scratch);
    });
  RowScratch scratch;
  for (std::size_t r = 0; r < half && !stop; ++r) {
    // Progress is checked before each row, so after a stop the rows from r onward stay unfilled.
    if (!reportAt(r, half))
      stop = true;
    else
      fillRow(r, scratch);
  }
  // The join comes before returning so the second thread's writes are complete and the locals its
  // lambda captured are still alive.
  if (second.joinable()) second.join();
  return !stop;
}

// Rows one after the other through the gain search, which sums their spectra
// in groups; a group's spectra wait for its gain, then go to `setGain`.
template <class FillRow, class TimeOf, class SetGain, class ReportAt>
bool searchGainsOfRows(std::size_t rows, GainStabilizer& stabilizer, FillRow& fillRow, TimeOf& timeOf, SetGain& setGain,
                       ReportAt& reportAt) {
  // The spectra of the open group, in row order starting at groupStart, kept until the group's
  // gain is known.
  std::vector<std::unique_ptr<TGammaSpectrum>> waiting;
  std::size_t groupStart = 0;
  RowScratch scratch;
  // Hands every waiting row the stabilizer's current gain and success flag, then starts the next
  // group at `end`.
  auto closeGroup = [&](std::size_t end) {
    for (std::size_t r = groupStart; r < end; ++r)
      setGain(r, *waiting[r - groupStart], stabilizer.gain(), stabilizer.succeeded(), scratch.windows);
    waiting.clear();
    groupStart = end;
  };
  for (std::size_t r = 0; r < rows; ++r) {
    // A stop returns at once; the open group's rows keep their NaN gains.
    if (!reportAt(r, rows)) return false;
    const float live = fillRow(r, scratch);
    std::unique_ptr<TGammaSpectrum> spectrum = spectrumOf(scratch.channels, live, timeOf(r));
    // add returns true when this spectrum completes a group whose gain is now known.
    const bool complete = stabilizer.add(*spectrum);
    waiting.push_back(std::move(spectrum));
    if (complete) closeGroup(r + 1);
  }
  // finish returns true when the trailing rows formed a last group with a gain; otherwise they
  // keep their NaN gain and window rates.
  if (stabilizer.finish()) closeGroup(rows);
  return true;
}

}  // namespace

QuickLook::QuickLook() = default;
QuickLook::~QuickLook() = default;

double QuickLook::windowCounts(const float* channels, int count, double a0, double gain, double a2, double low,
                               double high) {
  // A one-window calculator, prepared afresh on every call.
  EnergyWindows one({{low, high}});
  one.prepare(count, a0, gain, a2);
  return one.counts(0, channels);
}

void QuickLook::addAtGain(const double* channels, int count, double gain, double* target, int targetCount,
                          double targetGain, double a0, double a2) {
  // edge(g, x) is the lower energy of channel x at gain g; channel x covers edge(x) to edge(x +
  // 1).
  auto edge = [&](double g, int x) { return a0 + g * x + a2 * static_cast<double>(x) * x; };
  int y = 0;
  for (int x = 0; x < count && y < targetCount; ++x) {
    const double c = channels[x];
    const double lo = edge(gain, x);
    const double hi = edge(gain, x + 1);
    // Empty channels, and channels whose energies do not ascend (such as with a non-positive
    // gain), are skipped.
    if (c == 0.0 || !(hi > lo)) continue;
    while (y < targetCount && edge(targetGain, y + 1) <= lo) ++y;
    for (int t = y; t < targetCount; ++t) {
      const double tlo = edge(targetGain, t);
      if (tlo >= hi) break;
      const double overlap = std::min(hi, edge(targetGain, t + 1)) - std::max(lo, tlo);
      // Counts are split by energy overlap. A source channel of 100 counts over 10 to 12, with
      // target channels 9 to 11 and 11 to 13, gives 50 to each target.
      if (overlap > 0.0) target[t] += c * (overlap / (hi - lo));
    }
  }
}

void QuickLook::readRow(std::size_t row, TGammaSpectrum& spectrum) const {
  if (lvb_) {
    // For a table, the stored spectrum's fields are copied into the caller's spectrum.
    const TGammaSpectrum& s = lvb_->spectrum(static_cast<int>(row));
    spectrum.setData(s.timeStamp(), s.livetime(), s.MCASpectrum(), s.A1(), s.stabValid());
    return;
  }
  // For a project, the spectrum is rebuilt from the row's record.
  spectrum = *TExporterLVB::spectrumOf(*measurements_[row]);
}

void QuickLook::fillWindows(std::size_t row, EnergyWindows& windows, const float* channels, int count, double live,
                            double gain) {
  // The cached shares are reused when the calibration equals the last one. A NaN or non-positive
  // gain makes counts return NaN.
  windows.prepare(count, a0_, gain, a2_);
  // out[w] pairs with kWindows[w] by position.
  std::vector<double>* out[4] = {&series_.k40, &series_.u238, &series_.th232, &series_.cs137};
  for (std::size_t w = 0; w < kWindows.size(); ++w)
    (*out[w])[row] = live > 0.0 ? windows.counts(w, channels) / live : kNaN;
}

std::unique_ptr<QuickLook> QuickLook::fromProject(const TLumvarProject& project, const QuickLookOptions& options,
                                                  const StabilizationResult* stabilization, const Progress& progress,
                                                  const std::vector<std::uint8_t>* rowFlags) {
  const std::vector<TRecordQuantity*> spectra = project.getSpectrumQuantities();
  if (spectra.empty()) throw Error("No spectra found, unable to export.");
  std::unique_ptr<QuickLook> look(new QuickLook());
  look->options_ = options;

  // The quantities of the series, the first one of each label.
  std::vector<const TRecordQuantity*> quantityOf(cColumns, nullptr);
  // Only the first quantity of each label is used; later duplicates are ignored.
  for (const auto& q : project.quantities()) {
    if (q->isSpectrum()) continue;
    const int c = columnOfLabel(q->qLabel());
    if (c >= 0 && quantityOf[static_cast<std::size_t>(c)] == nullptr) quantityOf[static_cast<std::size_t>(c)] = q.get();
  }
  look->measurements_ = ExportRows::rowsOf(project, spectra, rowFlags);
  const std::size_t rows = look->measurements_.size();
  QuickLookSeries& s = look->series_;
  s.time.resize(rows);
  s.countRate.resize(rows);
  s.liveFraction.assign(rows, kNaN);
  // Optional series stay empty when the project has no such quantity. finishSeries takes an empty
  // series to mean that the column is absent.
  auto optional = [&](int c, std::vector<double>& v) {
    if (quantityOf[static_cast<std::size_t>(c)] != nullptr) v.assign(rows, kNaN);
  };
  optional(cLat, s.lat);
  optional(cLon, s.lon);
  optional(cHeight, s.height);
  optional(cSatellites, s.satellites);
  optional(cDop, s.dop);
  optional(cDepth, s.depth);
  // Indexed by Column; live time and real time have no series of their own.
  std::vector<double>* columnSeries[cColumns] = {nullptr,   nullptr,       &s.lat, &s.lon,
                                                 &s.height, &s.satellites, &s.dop, &s.depth};

  // The calibration and the gains (searched here when those handed in are not of these rows).
  if (stabilization != nullptr && stabilization->gains.size() != rows) stabilization = nullptr;
  std::unique_ptr<TGammaTools> tools;
  // Only the first OCF string is read for the calibration.
  if (!project.OCFStrings().empty()) tools = TExporterLVB::calibrationFromOCF(project.OCFStrings().front());
  // Without a calibration, the gain, the tags and the window series all stay empty.
  const bool haveGains = tools != nullptr;
  std::unique_ptr<GainStabilizer> stabilizer;
  if (haveGains) {
    look->detectorID_ = tools->detectorID();
    look->a0_ = tools->getStabPar(0);
    look->a1_ = tools->getStabPar(1);
    look->a2_ = tools->getStabPar(2);
    s.gain.assign(rows, kNaN);
    s.gainTagged.assign(rows, 0);
    for (auto* v : {&s.k40, &s.u238, &s.th232, &s.cs137}) v->assign(rows, kNaN);
    // The stabilizer is created only when no matching result was handed in, and its presence
    // selects the serial path below.
    if (stabilization == nullptr)
      stabilizer = std::make_unique<GainStabilizer>(*tools, kChannels, kExportStabilization);
  }

  // What a row gives without a gain search; answers its live time. Each row
  // writes only its own entries of the series.
  auto fillRow = [&](std::size_t r, RowScratch& scratch) {
    const TRecordMeasurement& m = *look->measurements_[r];
    TExporterLVB::Channels& channels = scratch.channels;
    const float live = TExporterLVB::channelsOf(m, channels);
    s.time[r] = unixSeconds(m.timeStamp());
    const double counts = totalCounts(channels);
    s.countRate[r] = live > 0.0 ? counts / live : kNaN;
    const double real = readColumns(m, r, quantityOf, columnSeries);
    s.liveFraction[r] = real > 0.0 ? live / real : kNaN;
    // With handed-in gains, a row's window rates are filled here; with a search, they come later
    // through setGain.
    if (haveGains && stabilization != nullptr) {
      s.gain[r] = stabilization->gains[r];
      // A failed list shorter than the rows leaves the remaining rows untagged.
      s.gainTagged[r] = r < stabilization->failed.size() ? stabilization->failed[r] : 0;
      look->fillWindows(r, scratch.windows, channels.data(), static_cast<int>(channels.size()), live, s.gain[r]);
    }
    return live;
  };

  auto reportAt = [&](std::size_t r, std::size_t of) {
    // Progress is called only at rows that are multiples of 4096, and a false answer stops the
    // work. Without a callback, the work always continues.
    return !progress || r % kProgressStep != 0 || progress(static_cast<double>(r) / static_cast<double>(of));
  };
  if (stabilizer == nullptr) {
    if (!fillIndependentRows(rows, fillRow, reportAt)) return nullptr;
  } else {
    auto setGain = [&](std::size_t r, const TGammaSpectrum& spectrum, double gain, bool succeeded,
                       EnergyWindows& windows) {
      s.gain[r] = gain;
      s.gainTagged[r] = succeeded ? 0 : 1;
      // The waiting spectrum's own channels and live time are used, because the scratch channels
      // already hold later rows.
      look->fillWindows(r, windows, spectrum.MCASpectrum().data(), spectrum.getLength(), spectrum.livetime(), gain);
    };
    auto timeOf = [&](std::size_t r) { return look->measurements_[r]->timeStamp(); };
    if (!searchGainsOfRows(rows, *stabilizer, fillRow, timeOf, setGain, reportAt)) return nullptr;
  }

  // Pause stops become Unix seconds; finishSeries keeps only those that fall within the rows.
  for (TDateTime stop : project.pauseStops()) look->pauses_.push_back(unixSeconds(stop));
  look->finishSeries();
  if (progress) progress(1.0);
  return look;
}

std::unique_ptr<QuickLook> QuickLook::fromLvb(std::unique_ptr<TLVB> lvb, const QuickLookOptions& options) {
  std::unique_ptr<QuickLook> look(new QuickLook());
  look->options_ = options;
  const TLVB& l = *lvb;
  // Rows are capped by both the table's row count and its spectrum count, and never go below zero.
  const std::size_t rows = static_cast<std::size_t>(std::max(0, std::min(l.rows(), l.getSpectra().count())));
  QuickLookSeries& s = look->series_;
  s.time.resize(rows);
  s.countRate.resize(rows);
  s.liveFraction.assign(rows, kNaN);
  int columnOf[cColumns];
  for (int c = 0; c < cColumns; ++c) {
    columnOf[c] = -1;
    for (std::string_view label : kLabels[c]) {
      columnOf[c] = l.findColumn(std::string(label));
      if (columnOf[c] >= 0) break;
    }
  }
  std::vector<double>* columnSeries[cColumns] = {nullptr,   nullptr,       &s.lat, &s.lon,
                                                 &s.height, &s.satellites, &s.dop, &s.depth};
  // Only the columns found are sized; the others stay empty, as in fromProject.
  for (int c = cLat; c < cColumns; ++c)
    if (columnOf[c] >= 0) columnSeries[c]->assign(rows, kNaN);
  const int stab = l.findColumn("Stab");
  // Gains and window rates are filled only when the table has a Stab column.
  const bool haveGains = stab >= 0;
  if (haveGains) {
    const TGammaTools& tools = l.gammaTools();
    look->detectorID_ = tools.detectorID();
    look->a0_ = tools.getStabPar(0);
    look->a1_ = tools.getStabPar(1);
    look->a2_ = tools.getStabPar(2);
    s.gain.assign(rows, kNaN);
    s.gainTagged.assign(rows, 0);
    for (auto* v : {&s.k40, &s.u238, &s.th232, &s.cs137}) v->assign(rows, kNaN);
  }
  const TTag_Column& tags = l.getTags();
  EnergyWindows windows(windowRanges());
  for (std::size_t r = 0; r < rows; ++r) {
    const int row = static_cast<int>(r);
    const TGammaSpectrum& spectrum = l.spectrum(row);
    s.time[r] = unixSeconds(spectrum.timeStamp());
    const double counts = totalCounts(spectrum.MCASpectrum());
    const double live = spectrum.livetime();
    s.countRate[r] = live > 0.0 ? counts / live : kNaN;
    const double real = columnOf[cRealtime] >= 0 ? l.value(columnOf[cRealtime], row) : kNaN;
    s.liveFraction[r] = real > 0.0 ? live / real : kNaN;
    for (int c = cLat; c < cColumns; ++c)
      if (columnOf[c] >= 0) (*columnSeries[c])[r] = l.value(columnOf[c], row);
    // The table holds 0 where a row had no position.
    if (!s.lat.empty() && !s.lon.empty() && s.lat[r] == 0.0 && s.lon[r] == 0.0) {
      // Latitude through DOP are blanked, but depth is kept.
      for (int c = cLat; c <= cDop; ++c)
        if (columnOf[c] >= 0) (*columnSeries[c])[r] = kNaN;
    }
    if (haveGains) {
      s.gain[r] = l.value(stab, row);
      // A row is tagged only when it has a tag with the stabilization-failed reason.
      s.gainTagged[r] =
          r < tags.size() && tags[r].tagged != 0 && tags[r].reason == TLVB::kStabilizationFailedReason ? 1 : 0;
      look->fillWindows(r, windows, spectrum.MCASpectrum().data(), spectrum.getLength(), spectrum.livetime(),
                        s.gain[r]);
    }
  }
  // The table is kept so readRow can read spectra from it later.
  look->lvb_ = std::move(lvb);
  look->finishSeries();
  return look;
}

std::unique_ptr<QuickLook> QuickLook::fromLvbFile(const std::string& path, const QuickLookOptions& options) {
  BinaryStream stream = BinaryStream::fromFile(path);
  auto lvb = std::make_unique<TLVB>();
  lvb->setFilename(path);
  lvb->serializeFromStream(stream);
  return fromLvb(std::move(lvb), options);
}

std::unique_ptr<QuickLook> QuickLook::fromSeries(QuickLookSeries series, std::vector<double> pauses,
                                                 const QuickLookOptions& options) {
  std::unique_ptr<QuickLook> look(new QuickLook());
  look->options_ = options;
  look->series_ = std::move(series);
  look->pauses_ = std::move(pauses);
  // The series are taken as given: no speeds are derived and the pauses are not trimmed, unlike in
  // finishSeries.
  look->flags_ = findQuickLookFlags(look->series_, look->pauses_, look->options_);
  return look;
}

void QuickLook::finishSeries() {
  QuickLookSeries& s = series_;
  const std::size_t rows = s.rows();
  // Rows without a position have no other GPS value either.
  if (!s.lat.empty() && !s.lon.empty()) {
    s.groundSpeed.assign(rows, kNaN);
    for (std::size_t r = 0; r < rows; ++r) {
      if (hasPosition(s.lat[r], s.lon[r])) continue;
      s.lat[r] = s.lon[r] = kNaN;
      for (auto* v : {&s.height, &s.satellites, &s.dop})
        if (!v->empty()) (*v)[r] = kNaN;
    }
    // Ground speed in m/s between consecutive rows that both have a position and a positive time
    // step; the first row and any gaps stay NaN.
    for (std::size_t r = 1; r < rows; ++r) {
      const double dt = s.time[r] - s.time[r - 1];
      if (!hasPosition(s.lat[r], s.lon[r]) || !hasPosition(s.lat[r - 1], s.lon[r - 1]) || !(dt > 0.0)) continue;
      s.groundSpeed[r] = distance(s.lat[r - 1], s.lon[r - 1], s.lat[r], s.lon[r]) / dt;
    }
  }
  if (!s.depth.empty()) {
    s.loggingSpeed.assign(rows, kNaN);
    for (std::size_t r = 1; r < rows; ++r) {
      const double dt = s.time[r] - s.time[r - 1];
      // Logging speed is signed, so decreasing depth gives a negative rate; a NaN depth gives NaN.
      if (dt > 0.0) s.loggingSpeed[r] = (s.depth[r] - s.depth[r - 1]) / dt;
    }
  }
  // Only the stop markers between two rows are pauses of the rows.
  std::sort(pauses_.begin(), pauses_.end());
  // The rows > 0 test below keeps front() and back() from being read on empty times; this line
  // clears the pauses in that case.
  if (rows == 0) pauses_.clear();
  // Keeps pauses with first time <= t < last time: for times 100 to 500, a stop at 100 is kept and
  // one at 500 is dropped.
  std::erase_if(pauses_, [&](double t) { return rows > 0 && (t < s.time.front() || t >= s.time.back()); });
  flags_ = findQuickLookFlags(series_, pauses_, options_);
}

void QuickLook::setOptions(const QuickLookOptions& options) {
  options_ = options;
  flags_ = findQuickLookFlags(series_, pauses_, options_);
}

QuickLookSpectrum QuickLook::summedSpectrum(std::size_t first, std::size_t last) const {
  QuickLookSpectrum out;
  // The reference gain a1_ is the gain onto which the aligned sum is rebinned.
  out.gain = a1_;
  out.a0 = a0_;
  out.a2 = a2_;
  const std::size_t rows = this->rows();
  // An empty or out-of-range request returns only the calibration fields, with raw and aligned
  // left empty.
  if (rows == 0 || first >= rows || last < first || (measurements_.empty() && !lvb_)) return out;
  last = std::min(last, rows - 1);
  out.raw.assign(kChannels, 0.0);
  out.aligned.assign(kChannels, 0.0);
  // Rows of one gain are summed first and moved onto the reference gain together.
  std::vector<double> run(kChannels, 0.0);
  double runGain = kNaN;
  auto flush = [&] {
    // A run with a finite positive gain is rebinned onto a1_; any other run is added channel by
    // channel as it is.
    if (std::isfinite(runGain) && runGain > 0.0 && a1_ > 0.0)
      addAtGain(run.data(), kChannels, runGain, out.aligned.data(), kChannels, a1_, a0_, a2_);
    else
      for (int x = 0; x < kChannels; ++x) out.aligned[static_cast<std::size_t>(x)] += run[static_cast<std::size_t>(x)];
    std::fill(run.begin(), run.end(), 0.0);
  };
  TGammaSpectrum spectrum(kChannels);
  for (std::size_t r = first; r <= last; ++r) {
    readRow(r, spectrum);
    // Without a calibration every gain is NaN, so all rows form one run.
    const double gain = calibrated() ? series_.gain[r] : kNaN;
    // A change of gain ends the run, while NaN counts as equal to NaN. Gains 1.00, 1.00, 1.02 sum
    // the first two rows, flush them, then start a new run.
    if (r > first && !(gain == runGain || (std::isnan(gain) && std::isnan(runGain)))) flush();
    runGain = gain;
    const auto& c = spectrum.MCASpectrum();
    // Channels beyond kChannels are dropped.
    const std::size_t n = std::min<std::size_t>(c.size(), kChannels);
    for (std::size_t x = 0; x < n; ++x) {
      out.raw[x] += c[x];
      run[x] += c[x];
    }
    out.livetime += spectrum.livetime();
    ++out.rows;
  }
  // Flushes the last run, which no change of gain has closed.
  flush();
  return out;
}

}  // namespace klio
