/*
 * Builds three plot models from a QuickLook once, in the constructor: time strips, a
 * summed-spectrum plot, and a map that is either a track or a depth log. It then draws them as one
 * page. setVisibleRange sets the strips' time range and turns it into the rows the map highlights;
 * showAll and zoomToFlag both go through it. render creates the GUI session, builds a page with
 * the spectrum of all rows and saves it. renderQuickLookPage picks the format from the path's
 * extension and throws when writing fails.
 */
#include "plot/QuickLookPage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "export/ExportFile.h"
#include "platform/Error.h"
#include "plot/AxisTicks.h"
#include "plot/GuiSession.h"
#include "plot/PlotStyle.h"
#include "quicklook/QuickLook.h"

namespace klio::plot {

namespace {

// NaN marks a row without a value, so lines break and no point is drawn there.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool hasValues(const std::vector<double>& values) {
  // An empty or all-NaN vector gives false, and the optional strips and map layers are then left
  // out.
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Shares a copy of a series' values as an x axis.
std::shared_ptr<const std::vector<double>> shared(const std::vector<double>& values) {
  return std::make_shared<const std::vector<double>>(values);
}

std::string clock(double seconds) {
  const std::string text = AxisTicks::utcText(seconds);
  // Keeps what follows the first 11 characters of utcText's text as the clock part; shorter text
  // is kept whole.
  return text.size() > 11 ? text.substr(11) : text;
}

}  // namespace

QuickLookPage::QuickLookPage(const QuickLook& look, std::string title) : look_(look), title_(std::move(title)) {
  // Both builders run before showAll, because showAll reads the strips' data range and writes
  // highlights into the map's series.
  buildStrips();
  buildMap();
  spectrum_.title = "Summed spectrum";
  spectrum_.x.title = "channel";
  spectrum_.y.title = "counts";
  spectrum_.y.scale = Scale::logarithmic;
  spectrum_.xSorted = true;
  showAll();
}

QColor QuickLookPage::flagColor(QuickLookFlagKind kind) {
  switch (kind) {
    case QuickLookFlagKind::gap:
      // Low alpha values let the spans shade the plots without hiding the lines beneath.
      return QColor(214, 39, 40, 70);
    case QuickLookFlagKind::pause:
      return QColor(127, 127, 127, 60);
    case QuickLookFlagKind::deadTime:
      return QColor(255, 127, 14, 80);
    case QuickLookFlagKind::gain:
      return QColor(148, 103, 189, 80);
    case QuickLookFlagKind::countRate:
      return QColor(227, 119, 194, 90);
    case QuickLookFlagKind::gps:
      return QColor(23, 190, 207, 70);
    case QuickLookFlagKind::depth:
      return QColor(44, 160, 44, 40);
  }
  // Reached only for a value outside the listed kinds.
  return QColor(0, 0, 0, 40);
}

std::string QuickLookPage::flagText(const QuickLookFlag& flag) {
  std::string text(quickLookFlagKindName(flag.kind));
  text.append(" ").append(clock(flag.start));
  // For example, a flag with start equal to end and rows 7 to 7 gives the kind name, one clock
  // time and ", row 7"; the ranges and the plural appear only when the ends differ.
  if (flag.end != flag.start) text.append(" - ").append(clock(flag.end));
  text.append(flag.lastRow != flag.firstRow ? ", rows " : ", row ").append(std::to_string(flag.firstRow));
  if (flag.lastRow != flag.firstRow) text.append("-").append(std::to_string(flag.lastRow));
  if (!flag.reason.empty()) text.append(" (").append(flag.reason).append(")");
  return text;
}

void QuickLookPage::buildStrips() {
  const QuickLookSeries& s = look_.series();
  // One copy of the time values serves as the x of every strip series.
  const auto time = shared(s.time);
  auto strip = [&](std::string title, std::string unit) {
    Strip st;
    st.title = std::move(title);
    st.y.title = std::move(unit);
    return st;
  };
  std::vector<Strip>& strips = strips_.strips;

  Strip rate = strip("Count rate", "cps");
  rate.series.push_back(Series::of("total", SeriesStyle::line, QColor(31, 119, 180), time, s.countRate));
  strips.push_back(std::move(rate));

  // The strip appears when any of the three windows has a value, and then all three series go in,
  // including an all-NaN one.
  if (hasValues(s.k40) || hasValues(s.u238) || hasValues(s.th232)) {
    Strip windows = strip("Windows", "cps");
    windows.series.push_back(Series::of("K-40", SeriesStyle::line, QColor(31, 119, 180), time, s.k40));
    windows.series.push_back(Series::of("U-238", SeriesStyle::line, QColor(44, 160, 44), time, s.u238));
    windows.series.push_back(Series::of("Th-232", SeriesStyle::line, QColor(214, 39, 40), time, s.th232));
    strips.push_back(std::move(windows));
  }

  Strip live = strip("Live time", "fraction");
  live.y.low = 0;
  // Fixed at 0 to 1.05, leaving headroom above a full live fraction of 1.
  live.y.high = 1.05;
  live.series.push_back(Series::of("live/real", SeriesStyle::line, QColor(255, 127, 14), time, s.liveFraction));
  strips.push_back(std::move(live));

  if (hasValues(s.gain)) {
    Strip gain = strip("Gain", "Stab");
    gain.series.push_back(Series::of("gain", SeriesStyle::steps, QColor(148, 103, 189), time, s.gain));
    // Holds the gain only at tagged rows and NaN elsewhere, so the points series marks just those
    // rows. The loop stops at the shorter of the two vectors.
    std::vector<double> tagged(s.gain.size(), kNaN);
    bool anyTagged = false;
    for (std::size_t i = 0; i < tagged.size() && i < s.gainTagged.size(); ++i) {
      if (s.gainTagged[i]) tagged[i] = s.gain[i], anyTagged = true;
    }
    if (anyTagged) gain.series.push_back(Series::of("tagged", SeriesStyle::points, QColor(214, 39, 40), time, tagged));
    strips.push_back(std::move(gain));
  }

  // Depth values choose the borehole layout, with an inverted depth strip and logging speed;
  // otherwise ground speed and height are shown.
  const bool borehole = hasValues(s.depth);
  if (borehole) {
    Strip depth = strip("Depth", "m");
    depth.y.inverted = true;
    depth.series.push_back(Series::of("depth", SeriesStyle::line, QColor(140, 86, 75), time, s.depth));
    strips.push_back(std::move(depth));
    if (hasValues(s.loggingSpeed)) {
      Strip speed = strip("Logging speed", "m/s");
      speed.series.push_back(Series::of("speed", SeriesStyle::line, QColor(23, 190, 207), time, s.loggingSpeed));
      strips.push_back(std::move(speed));
    }
  } else {
    if (hasValues(s.groundSpeed)) {
      Strip speed = strip("Ground speed", "m/s");
      speed.series.push_back(Series::of("speed", SeriesStyle::line, QColor(23, 190, 207), time, s.groundSpeed));
      strips.push_back(std::move(speed));
    }
    if (hasValues(s.height)) {
      Strip height = strip("Height", "m");
      height.series.push_back(Series::of("height", SeriesStyle::line, QColor(140, 86, 75), time, s.height));
      strips.push_back(std::move(height));
    }
  }

  for (const QuickLookFlag& flag : look_.flags()) {
    // Every other flag becomes a span shaded across all the strips.
    if (flag.kind == QuickLookFlagKind::depth) continue;  // sections, shown in the depth log
    strips_.spans.push_back(
        {flag.start, flag.end, flagColor(flag.kind), std::string(quickLookFlagKindName(flag.kind))});
  }
}

void QuickLookPage::buildMap() {
  const QuickLookSeries& s = look_.series();
  // Uses the same test as the strips, so the strips and the map agree on the layout.
  depthLog_ = hasValues(s.depth);
  if (depthLog_) {
    map_.title = "Depth log";
    map_.x.title = "count rate (cps)";
    map_.y.title = "depth (m)";
    map_.y.inverted = true;
    // Count rate is x and depth is y here, with points coloured by time.
    Series log = Series::of("count rate", SeriesStyle::points, QColor(31, 119, 180), shared(s.countRate), s.depth);
    log.colorValues = s.time;
    map_.series.push_back(std::move(log));
    map_.note = "colour: time, early (dark) to late (light)";
    // The problems shaded at the depths of their rows. The sections between
    // reversals are not: a log run down and up again covers its depths
    // several times over, and the points' colour already tells the passes.
    for (const QuickLookFlag& flag : look_.flags()) {
      // Flags that start past the depth data are skipped, and lastRow is clipped to the last depth
      // row.
      if (!flag.isProblem() || flag.firstRow >= s.depth.size()) continue;
      const std::size_t last = std::min(flag.lastRow, s.depth.size() - 1);
      double low = std::numeric_limits<double>::infinity(), high = -low;
      for (std::size_t i = flag.firstRow; i <= last; ++i) {
        if (!std::isfinite(s.depth[i])) continue;
        low = std::min(low, s.depth[i]);
        high = std::max(high, s.depth[i]);
      }
      // high >= low holds only when at least one finite depth was found; otherwise the infinities
      // remain and no span is added.
      if (high >= low)
        map_.spans.push_back({low, high, flagColor(flag.kind), std::string(quickLookFlagKindName(flag.kind))});
    }
    // Tells the plot that these spans run along y as depths.
    map_.spansOnY = true;
    return;
  }
  map_.title = "Track";
  map_.x.title = "longitude (°)";
  map_.y.title = "latitude (°)";
  Series track = Series::of("track", SeriesStyle::points, QColor(31, 119, 180), shared(s.lon), s.lat);
  track.colorValues = s.countRate;
  double sum = 0;
  std::size_t n = 0;
  for (double lat : s.lat) {
    if (std::isfinite(lat)) sum += lat, ++n;
  }
  const double meanLat = n ? sum / n : 0;
  // For example, a mean latitude of 60° gives cos 0.5, so aspect is 2; the 0.05 floor caps aspect
  // at 20 near the poles. The mean is 0 when no latitude is finite.
  map_.aspect = 1 / std::max(0.05, std::cos(meanLat * 3.14159265358979323846 / 180));
  if (!track.colorValues.empty()) {
    // The colour range leaves out the extreme 1 % each side, so one spike
    // does not wash out the map.
    std::vector<double> sorted;
    for (double v : track.colorValues) {
      if (std::isfinite(v)) sorted.push_back(v);
    }
    if (!sorted.empty()) {
      std::sort(sorted.begin(), sorted.end());
      // For example, 500 finite values give an offset of 5, so the range runs from sorted[5] to
      // sorted[494]; with fewer than 100 values the offset is 0 and the full range is used.
      track.colorLow = sorted[sorted.size() / 100];
      track.colorHigh = sorted[sorted.size() - 1 - sorted.size() / 100];
      // snprintf cuts the note to the 96-byte buffer when longer.
      char note[96];
      std::snprintf(note, sizeof note, "colour: count rate %.0f (dark) to %.0f cps (light)", track.colorLow,
                    track.colorHigh);
      map_.note = note;
    }
  }
  map_.series.push_back(std::move(track));
  // The rows of the problems found, drawn over the track in red.
  std::vector<double> flaggedLat(s.lat.size(), kNaN);
  bool anyFlagged = false;
  for (const QuickLookFlag& flag : look_.flags()) {
    if (!flag.isProblem()) continue;
    // Each problem flag's rows are clipped to the latitude data. anyFlagged becomes true only when
    // a flagged row has a finite latitude.
    for (std::size_t i = flag.firstRow; i <= flag.lastRow && i < s.lat.size(); ++i) {
      flaggedLat[i] = s.lat[i];
      anyFlagged = anyFlagged || std::isfinite(s.lat[i]);
    }
  }
  if (anyFlagged) {
    map_.series.push_back(
        Series::of("flagged rows", SeriesStyle::points, QColor(214, 39, 40), shared(s.lon), std::move(flaggedLat)));
  }
}

std::pair<std::size_t, std::size_t> QuickLookPage::visibleRows() const {
  const std::vector<double>& time = look_.series().time;
  // Bisection needs the times in ascending order. For example, times 0, 10, 20, 30 and a range of
  // [5, 25] give first 1 and end 3, so rows 1 to 2.
  const auto first = std::lower_bound(time.begin(), time.end(), strips_.start) - time.begin();
  const auto end = std::upper_bound(time.begin(), time.end(), strips_.end) - time.begin();
  // {1, 0} marks no rows through first > last.
  if (end <= first) return {1, 0};
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(end - 1)};
}

void QuickLookPage::setVisibleRange(double start, double end) {
  strips_.start = start;
  // An end that is not after start becomes start + 1, so the range is never empty or reversed.
  strips_.end = end > start ? end : start + 1;
  const auto [first, last] = visibleRows();
  const auto [low, high] = strips_.dataRange();
  // Whole when the range covers all the data; the negated comparisons make NaN data bounds count
  // as whole.
  const bool whole = !(strips_.start > low) && !(strips_.end < high);
  for (Series& series : map_.series) {
    if (whole) {
      series.highlightFrom = series.highlightTo = 0;  // every row in full
    } else if (first > last) {
      // A highlight range past the last row leaves every row faint.
      series.highlightFrom = look_.rows();  // none in full
      series.highlightTo = look_.rows() + 1;
    } else {
      series.highlightFrom = first;
      series.highlightTo = last + 1;
    }
  }
}

void QuickLookPage::showAll() {
  const auto [low, high] = strips_.dataRange();
  // NaN means no data, and the visible range then stays as it was.
  if (std::isnan(low)) return;
  setVisibleRange(low, high > low ? high : low + 1);
}

void QuickLookPage::zoomToFlag(const QuickLookFlag& flag) {
  // For example, a 40 s flag is shown from 10 s before its start to 10 s after its end; a flag
  // shorter than 10 s uses 10 s, giving 2.5 s margins.
  const double span = std::max(flag.end - flag.start, 10.0);
  setVisibleRange(flag.start - span / 4, flag.end + span / 4);
}

void QuickLookPage::setSpectrum(const QuickLookSpectrum& spectrum, const std::string& caption) {
  spectrum_.series.clear();
  spectrum_.note = caption;
  auto channels = std::make_shared<std::vector<double>>();
  // The channel axis is as long as the longer of the two spectra. The aligned spectrum is shown
  // only when the quick look is calibrated.
  const std::size_t n = std::max(spectrum.raw.size(), spectrum.aligned.size());
  for (std::size_t i = 0; i < n; ++i) channels->push_back(static_cast<double>(i));
  if (!spectrum.raw.empty()) {
    spectrum_.series.push_back(
        Series::of("as recorded", SeriesStyle::steps, QColor(160, 160, 160), channels, spectrum.raw));
  }
  if (look_.calibrated() && !spectrum.aligned.empty()) {
    spectrum_.series.push_back(
        Series::of("at one gain", SeriesStyle::steps, QColor(31, 119, 180), channels, spectrum.aligned));
  }
}

void QuickLookPage::draw(QPainter& painter, const QRectF& area) const {
  painter.save();
  painter.fillRect(area, Qt::white);
  const double titleHeight = 34;
  painter.setPen(PlotStyle::text());
  painter.setFont(PlotStyle::font(16, true));
  std::string heading = "Quick look";
  if (!title_.empty()) heading.append(": ").append(title_);
  painter.drawText(QRectF(area.left() + 12, area.top() + 6, area.width() * 0.6, titleHeight - 6),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(heading));
  // The flag kinds found, with their colours and counts.
  painter.setFont(PlotStyle::font(12));
  const QFontMetricsF metrics(PlotStyle::font(12));
  double x = area.right() - 12;
  // Kinds are walked in reverse and laid out right to left from the right edge, so they read in
  // kind order from left to right.
  for (auto it = std::rbegin(kQuickLookFlagKinds); it != std::rend(kQuickLookFlagKinds); ++it) {
    const auto count = std::count_if(look_.flags().begin(), look_.flags().end(),
                                     [&](const QuickLookFlag& f) { return f.kind == *it; });
    if (count == 0) continue;
    const QString text = QString::fromStdString(std::string(quickLookFlagKindName(*it)) + " " + std::to_string(count));
    const double w = metrics.horizontalAdvance(text);
    x -= w;
    painter.setPen(PlotStyle::text());
    painter.drawText(QRectF(x, area.top() + 6, w + 2, titleHeight - 6), Qt::AlignLeft | Qt::AlignVCenter, text);
    QColor swatch = flagColor(*it);
    // The doubled alpha, capped at 255, makes the swatch stronger than the shading in the plots.
    swatch.setAlpha(std::min(255, swatch.alpha() * 2));
    x -= 18;
    painter.fillRect(QRectF(x, area.top() + 13, 14, 14), swatch);
    x -= 14;
  }
  if (look_.flags().empty()) {
    painter.drawText(QRectF(area.left(), area.top() + 6, area.width() - 12, titleHeight - 6),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("no flags"));
  }

  const QRectF body(area.left(), area.top() + titleHeight, area.width(), area.height() - titleHeight);
  // The strips take 64% of the width. The right column splits 42% to the spectrum above and 58% to
  // the map below.
  const double left = std::round(body.width() * 0.64);
  strips_.draw(painter, QRectF(body.left(), body.top(), left, body.height()));
  const QRectF right(body.left() + left, body.top(), body.width() - left, body.height());
  spectrum_.draw(painter, QRectF(right.left(), right.top(), right.width(), right.height() * 0.42));
  map_.draw(painter, QRectF(right.left(), right.top() + right.height() * 0.42, right.width(), right.height() * 0.58));
  painter.restore();
}

bool QuickLookPage::render(const QuickLook& look, const std::string& path, ImageFormat format,
                           const std::string& title) {
  GuiSession::ensure();
  QuickLookPage page(look, title);
  // The spectrum is requested for rows 0 to rows() - 1 only when there is at least one row; an
  // empty look gets no spectrum.
  if (look.rows() > 0) {
    const QuickLookSpectrum sum = look.summedSpectrum(0, look.rows() - 1);
    page.setSpectrum(sum, std::to_string(sum.rows) + " spectra");
  }
  // save calls the drawing within this call, so capturing the local page by reference lasts long
  // enough.
  return PlotImage::save([&page](QPainter& painter, const QRectF& area) { page.draw(painter, area); },
                         QSize(kWidth, kHeight), format, path, title.empty() ? "Quick look" : title);
}

}  // namespace klio::plot

namespace klio {

void renderQuickLookPage(const QuickLook& look, const std::string& title, const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  // The extension is the text after the last dot, counted only when no '/' follows it, so a dot in
  // a directory name is ignored. For example, "plot.SVG" gives SVG, while "out.d/plot" gives PNG.
  const bool svg = dot != std::string::npos && path.find('/', dot) == std::string::npos &&
                   plot::PlotImage::formatNamed(std::string_view(path).substr(dot + 1)) == plot::ImageFormat::svg;
  if (!plot::QuickLookPage::render(look, path, svg ? plot::ImageFormat::svg : plot::ImageFormat::png, title)) {
    // A failed write becomes a klio::Error carrying the path.
    throw Error(writingFailedMessage(path));
  }
}

}  // namespace klio
