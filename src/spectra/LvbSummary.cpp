/*
 * Inspects an LVB file and reports what could be read, as plain text or as JSON. inspectLvb reads
 * the whole file into a TLVB and records either the part whose read threw or that the calibration
 * is invalid. partRead then decides per part whether it may be shown, by comparing its place in
 * the version's reading order with the failed part's, so parts read before a failure are still
 * reported. lvbSummaryText and lvbSummaryJson walk the same parts in the same order, printing not
 * readable or null for each part partRead rejects.
 */
#include "spectra/LvbSummary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "json/Writer.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/Utf16Text.h"

namespace klio {

namespace {

// Position of a part in the reading order of the file's version: files from
// 1235 to 1241 keep the calibration before the extension tables.
int readingOrder(LvbPart part, std::int32_t version) {
  // Doubling the enum value leaves an odd slot after each part, so for versions 1235 to 1241 the
  // calibration ranks just after ProjectLog without renumbering the parts; every other part and
  // version keeps its own place.
  const int p = static_cast<int>(part) * 2;
  if (part == LvbPart::Calibration && version >= 1235 && version < 1242) {
    return static_cast<int>(LvbPart::ProjectLog) * 2 + 1;
  }
  return p;
}

// Shortest text that reads back as the same double; null for NaN and
// infinities, which JSON cannot hold.
void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string numberText(double v) {
  std::string s;
  appendNumber(s, v);
  return s;
}

// A float shown as people read it: the shortest text of the float itself.
std::string floatText(float v) {
  // NaN is spelled NaN here rather than as to_chars writes it; infinities keep the to_chars text,
  // inf or -inf.
  if (std::isnan(v)) return "NaN";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Log texts keep the code units the file does not store as zeros; those are
// no part of the text shown.
std::string shownText(const std::u16string& text) {
  // Only trailing zero code units go: a text stored as abc followed by two zeros shows as abc,
  // while a zero inside the text stays.
  std::u16string_view v(text);
  while (!v.empty() && v.back() == u'\0') v.remove_suffix(1);
  return utf16ToUtf8(v);
}

std::string dateTimeText(TDateTime dt) {
  // A time outside the range the decoder is given, or not finite, is shown as its raw number (null
  // when not finite) instead of a date.
  if (!std::isfinite(dt) || dt < -693593.0 || dt > 2958465.0) return numberText(dt);
  const DateTimeParts p = decodeDateTime(dt);
  char buf[64];
  // Milliseconds are padded to three digits, so 7 ms prints as .007.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return buf;
}

std::string joined(const std::vector<std::string>& items, const char* sep = ", ") {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// reasons counts rows per non-zero reason mask; the map keeps masks ascending, so both summaries
// list them in the same stable order.
struct TagSummary {
  int valid = 0;
  int tagged = 0;
  std::map<std::uint16_t, int> reasons;  // non-zero masks
};

TagSummary tagSummary(const TMPA& table) {
  TagSummary s;
  // valid, tagged and reason are counted independently, so one row can add to all three.
  for (const TTag_Record& t : table.getTags()) {
    if (t.valid != 0) ++s.valid;
    if (t.tagged != 0) ++s.tagged;
    if (t.reason != 0) ++s.reasons[t.reason];
  }
  return s;
}

struct GainSummary {
  int count = 0;
  int channels = 0;
  int stabValid = 0;
  float first = 0, last = 0, min = 0, max = 0;
};

GainSummary gainSummary(const TGammaSpectra& spectra) {
  GainSummary g;
  g.count = spectra.count();
  // An empty collection returns all zeros without touching Spectrum(0).
  if (g.count == 0) return g;
  g.channels = spectra.Spectrum(0).getLength();
  g.first = spectra.Spectrum(0).A1();
  g.last = spectra.Spectrum(g.count - 1).A1();
  g.min = g.max = g.first;
  for (const auto& s : spectra.spectra()) {
    if (s->stabValid()) ++g.stabValid;
    g.min = std::min(g.min, s->A1());
    g.max = std::max(g.max, s->A1());
  }
  return g;
}

// --- a small JSON writer over the summary
void appendStringArray(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    json::appendQuotedString(out, items[i]);
  }
  out += ']';
}

// A comma goes in unless out ends with {, that is unless the key opens its object; this works
// because each key follows either { or a complete value, and every caller starts out with {.
void key(std::string& out, const char* name) {
  if (out.back() != '{') out += ',';
  json::appendQuotedString(out, name);
  out += ':';
}

}  // namespace

// A calibration found invalid after a full read is never shown. Otherwise every part counts as
// read when nothing failed, and after a failure only parts strictly earlier in the reading order
// of the file's version do; the version falls back to TLVB::kObjectVersion when no TLVB is held.
bool LvbInspection::partRead(LvbPart part) const {
  if (part == LvbPart::Calibration && calibrationInvalid) return false;
  if (!failedPart) return true;
  const std::int32_t v = lvb ? lvb->objectVersion() : TLVB::kObjectVersion;
  return readingOrder(part, v) < readingOrder(*failedPart, v);
}

LvbInspection inspectLvb(BinaryStream& stream, const std::string& filename) {
  LvbInspection r;
  r.lvb = std::make_unique<TLVB>();
  r.lvb->setFilename(filename);
  try {
    r.lvb->serializeFromStream(stream);
    // validState is asked only after a full read; a throw skips it and leaves calibrationInvalid
    // unset.
    r.calibrationInvalid = !r.lvb->gammaTools().validState();
    if (r.calibrationInvalid) {
      r.error = "The calibration text is neither JSON nor enciphered JSON";
    }
  } catch (const LvbReadError& e) {
    // An LvbReadError names the part it stopped in; any other klio::Error is charged to the Table
    // part.
    r.failedPart = e.part();
    r.error = e.what();
  } catch (const Error& e) {
    r.failedPart = LvbPart::Table;
    r.error = e.what();
  }
  return r;
}

LvbInspection inspectLvbFile(const std::string& path) {
  BinaryStream stream = BinaryStream::fromFile(path);
  return inspectLvb(stream, path);
}

std::string lvbFailureText(const LvbInspection& in) {
  if (in.complete()) return {};
  // When no part failed, the text names the Calibration part.
  const LvbPart part = in.failedPart ? *in.failedPart : LvbPart::Calibration;
  return "part " + std::to_string(static_cast<int>(part)) + " (" + lvbPartName(part) + "): " + in.error;
}

// Each section asks partRead first, so a file that stopped partway still shows the parts read
// before the failure.
std::string lvbSummaryText(const LvbInspection& in) {
  const TLVB& lvb = *in.lvb;
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  const char* unread = "not readable";

  line(in.partRead(LvbPart::Version) ? "LVB version: " + std::to_string(lvb.objectVersion())
                                     : std::string("LVB version: ") + unread);
  if (in.partRead(LvbPart::Table)) {
    line("Table: " + std::to_string(lvb.cols()) + " columns, " + std::to_string(lvb.rows()) + " rows");
    line("  Columns: " + joined(lvb.getHeaders()));
    const TagSummary t = tagSummary(lvb);
    std::string reasons;
    for (const auto& [mask, count] : t.reasons) {
      reasons += (reasons.empty() ? "" : ", ") + std::to_string(mask) + ": " + std::to_string(count);
    }
    // For example masks 2 and 8 on three rows and one row print as reasons (mask: rows) 2: 3, 8:
    // 1.
    line("  Tags: " + std::to_string(t.valid) + " valid, " + std::to_string(t.tagged) + " tagged" +
         (reasons.empty() ? std::string() : "; reasons (mask: rows) " + reasons));
  } else {
    line(std::string("Table: ") + unread);
  }
  if (in.partRead(LvbPart::Spectra)) {
    const GainSummary g = gainSummary(lvb.getSpectra());
    line("Spectra: " + std::to_string(g.count) + " of " + std::to_string(g.channels) + " channels, " +
         std::to_string(g.stabValid) + " with a valid stabilization");
    if (g.count > 0) {
      line("  Gain A1: first " + floatText(g.first) + ", last " + floatText(g.last) + ", min " +
           floatText(g.min) + ", max " + floatText(g.max));
    }
  } else {
    line(std::string("Spectra: ") + unread);
  }
  if (in.partRead(LvbPart::Calibration)) {
    const TGammaTools& c = lvb.gammaTools();
    line("Calibration: detector " + c.detectorID() + ", " + std::to_string(c.mcaChannels()) + " MCA channels");
    std::vector<std::string> nuclides;
    for (int i = 0; i < c.getNoOfSS(); ++i) {
      // A nuclide with no name at its index gets the name nuclideCodeName derives from its code;
      // the code follows in parentheses either way.
      const std::string name = static_cast<std::size_t>(i) < c.NuclideNames().size()
                                   ? c.NuclideNames()[static_cast<std::size_t>(i)]
                                   : TGammaTools::nuclideCodeName(c.NuclideCodes()[static_cast<std::size_t>(i)]);
      nuclides.push_back(name + " (" + std::to_string(c.NuclideCodes()[static_cast<std::size_t>(i)]) + ")");
    }
    line("  Nuclides: " + (nuclides.empty() ? std::string("none") : joined(nuclides)));
    line("  Analysis window: " + std::to_string(c.AnalysisWindow().LLD) + " to " +
         std::to_string(c.AnalysisWindow().ULD));
    line("  Stabilization interval: " + floatText(c.Stabinterval().Min) + " to " + floatText(c.Stabinterval().Max));
    line("  Stabilization parameters: a0 " + floatText(c.StabPars()[0]) + ", a1 " + floatText(c.StabPars()[1]) +
         ", a2 " + floatText(c.StabPars()[2]));
  } else {
    line(std::string("Calibration: ") + unread);
  }
  if (in.partRead(LvbPart::Output)) {
    line("Output table: " + std::to_string(lvb.getOutput().cols()) + " columns: " + joined(lvb.getOutput().getHeaders()));
  } else {
    line(std::string("Output table: ") + unread);
  }
  if (in.partRead(LvbPart::ExtensionTables)) {
    const auto names = lvb.getOutputEXdescriptors();
    line("Extension tables: " + (names.empty() ? std::string("none") : joined(names)));
  } else {
    line(std::string("Extension tables: ") + unread);
  }
  if (in.partRead(LvbPart::ProjectLog)) {
    const TProjectLog& log = lvb.projectLog();
    line("Log: " + std::to_string(log.eventCount()) + " entries");
    for (int i = 0; i < log.eventCount(); ++i) {
      const TLogRecord& e = log.getLog()[static_cast<std::size_t>(i)];
      // Each log line is the formatted time, the event kind text and the event text without
      // trailing zero code units.
      line("  " + dateTimeText(e._eventDT) + " " + log.eventID_asText(i) + ": " + shownText(e._event));
    }
  } else {
    line(std::string("Log: ") + unread);
  }
  if (!in.complete()) line("Not readable: " + lvbFailureText(in));
  return out;
}

// Keys: "version", "columns", "rows", "tags" {"valid", "tagged", "reasons"
// {mask: rows}}, "spectra" {"count", "channels", "stabValid", "A1" {"first",
// "last", "min", "max"}}, "calibration" {"detectorID", "mcaChannels",
// "nuclideNames", "nuclideCodes", "analysisWindow", "stabInterval",
// "stabPars", "valid"}, "output" {"columns"}, "extensions", "log" [{"time",
// "kind", "event"}].
std::string lvbSummaryJson(const LvbInspection& in) {
  // out starts as { so the first key() adds no comma. Every key is written whether or not its part
  // was read, with null standing for an unreadable part, so a reader always finds the same keys.
  const TLVB& lvb = *in.lvb;
  std::string out = "{";

  key(out, "version");
  out += in.partRead(LvbPart::Version) ? std::to_string(lvb.objectVersion()) : "null";

  const bool table = in.partRead(LvbPart::Table);
  key(out, "columns");
  if (table) {
    appendStringArray(out, lvb.getHeaders());
  } else {
    out += "null";
  }
  key(out, "rows");
  out += table ? std::to_string(lvb.rows()) : "null";
  key(out, "tags");
  if (table) {
    const TagSummary t = tagSummary(lvb);
    out += "{";
    key(out, "valid");
    out += std::to_string(t.valid);
    key(out, "tagged");
    out += std::to_string(t.tagged);
    key(out, "reasons");
    out += "{";
    for (const auto& [mask, count] : t.reasons) {
      // Masks become quoted object keys, since JSON keys must be strings, e.g. {"4":2} for mask 4
      // on two rows.
      key(out, std::to_string(mask).c_str());
      out += std::to_string(count);
    }
    out += "}}";
  } else {
    out += "null";
  }

  key(out, "spectra");
  if (in.partRead(LvbPart::Spectra)) {
    const GainSummary g = gainSummary(lvb.getSpectra());
    out += "{";
    key(out, "count");
    out += std::to_string(g.count);
    key(out, "channels");
    out += std::to_string(g.channels);
    key(out, "stabValid");
    out += std::to_string(g.stabValid);
    key(out, "A1");
    // A1 is null with no spectra, so an empty collection does not report gains of 0.
    if (g.count > 0) {
      out += "{";
      key(out, "first");
      appendNumber(out, g.first);
      key(out, "last");
      appendNumber(out, g.last);
      key(out, "min");
      appendNumber(out, g.min);
      key(out, "max");
      appendNumber(out, g.max);
      out += "}";
    } else {
      out += "null";
    }
    out += "}";
  } else {
    out += "null";
  }

  key(out, "calibration");
  if (in.partRead(LvbPart::Calibration)) {
    const TGammaTools& c = lvb.gammaTools();
    out += "{";
    key(out, "detectorID");
    json::appendQuotedString(out, c.detectorID());
    key(out, "mcaChannels");
    out += std::to_string(c.mcaChannels());
    key(out, "nuclideNames");
    appendStringArray(out, c.NuclideNames());
    key(out, "nuclideCodes");
    out += "[";
    for (std::size_t i = 0; i < c.NuclideCodes().size(); ++i) {
      if (i > 0) out += ",";
      out += std::to_string(c.NuclideCodes()[i]);
    }
    out += "]";
    key(out, "analysisWindow");
    out += "[" + std::to_string(c.AnalysisWindow().LLD) + "," + std::to_string(c.AnalysisWindow().ULD) + "]";
    key(out, "stabInterval");
    // Floats are widened to double before the shortest conversion, so 0.1f appears as
    // 0.10000000149011612, where the plain summary's floatText shows 0.1.
    out += "[" + numberText(c.Stabinterval().Min) + "," + numberText(c.Stabinterval().Max) + "]";
    key(out, "stabPars");
    out += "[" + numberText(c.StabPars()[0]) + "," + numberText(c.StabPars()[1]) + "," +
           numberText(c.StabPars()[2]) + "]";
    // partRead already hides a calibration found invalid after a full read, so false appears only
    // when reading stopped at a later part and inspectLvb never asked validState.
    key(out, "valid");
    out += c.validState() ? "true" : "false";
    out += "}";
  } else {
    out += "null";
  }

  key(out, "output");
  if (in.partRead(LvbPart::Output)) {
    out += "{";
    key(out, "columns");
    appendStringArray(out, lvb.getOutput().getHeaders());
    out += "}";
  } else {
    out += "null";
  }

  key(out, "extensions");
  if (in.partRead(LvbPart::ExtensionTables)) {
    appendStringArray(out, lvb.getOutputEXdescriptors());
  } else {
    out += "null";
  }

  key(out, "log");
  if (in.partRead(LvbPart::ProjectLog)) {
    const TProjectLog& log = lvb.projectLog();
    out += "[";
    for (int i = 0; i < log.eventCount(); ++i) {
      const TLogRecord& e = log.getLog()[static_cast<std::size_t>(i)];
      if (i > 0) out += ",";
      out += "{";
      key(out, "time");
      // time is the raw TDateTime number, not the formatted text the plain summary shows; a
      // non-finite time becomes null.
      appendNumber(out, e._eventDT);
      key(out, "kind");
      json::appendQuotedString(out, log.eventID_asText(i));
      key(out, "event");
      json::appendQuotedString(out, shownText(e._event));
      out += "}";
    }
    out += "]";
  } else {
    out += "null";
  }
  out += "}";
  return out;
}

}  // namespace klio
