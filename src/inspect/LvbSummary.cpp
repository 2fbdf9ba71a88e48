/*
 * Reads an LVB file into a TLVB, recording which part stopped the read, and renders what was read
 * as a text report or as one compact JSON object. inspectLvb keeps the partly filled TLVB along
 * with the failing part and the message. partRead then decides for each part whether it was read
 * before the failure, using the reading order of the file's version. Both renderers walk the parts
 * in a fixed order and write "not readable" or null for every part that partRead rejects. The tag
 * and gain summaries are computed by shared helpers for both forms.
 */
#include "inspect/LvbSummary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "json/Builder.h"
#include "json/Document.h"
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
  // Parts rank by their enum value doubled, which leaves odd slots free. In versions 1235 to 1241,
  // the calibration takes the slot just after ProjectLog. Example: for version 1238 with a failure
  // in ProjectLog, calibration ranks 2*ProjectLog+1, above the failure, so it counts as not read.
  const int p = static_cast<int>(part) * 2;
  if (part == LvbPart::Calibration && version >= 1235 && version < 1242) {
    return static_cast<int>(LvbPart::ProjectLog) * 2 + 1;
  }
  return p;
}

// Shortest text that reads back as the same double.
std::string numberText(double v) {
  // to_chars with no precision gives the shortest round-trip text, and 32 bytes hold any double's
  // text.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A number member; null for NaN and infinities, which JSON cannot hold.
void number(json::Builder& b, double v) {
  if (std::isfinite(v))
    b.number(numberText(v));
  else
    b.null();
}

// A float shown as people read it: the shortest text of the float itself.
std::string floatText(float v) {
  // NaN gets a fixed text; to_chars writes infinities as inf or -inf.
  if (std::isnan(v)) return "NaN";
  char buf[32];
  // The float overload gives the float's own shortest text, so 0.1f prints as 0.1 rather than the
  // digits of its widened double.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Log texts keep the code units the file does not store as zeros; those are
// no part of the text shown.
std::string shownText(const std::u16string& text) {
  // Only trailing zero code units are dropped; a zero inside the text stays and is converted with
  // the rest.
  std::u16string_view v(text);
  while (!v.empty() && v.back() == u'\0') v.remove_suffix(1);
  return utf16ToUtf8(v);
}

std::string joined(const std::vector<std::string>& items, const char* sep = ", ") {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Counts of rows with a non-zero valid flag and of rows with a non-zero tagged flag, plus how many
// rows carry each non-zero reason mask, kept in ascending mask order.
struct TagSummary {
  int valid = 0;
  int tagged = 0;
  std::map<std::uint16_t, int> reasons;  // non-zero masks
};

TagSummary tagSummary(const TMPA& table) {
  TagSummary s;
  // One row can count under valid, tagged and a reason at once; reasons are counted even on rows
  // that are not tagged.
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

// No spectra gives all zeros, and the early return keeps Spectrum(0) from being read. channels
// comes from the first spectrum only. first and last are taken from the two ends, and min and max
// from every spectrum's A1.
GainSummary gainSummary(const TGammaSpectra& spectra) {
  GainSummary g;
  g.count = spectra.count();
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

// ---------------------------------------------------------------- text

using LineSink = std::function<void(const std::string&)>;

// Reasons are listed in ascending mask order, e.g. "reasons (mask: rows) 2: 5, 8: 1"; the clause
// is left out when no row has a reason.
void tableText(const TLVB& lvb, const LineSink& line) {
  line("Table: " + std::to_string(lvb.cols()) + " columns, " + std::to_string(lvb.rows()) + " rows");
  line("  Columns: " + joined(lvb.getHeaders()));
  const TagSummary t = tagSummary(lvb);
  std::string reasons;
  for (const auto& [mask, count] : t.reasons)
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(mask) + ": " + std::to_string(count);
  line("  Tags: " + std::to_string(t.valid) + " valid, " + std::to_string(t.tagged) + " tagged" +
       (reasons.empty() ? std::string() : "; reasons (mask: rows) " + reasons));
}

void spectraText(const TLVB& lvb, const LineSink& line) {
  const GainSummary g = gainSummary(lvb.getSpectra());
  line("Spectra: " + std::to_string(g.count) + " of " + std::to_string(g.channels) + " channels, " +
       std::to_string(g.stabValid) + " with a valid stabilization");
  if (g.count > 0) {
    line("  Gain A1: first " + floatText(g.first) + ", last " + floatText(g.last) + ", min " + floatText(g.min) +
         ", max " + floatText(g.max));
  }
}

// The rows' gains: the "Stab" column when there is one (else each spectrum's
// A1), whether the spectrum's stabilization is valid, and the tag reason.
void gainsText(const TLVB& lvb, int shownRows, const LineSink& line) {
  // Only rows that have both a table row and a spectrum are counted and shown, so the shorter of
  // the two sets the limit.
  const int rows = std::min(lvb.rows(), lvb.getSpectra().count());
  // A negative index means the column is absent; the gain then falls back to the spectrum's A1,
  // and the time to the spectrum's timestamp.
  const int stab = lvb.findColumn("Stab");
  const int time = lvb.findColumn("Timestamp");
  int stabilized = 0;
  int tagged = 0;
  for (int r = 0; r < rows; ++r) {
    if (lvb.spectrum(r).stabValid()) ++stabilized;
    if (lvb.IsTagged(r)) ++tagged;
  }
  line("Gains (" + std::string(stab >= 0 ? "column Stab" : "no column Stab; spectrum A1") +
       "): " + std::to_string(rows) + " rows, " + std::to_string(stabilized) + " stabilized, " +
       std::to_string(tagged) + " tagged");
  // A negative shownRows counts as zero, and with nothing shown only the summary line is written.
  const int shown = std::min(rows, std::max(shownRows, 0));
  if (shown == 0) return;
  line("      Row  Time                     Gain        Stabilized  Tag");
  for (int r = 0; r < shown; ++r) {
    const TGammaSpectrum& s = lvb.spectrum(r);
    const double gain = stab >= 0 ? lvb.value(stab, r) : s.A1();
    const std::string when = dateTimeText(time >= 0 ? lvb.value(time, r) : s.timeStamp());
    // Rows past the end of the tag list get a value-initialised tag, shown as untagged.
    const TTag_Record tag = static_cast<std::size_t>(r) < lvb.getTags().size() ? lvb.getTags()[r] : TTag_Record{};
    char buf[160];
    // Output is cut at 160 bytes. The temporary reason text lives until the end of the full
    // expression, so its c_str stays valid during the call.
    std::snprintf(buf, sizeof buf, "  %7d  %-23s  %-10s  %-10s  %s", r, when.c_str(),
                  floatText(static_cast<float>(gain)).c_str(), s.stabValid() ? "yes" : "no",
                  tag.tagged != 0 ? ("reason " + std::to_string(tag.reason)).c_str() : "");
    std::string text = buf;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    line(text);
  }
  // Example: 1000 rows with 20 shown ends with "... 980 more rows".
  if (shown < rows) line("      ... " + std::to_string(rows - shown) + " more rows (--rows N shows more)");
}

void calibrationText(const TGammaTools& c, const LineSink& line) {
  line("Calibration: detector " + c.detectorID() + ", " + std::to_string(c.mcaChannels()) + " MCA channels");
  std::vector<std::string> nuclides;
  // Names come from NuclideNames while it has enough entries; further nuclides take the name
  // derived from their code. Each entry reads as name (code).
  for (int i = 0; i < c.getNoOfSS(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    const std::string name =
        k < c.NuclideNames().size() ? c.NuclideNames()[k] : TGammaTools::nuclideCodeName(c.NuclideCodes()[k]);
    nuclides.push_back(name + " (" + std::to_string(c.NuclideCodes()[k]) + ")");
  }
  line("  Nuclides: " + (nuclides.empty() ? std::string("none") : joined(nuclides)));
  line("  Analysis window: " + std::to_string(c.AnalysisWindow().LLD) + " to " +
       std::to_string(c.AnalysisWindow().ULD));
  line("  Stabilization interval: " + floatText(c.Stabinterval().Min) + " to " + floatText(c.Stabinterval().Max));
  line("  Stabilization parameters: a0 " + floatText(c.StabPars()[0]) + ", a1 " + floatText(c.StabPars()[1]) + ", a2 " +
       floatText(c.StabPars()[2]));
}

void logText(const TProjectLog& log, const LineSink& line) {
  line("Log: " + std::to_string(log.eventCount()) + " entries");
  for (int i = 0; i < log.eventCount(); ++i) {
    const TLogRecord& e = log.getLog()[static_cast<std::size_t>(i)];
    line("  " + dateTimeText(e._eventDT) + " " + log.eventID_asText(i) + ": " + shownText(e._event));
  }
}

// ---------------------------------------------------------------- JSON

void stringArray(json::Builder& b, const std::vector<std::string>& items) {
  b.beginArray();
  for (const auto& s : items) b.string(s);
  b.endArray();
}

// Reason masks become object keys in decimal text, since JSON keys are strings.
void tagsJson(json::Builder& b, const TMPA& table) {
  const TagSummary t = tagSummary(table);
  b.beginObject();
  b.key("valid").number(t.valid);
  b.key("tagged").number(t.tagged);
  b.key("reasons").beginObject();
  for (const auto& [mask, count] : t.reasons) b.key(std::to_string(mask)).number(count);
  b.endObject();
  b.endObject();
}

// A1 is null when there are no spectra; its values pass through number(), so a NaN or infinite
// gain becomes null.
void spectraJson(json::Builder& b, const TGammaSpectra& spectra) {
  const GainSummary g = gainSummary(spectra);
  b.beginObject();
  b.key("count").number(g.count);
  b.key("channels").number(g.channels);
  b.key("stabValid").number(g.stabValid);
  b.key("A1");
  if (g.count > 0) {
    b.beginObject();
    number(b.key("first"), g.first);
    number(b.key("last"), g.last);
    number(b.key("min"), g.min);
    number(b.key("max"), g.max);
    b.endObject();
  } else {
    b.null();
  }
  b.endObject();
}

void calibrationJson(json::Builder& b, const TGammaTools& c) {
  b.beginObject();
  b.key("detectorID").string(c.detectorID());
  b.key("mcaChannels").number(c.mcaChannels());
  stringArray(b.key("nuclideNames"), c.NuclideNames());
  b.key("nuclideCodes").beginArray();
  for (std::int32_t code : c.NuclideCodes()) b.number(code);
  b.endArray();
  b.key("analysisWindow").beginArray().number(c.AnalysisWindow().LLD).number(c.AnalysisWindow().ULD).endArray();
  b.key("stabInterval").beginArray();
  number(b, c.Stabinterval().Min);
  number(b, c.Stabinterval().Max);
  b.endArray();
  b.key("stabPars").beginArray();
  for (float v : c.StabPars()) number(b, v);
  b.endArray();
  b.key("valid").boolean(c.validState());
  b.endObject();
}

// time is the raw event timestamp as a number, null when not finite, whereas the text form formats
// it as a date.
void logJson(json::Builder& b, const TProjectLog& log) {
  b.beginArray();
  for (int i = 0; i < log.eventCount(); ++i) {
    const TLogRecord& e = log.getLog()[static_cast<std::size_t>(i)];
    b.beginObject();
    number(b.key("time"), e._eventDT);
    b.key("kind").string(log.eventID_asText(i));
    b.key("event").string(shownText(e._event));
    b.endObject();
  }
  b.endArray();
}

}  // namespace

// An invalid calibration counts as unread even when the whole file was read. With no failure,
// every part counts as read; otherwise a part counts only when it ranks below the failing part.
// The version comes from the loaded TLVB, falling back to TLVB::kObjectVersion when there is none.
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
  // A read that throws keeps the partly filled TLVB, so the parts read before the failure can
  // still be reported.
  try {
    r.lvb->serializeFromStream(stream);
    // Validity is checked only after a full read. It raises no exception and leaves failedPart
    // empty, setting only the error text.
    r.calibrationInvalid = !r.lvb->gammaTools().validState();
    if (r.calibrationInvalid) {
      r.error = "The calibration text is neither JSON nor enciphered JSON";
    }
  } catch (const LvbReadError& e) {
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
  // inspectLvb leaves failedPart empty for an incomplete result only when the calibration is
  // invalid, so Calibration is named in that case. The result reads "part N (name): message".
  const LvbPart part = in.failedPart ? *in.failedPart : LvbPart::Calibration;
  return "part " + std::to_string(static_cast<int>(part)) + " (" + lvbPartName(part) + "): " + in.error;
}

// gainRows limits the per-row gain listing.
std::string lvbSummaryText(const LvbInspection& in, int gainRows) {
  const TLVB& lvb = *in.lvb;
  std::string out;
  const LineSink line = [&out](const std::string& s) { out += s + "\n"; };
  // Each part's lines, or "<title>: not readable".
  auto part = [&](LvbPart p, const char* title, const std::function<void()>& lines) {
    if (in.partRead(p))
      lines();
    else
      line(std::string(title) + ": not readable");
  };
  part(LvbPart::Version, "LVB version", [&] { line("LVB version: " + std::to_string(lvb.objectVersion())); });
  part(LvbPart::Table, "Table", [&] { tableText(lvb, line); });
  part(LvbPart::Spectra, "Spectra", [&] { spectraText(lvb, line); });
  // The per-row gains need both the table and the spectra. Without either, nothing is written in
  // their place, not even a "not readable" line.
  if (in.partRead(LvbPart::Table) && in.partRead(LvbPart::Spectra)) gainsText(lvb, gainRows, line);
  part(LvbPart::Calibration, "Calibration", [&] { calibrationText(lvb.gammaTools(), line); });
  part(LvbPart::Output, "Output table", [&] {
    line("Output table: " + std::to_string(lvb.getOutput().cols()) +
         " columns: " + joined(lvb.getOutput().getHeaders()));
  });
  part(LvbPart::ExtensionTables, "Extension tables", [&] {
    const auto names = lvb.getOutputEXdescriptors();
    line("Extension tables: " + (names.empty() ? std::string("none") : joined(names)));
  });
  part(LvbPart::ProjectLog, "Log", [&] { logText(lvb.projectLog(), line); });
  // The failure line comes last, after every part's lines.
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
  const TLVB& lvb = *in.lvb;
  json::Document doc;
  json::Builder b(doc);
  // A member that is null when its part was not read.
  auto member = [&](const char* name, LvbPart p, const std::function<void()>& value) {
    b.key(name);
    if (in.partRead(p))
      value();
    else
      b.null();
  };
  b.beginObject();
  member("version", LvbPart::Version, [&] { b.number(lvb.objectVersion()); });
  member("columns", LvbPart::Table, [&] { stringArray(b, lvb.getHeaders()); });
  member("rows", LvbPart::Table, [&] { b.number(lvb.rows()); });
  member("tags", LvbPart::Table, [&] { tagsJson(b, lvb); });
  member("spectra", LvbPart::Spectra, [&] { spectraJson(b, lvb.getSpectra()); });
  member("calibration", LvbPart::Calibration, [&] { calibrationJson(b, lvb.gammaTools()); });
  member("output", LvbPart::Output, [&] {
    b.beginObject();
    stringArray(b.key("columns"), lvb.getOutput().getHeaders());
    b.endObject();
  });
  member("extensions", LvbPart::ExtensionTables, [&] { stringArray(b, lvb.getOutputEXdescriptors()); });
  member("log", LvbPart::ProjectLog, [&] { logJson(b, lvb.projectLog()); });
  b.endObject();
  // The built document is rendered as one line of compact JSON.
  return json::toCompact(doc.root());
}

}  // namespace klio
