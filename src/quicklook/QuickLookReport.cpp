/*
 * Turns a finished quick look into text: a JSON report built by appending members to one string by
 * hand, the number of problem flags, and one summary line per flag kind. Numbers go through
 * appendNumber and times through isoUtcText, so a value that cannot be shown becomes null or an
 * empty string and the output stays valid JSON. The report reads the series, options, detector and
 * flags of the QuickLook; the summary lines and the problem count read only its flags.
 */
#include "quicklook/QuickLookReport.h"

#include <cmath>
#include <cstdio>

#include "json/Writer.h"
#include "platform/DateTime.h"
#include "quicklook/QuickLook.h"

namespace klio {

namespace {

// NaN and infinity have no JSON form, so they are written as null; "%.10g" keeps ten significant
// digits, e.g. 0.8 prints as 0.8 and 1234567.891 as 1234567.891.
void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  out += buf;
}

void appendMember(std::string& out, const std::string& name, double v) {
  json::appendQuotedString(out, name);
  out += ": ";
  appendNumber(out, v);
}

void appendTextMember(std::string& out, const std::string& name, const std::string& text) {
  json::appendQuotedString(out, name);
  out += ": ";
  json::appendQuotedString(out, text);
}

// Used by the summary lines: "row 7" for a one-row flag, "rows 95..96" otherwise.
std::string rowsText(const QuickLookFlag& f) {
  return f.firstRow == f.lastRow ? "row " + std::to_string(f.firstRow)
                                 : "rows " + std::to_string(f.firstRow) + ".." + std::to_string(f.lastRow);
}

}  // namespace

std::string isoUtcText(double unixSeconds) {
  // Beyond about the year 11000 the milliseconds leave the range of a date.
  if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 3e11) return {};
  // Rounds to the nearest millisecond, e.g. 12.3456 s gives 12346 ms and ".346" in the text; the
  // bound above keeps the product far inside the range of llround.
  const TDateTime dt = msToDateTime(std::llround(unixSeconds * 1000.0));
  if (!isValidDateTime(dt)) return {};
  const DateTimeParts p = decodeDateTime(dt);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return buf;
}

std::string quickLookReportText(const QuickLook& look, const std::string& campaign) {
  const QuickLookSeries& s = look.series();
  const QuickLookOptions& o = look.options();
  std::string out = "{\n  ";
  appendTextMember(out, "campaign", campaign);
  // The span stays an empty object when there are no rows, since front() and back() need at least
  // one.
  out += ",\n  \"rows\": " + std::to_string(s.rows()) + ",\n  \"span\": {";
  if (s.rows() > 0) {
    appendTextMember(out, "start", isoUtcText(s.time.front()));
    out += ", ";
    appendTextMember(out, "end", isoUtcText(s.time.back()));
  }
  out += "},\n  ";
  appendTextMember(out, "detector", look.detectorID());
  out += ",\n  \"thresholds\": {";
  // count_rate_min_rows is an int and becomes a double here, so every threshold is written by
  // appendMember.
  const std::pair<const char*, double> thresholds[] = {{"gap_factor", o.gapFactor},
                                                       {"gap_min_s", o.gapMinSeconds},
                                                       {"min_live_fraction", o.minLiveFraction},
                                                       {"max_gain_step", o.maxGainStep},
                                                       {"count_rate_deviations", o.countRateDeviations},
                                                       {"count_rate_min_rows", o.countRateMinRows},
                                                       {"min_satellites", o.minSatellites},
                                                       {"max_dop", o.maxDop},
                                                       {"max_ground_speed", o.maxGroundSpeed},
                                                       {"depth_reversal_m", o.depthReversalMetres}};
  bool first = true;
  // The first flag puts ", " only between members, never before the first; the same pattern is
  // used for stats and flags below.
  for (auto [name, value] : thresholds) {
    out += first ? "" : ", ";
    first = false;
    appendMember(out, name, value);
  }
  out += "},\n  \"stats\": {";
  first = true;
  // Each series is summarised over its finite values only; a series that is empty (a quantity the
  // campaign does not hold) or all NaN has n == 0 and is left out of "stats" instead of being
  // written with nulls.
  for (auto [name, values] : s.named()) {
    double lo = INFINITY, hi = -INFINITY, sum = 0.0;
    std::size_t n = 0;
    for (double v : *values) {
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
      ++n;
    }
    if (n == 0) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    json::appendQuotedString(out, std::string(name));
    out += ": {";
    appendMember(out, "min", lo);
    out += ", ";
    appendMember(out, "max", hi);
    out += ", ";
    appendMember(out, "mean", sum / static_cast<double>(n));
    out += "}";
  }
  // With nothing written the object closes on the line it opened, otherwise on its own indented
  // line.
  out += first ? "},\n" : "\n  },\n";
  out += "  \"problems\": " + std::to_string(quickLookProblemCount(look)) + ",\n  \"flags\": [";
  first = true;
  for (const QuickLookFlag& f : look.flags()) {
    out += first ? "\n    {" : ",\n    {";
    first = false;
    appendTextMember(out, "kind", std::string(quickLookFlagKindName(f.kind)));
    out += ", ";
    appendTextMember(out, "start", isoUtcText(f.start));
    out += ", ";
    appendTextMember(out, "end", isoUtcText(f.end));
    out += ", \"first_row\": " + std::to_string(f.firstRow) + ", \"last_row\": " + std::to_string(f.lastRow);
    // The reason member is written only when there is one; the flag's named values follow as
    // numeric members.
    if (!f.reason.empty()) {
      out += ", ";
      appendTextMember(out, "reason", f.reason);
    }
    for (const auto& [name, value] : f.values) {
      out += ", ";
      appendMember(out, name, value);
    }
    out += "}";
  }
  out += first ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::size_t quickLookProblemCount(const QuickLook& look) {
  std::size_t n = 0;
  for (const QuickLookFlag& f : look.flags()) n += f.isProblem() ? 1 : 0;
  return n;
}

std::vector<std::string> quickLookSummaryLines(const QuickLook& look) {
  std::vector<std::string> lines;
  // Lines follow the order of kQuickLookFlagKinds; each kind takes one pass over all flags to
  // count them and keep the first in look.flags() order, and a kind without flags gives no line.
  for (QuickLookFlagKind kind : kQuickLookFlagKinds) {
    const QuickLookFlag* firstFlag = nullptr;
    std::size_t count = 0;
    for (const QuickLookFlag& f : look.flags()) {
      if (f.kind != kind) continue;
      if (firstFlag == nullptr) firstFlag = &f;
      ++count;
    }
    if (firstFlag == nullptr) continue;
    lines.push_back(std::string(quickLookFlagKindName(kind)) + ": " + std::to_string(count) + " (" +
                    (firstFlag->isProblem() ? "problem" : "information") + "; first " + isoUtcText(firstFlag->start) +
                    " .. " + isoUtcText(firstFlag->end) + ", " + rowsText(*firstFlag) + ")");
  }
  return lines;
}

}  // namespace klio
