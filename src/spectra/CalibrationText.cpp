/*
 * Converts a TGammaTools calibration to and from its compact JSON text. Writing appends each
 * member by hand, in a fixed order, through small append helpers, and can encipher the result.
 * Reading converts the 8-bit text to UTF-8 and parses it, deciphering and retrying while no JSON
 * object or array comes out. fromObject then checks each member and throws Error through fail() on
 * any malformed one, which readCalibrationText turns into a null result.
 */
#include "spectra/CalibrationText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <cmath>
#include <cstdint>
#include <vector>

#include "json/Document.h"
#include "json/Read.h"
#include "json/Writer.h"
#include "platform/Cipher.h"
#include "platform/Codepage.h"
#include "platform/Error.h"
#include "spectra/TGammaTools.h"

namespace klio {

namespace {

// ---- writing

// A Single widened to Double, as the shortest text that reads back to the
// same Double. JSON has no infinities or NaN: those are written as 0.
void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.push_back('0');
    return;
  }
  // Thirty-two bytes exceed the longest shortest-form text of a double (24 characters), so
  // to_chars always fits and res.ptr marks the end of what it wrote.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendInt(std::string& out, std::int64_t v) {
  // Twenty-four bytes cover the 20 characters of the most negative 64-bit value,
  // -9223372036854775808.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendKey(std::string& out, const char* key) {
  out.push_back('"');
  out += key;
  out += "\":";
}

// Writes a JSON array, handing each element to append after a comma that is skipped only before
// the first; an empty range gives [].
template <class Range, class Append>
void appendArray(std::string& out, const Range& values, Append append) {
  out.push_back('[');
  bool first = true;
  for (const auto& v : values) {
    if (!first) out.push_back(',');
    first = false;
    append(out, v);
  }
  out.push_back(']');
}

void appendFloats(std::string& out, const float* values, std::size_t count) {
  out.push_back('[');
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    appendNumber(out, values[i]);
  }
  out.push_back(']');
}

void appendStrings(std::string& out, const std::vector<std::string>& values) {
  appendArray(out, values, [](std::string& o, const std::string& s) { json::appendQuotedString(o, s); });
}

// ---- reading

[[noreturn]] void fail() { throw Error("Invalid calibration text"); }

// An absent member is handed back as is, so callers test exists(); a present one that is not an
// array or is shorter than minSize throws, e.g. an FStabPar of two numbers against minSize 3.
json::Value arrayMember(json::Value object, std::string_view name, std::size_t minSize) {
  const json::Value v = object.find(name);
  if (!v.exists()) return v;
  if (!v.isArray() || v.size() < minSize) fail();
  return v;
}

// The first element that is not a string throws, so a mixed array yields no list at all.
std::vector<std::string> readStrings(json::Value array) {
  std::vector<std::string> out;
  out.reserve(array.size());
  for (const json::Value e : array.elements()) {
    if (!e.isString()) fail();
    out.emplace_back(e.stringValue());
  }
  return out;
}

// The first `limit` elements (all by default).
std::vector<float> readNumbers(json::Value array, std::size_t limit = SIZE_MAX) {
  std::vector<float> out;
  out.reserve(std::min(limit, array.size()));
  for (const json::Value e : array.elements()) {
    // Elements past limit are neither read nor checked: an FStabPar of five entries yields three,
    // and a non-number in fourth place does not fail.
    if (out.size() == limit) break;
    float f = 0.0f;
    if (!json::toFloatViaDouble(e, f)) fail();
    out.push_back(f);
  }
  return out;
}

std::vector<std::int32_t> readInts(json::Value array, std::size_t limit = SIZE_MAX) {
  std::vector<std::int32_t> out;
  out.reserve(std::min(limit, array.size()));
  for (const json::Value e : array.elements()) {
    if (out.size() == limit) break;
    std::int32_t i = 0;
    if (!json::toInt32(e, i)) fail();
    out.push_back(i);
  }
  return out;
}

// There is no default: a member that toInt32 cannot convert fails the whole read.
std::int32_t requiredInt(json::Value object, std::string_view name) {
  std::int32_t v = 0;
  if (!json::toInt32(object.find(name), v)) fail();
  return v;
}

// The nuclide arrays cover every nuclide code: an absent member leaves zeros,
// a present one must hold at least one value per code.
std::vector<float> perNuclide(json::Value object, std::string_view name, std::size_t n) {
  // minSize 0 checks only the type, and the length test against n follows; with three codes an
  // FNuclideCts of two values fails and one of four keeps the first three.
  const json::Value v = arrayMember(object, name, 0);
  if (!v.exists()) return std::vector<float>(n, 0.0f);
  if (v.size() < n) fail();
  return readNumbers(v, n);
}

// Optional members keep the TGammaTools defaults when absent, while FDetectorID, FMCAChannels,
// FDetectorType and FToolDiameter must be present. The nuclide count n comes from FNuclideCodes
// alone, and counts, scaling factors and spectra are sized to n before setStandardSpectra takes
// all four together.
std::unique_ptr<TGammaTools> fromObject(json::Value o) {
  if (!o.isObject()) fail();
  auto tools = std::make_unique<TGammaTools>();

  if (const json::Value v = arrayMember(o, "FCalibrationData", 0); v.exists()) {
    tools->setCalibrationData(readStrings(v));
  }
  if (const json::Value v = arrayMember(o, "FStabPar", 3); v.exists()) {
    const std::vector<float> p = readNumbers(v, 3);
    for (std::uint16_t i = 0; i < 3; ++i) tools->setStabPar(i, p[i]);
  }
  if (const json::Value v = arrayMember(o, "FAnalysisWindow", 2); v.exists()) {
    const std::vector<std::int32_t> w = readInts(v, 2);
    tools->setAnalysisWindow(TAnalysisWindow{w[0], w[1]});
  }
  if (const json::Value v = arrayMember(o, "FNuclideNames", 0); v.exists()) {
    tools->SetNuclideNames(readStrings(v));
  }
  TIntArray codes;
  // Without FNuclideCodes n is 0, and the other nuclide members then contribute nothing beyond
  // their array type check.
  if (const json::Value v = arrayMember(o, "FNuclideCodes", 0); v.exists()) codes = readInts(v);
  const std::size_t n = codes.size();
  // The bound is checked before any per-nuclide vector of n elements is built.
  if (n > TGammaTools::kMaxNuclides) fail();
  TSingleArray counts = perNuclide(o, "FNuclideCts", n);
  TSingleArray scaling = perNuclide(o, "FScalingFactors", n);
  std::vector<TEnergySpectrum> spectra(n, TEnergySpectrum{});
  if (const json::Value v = arrayMember(o, "FNuclideSpectra", 0); v.exists()) {
    if (v.size() < n) fail();
    std::size_t i = 0;
    // Only the first n entries are read; each entry's Counts must hold exactly kEnergyBins (300)
    // values, copied straight into that spectrum's array.
    for (const json::Value e : v.elements()) {
      if (i == n) break;
      const json::Value c = e.find("Counts");
      if (!c.isArray() || c.size() != static_cast<std::size_t>(kEnergyBins)) fail();
      json::readFloatArray(c, spectra[i].data());
      ++i;
    }
  }
  tools->setStandardSpectra(std::move(codes), std::move(counts), std::move(spectra), std::move(scaling));
  if (const json::Value v = arrayMember(o, "FResolution", 3); v.exists()) {
    const std::vector<float> r = readNumbers(v, 3);
    tools->setResolution(TStabPar{r[0], r[1], r[2]});
  }
  if (const json::Value v = arrayMember(o, "FStabInterval", 2); v.exists()) {
    const std::vector<float> s = readNumbers(v, 2);
    tools->setStabinterval(TSTabInterval{s[0], s[1]});
  }

  // Unlike the optional members, a missing or non-string FDetectorID fails the read.
  const json::Value id = o.find("FDetectorID");
  if (!id.isString()) fail();
  tools->setDetectorID(std::string(id.stringValue()));
  tools->setMCAchannels(requiredInt(o, "FMCAChannels"));
  tools->setDetectorType(requiredInt(o, "FDetectorType"));
  tools->setToolDiameter(requiredInt(o, "FToolDiameter"));
  // The text holds no typical count rate, so every read sets it to 0.
  tools->setTypicalCountRate(0.0f);

  // Stored texts spell this key with a lower-case "o"; the writer's "FOcfGUID"
  // is not read back.
  if (const json::Value g = o.find("FocfGUID"); g.exists()) {
    if (!g.isString()) fail();
    tools->setOcfGUID(std::string(g.stringValue()));
  }
  tools->initializeRuntime();
  return tools;
}

// Parses the 8-bit text; true when it is a JSON object or array.
bool parseContainer(json::Document& doc, const std::string& utf8) {
  // A failed parse and a scalar root both answer false, which sends readCalibrationText on to
  // deciphering.
  if (!doc.tryParse(utf8)) return false;
  const json::Value root = doc.root();
  return root.isObject() || root.isArray();
}

std::unique_ptr<TGammaTools> readPlain(json::Document& doc, const std::string& utf8) {
  if (doc.root().isObject()) return fromObject(doc.root());
  // An array: the object is what stands between its first and last characters.
  std::string_view inner(utf8);
  // Only space, tab, CR and LF are trimmed; the first and last remaining characters are then
  // dropped as the brackets, so two leading spaces, [ {"a":1} ] and a newline leave {"a":1} with
  // its inner spaces.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!inner.empty() && blank(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && blank(inner.back())) inner.remove_suffix(1);
  if (inner.size() < 2) fail();
  inner = inner.substr(1, inner.size() - 2);
  json::Document objectDoc;
  // The inner text must parse as one JSON value: [{...},{...}] leaves two objects joined by a
  // comma and fails here, and an inner value that is not an object is rejected by fromObject.
  if (!objectDoc.tryParse(inner)) fail();
  return fromObject(objectDoc.root());
}

}  // namespace

// Members go out in a fixed order, each followed by a comma except the last; the reserve allows
// about 12 characters per spectrum bin plus 512 for the rest.
std::string writeCalibrationText(const TGammaTools& t, bool encipherText) {
  std::string out;
  const std::size_t n = static_cast<std::size_t>(t.getNoOfSS());
  out.reserve(512 + n * kEnergyBins * 12);
  out.push_back('{');
  appendKey(out, "FDetectorID");
  json::appendQuotedString(out, t.detectorID());
  out.push_back(',');
  appendKey(out, "FOcfGUID");
  json::appendQuotedString(out, t.OcfGUID());
  out.push_back(',');
  appendKey(out, "FCalibrationData");
  appendStrings(out, t.Calibrationdata());
  out.push_back(',');
  appendKey(out, "FMCAChannels");
  appendInt(out, t.mcaChannels());
  out.push_back(',');
  appendKey(out, "FStabPar");
  appendFloats(out, t.StabPars().data(), 3);
  out.push_back(',');
  appendKey(out, "FAnalysisWindow");
  out.push_back('[');
  appendInt(out, t.AnalysisWindow().LLD);
  out.push_back(',');
  appendInt(out, t.AnalysisWindow().ULD);
  out.push_back(']');
  out.push_back(',');
  appendKey(out, "FNuclideNames");
  appendStrings(out, t.NuclideNames());
  out.push_back(',');
  appendKey(out, "FNuclideCodes");
  appendArray(out, t.NuclideCodes(), [](std::string& o, std::int32_t c) { appendInt(o, c); });
  out.push_back(',');
  appendKey(out, "FNuclideCts");
  appendFloats(out, t.NuclideCts().data(), t.NuclideCts().size());
  out.push_back(',');
  appendKey(out, "FNuclideSpectra");
  appendArray(out, t.NuclideSpectra(), [](std::string& o, const TEnergySpectrum& s) {
    o += "{\"Counts\":";
    appendFloats(o, s.data(), s.size());
    o.push_back('}');
  });
  out.push_back(',');
  appendKey(out, "FLengthES");
  // Written as the constant kEnergyBins and never read back; the reader checks each Counts length
  // against kEnergyBins instead.
  appendInt(out, kEnergyBins);
  out.push_back(',');
  appendKey(out, "FScalingFactors");
  appendFloats(out, t.Scalingfactors().data(), t.Scalingfactors().size());
  out.push_back(',');
  appendKey(out, "FResolution");
  appendFloats(out, t.Resolution().data(), 3);
  out.push_back(',');
  appendKey(out, "FDetectorType");
  appendInt(out, t.DetectorType());
  out.push_back(',');
  appendKey(out, "FStabInterval");
  const float interval[2] = {t.Stabinterval().Min, t.Stabinterval().Max};
  appendFloats(out, interval, 2);
  out.push_back(',');
  appendKey(out, "FToolDiameter");
  appendInt(out, t.ToolDiameter());
  out.push_back('}');
  // The compact writer leaves only ASCII, so the 8-bit form is the same text.
  return encipherText ? encipher(out, kCipherKey1) : out;
}

// deciphered counts the decipherings done: the text is tried as given, then after one and after
// two, and a third failed parse returns nullptr. Any klio::Error raised while reading also gives
// nullptr.
std::unique_ptr<TGammaTools> readCalibrationText(std::string_view text) {
  std::string current(text);
  json::Document doc;
  try {
    for (int deciphered = 0;; ++deciphered) {
      const std::string utf8 = cp1252ToUtf8(current);
      if (parseContainer(doc, utf8)) return readPlain(doc, utf8);
      if (deciphered == 2) return nullptr;
      std::optional<std::string> plain = decipher(current, kCipherKey1);
      // A text that cannot be deciphered ends the attempts at once.
      if (!plain) return nullptr;
      current = std::move(*plain);
    }
  } catch (const Error&) {
    return nullptr;
  }
}

}  // namespace klio
