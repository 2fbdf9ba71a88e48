/*
 * Rewrites lines in older logger layouts into current records, and builds the fixed sensor
 * descriptions that those rewrites inject. convert looks only at the first record of a line. A
 * non-JSON first line is tried as an enciphered calibration set. A spectrometer GUID, or a GPS
 * sensor the project lacks, hands a description to parserFunction_ before the line is returned.
 * Borehole and external-data records are rebuilt. Each rebuild writes into build_ and then swaps
 * it with replacement_, so the returned replacement stays valid until the next conversion. The
 * description texts and their parsed documents are function-local statics, built on first use and
 * shared by all instances.
 */
#include "input/TLegacyFixer.h"

#include <charconv>
#include <utility>

#include "json/Builder.h"
#include "json/JsonError.h"
#include "json/Read.h"
#include "json/Writer.h"
#include "model/TLumvarProject.h"
#include "platform/Cipher.h"

namespace klio {

namespace {

// One quantity of the STABSPECTRO description. Each non-null text becomes one member, quoted or
// bare as appendMember is told, so low, high, resolution and accuracy must already be valid JSON
// number text.
struct MeasureRow {
  const char* label;
  const char* descriptor;
  const char* type;
  const char* unit;
  const char* unitEx;  // null: member absent
  const char* low;     // null: member absent
  const char* high;
  const char* resolution;
  const char* accuracy;
  const char* syncMethod;
};

// Appends "name":text to an object being written, or nothing when text is null. The comma is left
// out only right after the opening brace, so the caller must have written '{' first. Texts are
// inserted without escaping, so they must hold no quotes or backslashes. Example: out "{" plus
// name a, text 1, unquoted gives {"a":1, and a second call adds ,"b":… after it.
void appendMember(std::string& out, const char* name, const char* text, bool quoted) {
  if (text == nullptr) return;
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
  if (quoted) out += '"';
  out += text;
  if (quoted) out += '"';
}

// Builds the one-record array that describes the STABSPECTRO sensor: a fixed sensorConfig, then
// one sensorMeasures entry per table row, in table order.
std::string buildStabSpectro() {
  static const MeasureRow rows[] = {
      {"Depth", "Depthofmeasurement", "number", "s", "meter(m)", "0", "4294967295", "0.01", "0.01", nullptr},
      {"Livetime", "Timethesensoractuallymeasured", "number", "s", "second(s)", "0", "4294967295", "0.001", "0.001",
       nullptr},
      {"Realtime", "Timethemeasurementtook", "number", "s", "second(s)", "0", "4294967295", "0.001", "0.001", nullptr},
      {"Total", "Totalcountsinsidethespectrum", "number", "cnts", "count(s)", "0", "4294967295", "1", "1", nullptr},
      {"Cosmics", "Detectedcountsabovethelastchannel", "number", "cnts", "count(s)", "0", "4294967295", "1", "1",
       nullptr},
      {"K40", "Activityconcentrationsforpotassium-40", "array", "Bq/kg", "Bequerelperkilogram", nullptr, nullptr,
       "0.001", "0.001", "0"},
      {"sK40", "Uncertaintyofactivityconcentrationsforpotassium-40", "array", "Bq/kg", "Bequerelperkilogram", nullptr,
       nullptr, "0.001", "0.001", "0"},
      {"U238", "Activityconcentrationsforuranium-238", "array", "Bq/kg", "Bequerelperkilogram", nullptr, nullptr,
       "0.001", "0.001", "0"},
      {"sU238", "Uncertaintyofactivityconcentrationsforuranium-238", "array", "Bq/kg", "Bequerelperkilogram", nullptr,
       nullptr, "0.001", "0.001", "0"},
      {"Th232", "Activityconcentrationsforthorium-232", "array", "Bq/kg", "Bequerelperkilogram", nullptr, nullptr,
       "0.001", "0.001", "0"},
      {"sTh232", "Uncertaintyofactivityconcentrationsforthorium-232", "array", "Bq/kg", "Bequerelperkilogram", nullptr,
       nullptr, "0.001", "0.001", "0"},
      {"Cs137", "Activityconcentrationsforcesium-137", "array", "Bq/kg", "Bequerelperkilogram", nullptr, nullptr,
       "0.001", "0.001", "0"},
      {"sCs137", "Uncertaintyofactivityconcentrationsforcesium-137", "array", "Bq/kg", "Bequerelperkilogram", nullptr,
       nullptr, "0.001", "0.001", "0"},
      {"A1", "A1stabilizationparameter", "number", "", "", nullptr, nullptr, "0.01", "0.01", nullptr},
      {"Q", "Qualityoffitindication", "number", "", "", "0", nullptr, "0.001", "0.001", nullptr},
      {"StabSpectrum", "Astabilizedgamma-rayspectrum", "array", "cnts", "count(s)", "0", "4294967295", "0.001", "0.001",
       nullptr},
  };
  // The raw literals need no escaping of their quotes. The prefix stops with the sensorMeasures
  // array still open, for the loop to fill.
  std::string s =
      R"([{"objectVersion":"1.0","eID":"STABSPECTRO","classID":"Lumvar","sensorConfig":)"
      R"({"MCAconfig":{"Serial":2878,"Firmware":"18.02","Hardware":"14.00","Highvoltage":0,"Channels":512,"Polarity":"poNegative","Gain":"34.5000","Shapingtime":"1.0","Flattoptime":"1.2"},)"
      R"("LumvarConfig":{"Showhints":false,"IncludeOriginalSpectrum":false,"OCFfolder":"/config/OCF/","OCFfile":"detector-0001_calibration.ocf","Fitmode":1,"Processingmode":1,"Smartfit":3,"Repeatedfit":3,"Conditionalfit":[0,0,0,0],)"
      R"("Windows":{"K40":{"LLD":1370,"ULD":1570},"U238":{"LLD":1660,"ULD":1860},"Th232":{"LLD":2410,"ULD":2810},"Cs137":{"LLD":560,"ULD":760}}},)"
      R"("SpectrumParserconfig":{"Serial":2878,"Firmware":"18.02","Hardware":"14.00","Highvoltage":0,"Channels":512,"Polarity":"poNegative","Gain":"34.5000","Shapingtime":"1.0","Flattoptime":"1.2"}},)"
      R"("sensorMeasures":[)";
  // first suppresses the separating comma before the first measure only.
  bool first = true;
  for (const MeasureRow& r : rows) {
    if (!first) s += ',';
    first = false;
    s += '{';
    appendMember(s, "measureLabel", r.label, true);
    appendMember(s, "measureDescriptor", r.descriptor, true);
    appendMember(s, "measureType", r.type, true);
    appendMember(s, "measureUnit", r.unit, true);
    // A row with a null unitEx, low, high or syncMethod leaves that member out entirely; it does
    // not write null.
    appendMember(s, "measureUnitEx", r.unitEx, true);
    // Limits, resolution, accuracy and synchronisation method go out unquoted, as JSON numbers.
    appendMember(s, "measureLow", r.low, false);
    appendMember(s, "measureHigh", r.high, false);
    appendMember(s, "measureResolution", r.resolution, false);
    appendMember(s, "measureAccuracy", r.accuracy, false);
    appendMember(s, "synchronisation_method", r.syncMethod, false);
    s += '}';
  }
  // Closes the measure array, the record object and the outer array that the line consists of.
  s += "]}]";
  return s;
}

// Builds the GPS_external description the same way. Every measure is written with type number, and
// the members appear in name order.
std::string buildGpsExternal() {
  struct Row {
    const char* accuracy;
    const char* descriptor;
    const char* label;
    const char* resolution;
    const char* unit;
    const char* unitEx;
  };
  // The Date row has no accuracy or resolution, and the last two rows have no unitEx; those
  // members are omitted from their measures.
  static const Row rows[] = {
      {nullptr, "Date from the GPS", "Date", nullptr, "UTM", "Milliseconds since 1970"},
      {"1e-7", "Latitude = Geographic coordinate that specifies the north-south position seen from the equator", "Lat",
       "1e-7", "degree", "degree as seen from the equator"},
      {"1e-7",
       "Longitude = Geographic coordinate that specifies the east-west position seen from the Royal Observatory, "
       "Greenwich, England",
       "Lon", "1e-7", "degree", "degree as seen from Greenwich"},
      {"0.001", "Altitude above the ground", "Height", "0.001", "meter", "Meter above the ground"},
      {"0.001", "Height above mean sea level", "HeightMSL", "0.001", "meter", "Meter above mean sea level"},
      {"1", "Number of sats used in fix", "noSat", "1", "", nullptr},
      {"0.01", "horizontal dillution of precision", "hDOP", "0.01", "", nullptr},
  };
  // Here objectVersion is the bare number 1, whereas the STABSPECTRO description writes it as a
  // text.
  std::string s =
      R"([{"classID":"GPS","eID":"GPS_external","objectVersion":1,"sensorConfig":)"
      R"({"Enabled":true,"ID":"GPS","eID":"GPS_external","interval":200,"port":"External-serial","type":"External-Serial"},)"
      R"("sensorMeasures":[)";
  bool first = true;
  for (const Row& r : rows) {
    if (!first) s += ',';
    first = false;
    s += '{';
    appendMember(s, "measureAccuracy", r.accuracy, false);
    appendMember(s, "measureDescriptor", r.descriptor, true);
    appendMember(s, "measureLabel", r.label, true);
    appendMember(s, "measureResolution", r.resolution, false);
    appendMember(s, "measureType", "number", true);
    appendMember(s, "measureUnit", r.unit, true);
    appendMember(s, "measureUnitEx", r.unitEx, true);
    s += '}';
  }
  s += "]}]";
  return s;
}

// The text of an element of e read with a default, as the records read texts.
std::string readText(json::Value e, std::string_view name) {
  std::string out;
  json::readOptional(e, name, out);
  return out;
}

// A 4-byte float as a JSON number that reads back as the same float.
void appendFloatNumber(json::Builder& b, float f) {
  // A float is widened to double and written as the shortest text of that double, which parses
  // back to the same double and, when narrowed, to the same float. Example: 0.1f is written as
  // 0.10000000149011612, not 0.1. 32 bytes hold any such text.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f));
  b.number(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace

TLegacyFixer::TLegacyFixer(ParserFunction parserFunction) : parserFunction_(std::move(parserFunction)) {}

TLegacyFixer::~TLegacyFixer() = default;

// Built on the first call and kept for the life of the program; C++ initialises a function-local
// static only once, even with concurrent callers.
const std::string& TLegacyFixer::stabSpectroDescription() {
  static const std::string text = buildStabSpectro();
  return text;
}

const std::string& TLegacyFixer::gpsExternalDescription() {
  static const std::string text = buildGpsExternal();
  return text;
}

// Parsed from the stored text, so the document and stabSpectroDescription hold the same
// description.
const json::Document& TLegacyFixer::stabSpectroDocument() {
  static const json::Document doc = json::Document::fromText(stabSpectroDescription());
  return doc;
}

const json::Document& TLegacyFixer::gpsExternalDocument() {
  static const json::Document doc = json::Document::fromText(gpsExternalDescription());
  return doc;
}

// Makes one number-typed measure, with unit unknown, for each member of v except the data member
// itself, then one for each member of data. data is matched by index, so only that exact member is
// skipped. Example: v {"a":1,"data":{"b":2,"c":3}} gives measures labelled a, b and c.
std::string TLegacyFixer::externalDataDescription(json::Value v, json::Value data) {
  std::string s =
      R"([{"classID":"External","eID":"JSON_external","objectVersion":1,"sensorConfig":{"Generator":"kLIO parser"},"sensorMeasures":[)";
  bool first = true;
  auto element = [&](std::string_view name) {
    if (!first) s += ',';
    first = false;
    s += R"({"measureDescriptor":"External","measureLabel":")";
    // Labels come from the file's member names, so they are escaped; every other text here is
    // fixed.
    json::appendRecordEscaped(s, name);
    s += R"(","measureType":"number","measureUnit":"unknown","measureUnitEx":"unknown","measureAccuracy":1e-07})";
  };
  for (json::Value m : v.members())
    if (!data.exists() || m.index() != data.index()) element(m.name());
  if (data.exists())
    for (json::Value m : data.members()) element(m.name());
  s += "]}]";
  return s;
}

const json::Document* TLegacyFixer::convert(std::string_view line, const json::Document* parsed, std::uint32_t lineNr) {
  // current starts as the caller's document and changes to replacement_ only when a bare
  // enciphered first line is recognised.
  const json::Document* current = parsed;

  // A calibration data set written as the bare first line of the file.
  if (lineNr == 0 && parsed == nullptr) {
    for (std::uint16_t key : kCipherKeys) {
      std::optional<std::string> plain = decipher(line, key);
      if (!plain || !scratch_.tryParse(*plain)) continue;
      json::Value root = scratch_.root();
      if (!root.isArray() || root.size() != 1) continue;
      json::Value first = root.at(0);
      if (!first.isObject() || !first.has("FToolDiameter")) continue;
      // The new record carries the line's enciphered text as it stands, not the plaintext, under
      // the name Unknown.
      json::Builder b(replacement_);
      b.beginArray().beginObject();
      b.key("ocf_name").string("Unknown");
      b.key("encrypted_ocf_string").string(line);
      b.endObject().endArray();
      current = &replacement_;
      break;
    }
  }
  // A line that is neither JSON nor a recognised calibration set goes back to the caller as not
  // JSON.
  if (current == nullptr) return nullptr;
  json::Value root = current->root();
  // Only the first element of the array is examined; a non-array or an empty array passes through
  // unchanged.
  if (!root.isArray() || root.size() == 0) return current;
  json::Value e = *root.elements().begin();

  // Borehole conversion.
  if (readText(e, "MSGUID") == kStabSpectroGuid) parserFunction_(stabSpectroDocument());
  const std::string eId = readText(e, "eID");
  // convertsRecord reads the project as it is at this moment, so GPS injection stops once the
  // project holds a GPS_external Lat; any other eID returns the line unchanged.
  if (!convertsRecord(eId, FLumvarProject)) return current;
  if (eId == "BoreHoleMeasurement") {
    convertBorehole(e);
    return &replacement_;
  }

  // External-data conversion.
  if (eId == "JSON_external") {
    json::Value v = e.find("v");
    if (v.exists()) {
      if (!v.isObject()) throw json::ReadError("The member \"v\" of external data is not an object");
      convertExternal(e, v);
      return &replacement_;
    }
  }

  // GPS conversion.
  if (!e.has("classID") && eId == "GPS_external") parserFunction_(gpsExternalDocument());
  return current;
}

bool TLegacyFixer::convertsRecord(std::string_view eId, const TLumvarProject* project) {
  if (eId == "BoreHoleMeasurement" || eId == "JSON_external") return true;
  return eId == "GPS_external" && (project == nullptr || project->getQuantity("GPS_external", "Lat") == nullptr);
}

// Needs v to be an object with AConc and SConc arrays of at least three entries each. Four values
// are taken when AConc has more than three, and SConc must then have four as well. Example: AConc
// of 5 and SConc of 3 gives n 4 and throws; AConc of 3 and SConc of 5 gives n 3.
void TLegacyFixer::convertBorehole(json::Value e) {
  json::Value v = e.find("v");
  if (!v.isObject()) throw json::ReadError("Borehole measurement without an object \"v\"");
  json::Value a = v.find("AConc");
  json::Value s = v.find("SConc");
  if (!a.isArray() || !s.isArray() || a.size() < 3 || s.size() < 3)
    throw json::ReadError("Borehole measurement without concentrations");
  const std::size_t n = a.size() > 3 ? 4 : 3;
  if (s.size() < n) throw json::ReadError("Borehole measurement without concentrations");
  // Sized for the largest n, 4.
  float conc[4], sigma[4];
  {
    std::size_t i = 0;
    // Both loops stop after n elements, so extra entries are ignored; a non-number among the first
    // n throws.
    for (json::Value x : a.elements()) {
      if (i == n) break;
      if (!json::toFloat(x, conc[i++])) throw json::ReadError("Concentration is not a number");
    }
    i = 0;
    for (json::Value x : s.elements()) {
      if (i == n) break;
      if (!json::toFloat(x, sigma[i++])) throw json::ReadError("Concentration is not a number");
    }
  }
  // Paired by position with the first n values: K40, U238, Th232 and, when n is 4, Cs137.
  static const char* const names[4][2] = {{"K40", "sK40"}, {"U238", "sU238"}, {"Th232", "sTh232"}, {"Cs137", "sCs137"}};

  json::Builder b(build_);
  b.beginArray().beginObject();
  // Only the first eID member is dropped. The new eID STABSPECTRO is written last, after all the
  // copied members.
  bool eIdDropped = false;
  for (json::Value m : e.members()) {
    if (!eIdDropped && m.name() == "eID") {
      eIdDropped = true;
      continue;
    }
    b.key(m.name());
    // Every member except v is copied as it stands; v is rebuilt in place, so the record keeps its
    // member order.
    if (m.index() != v.index()) {
      b.value(m);
      continue;
    }
    b.beginObject();
    for (json::Value vm : v.members()) {
      // AConc and SConc are left out. The other members of v keep their order, and the named
      // values follow them.
      if (vm.index() == a.index() || vm.index() == s.index()) continue;
      b.key(vm.name()).value(vm);
    }
    for (std::size_t i = 0; i < n; ++i) {
      b.key(names[i][0]);
      appendFloatNumber(b, conc[i]);
      b.key(names[i][1]);
      appendFloatNumber(b, sigma[i]);
    }
    b.endObject();
  }
  b.key("eID").string("STABSPECTRO");
  b.endObject().endArray();
  // The finished record moves into replacement_, which convert returns; build_ is left holding the
  // previous replacement.
  std::swap(build_, replacement_);
}

void TLegacyFixer::convertExternal(json::Value e, json::Value v) {
  // A data member that is not an object is treated as absent, so it stays in v as an ordinary
  // member.
  json::Value data = v.find("data");
  if (!data.isObject()) data = json::Value();
  // Only the first external record seen by this converter produces a description, which is handed
  // to the parser before the converted line. Later records with other members get no new
  // description.
  if (!externalDataMetaAdded_) {
    externalDataMetaAdded_ = true;
    injected_.parse(externalDataDescription(v, data));
    parserFunction_(injected_);
  }
  json::Builder b(build_);
  b.beginArray().beginObject();
  for (json::Value m : e.members()) {
    b.key(m.name());
    if (m.index() != v.index()) {
      b.value(m);
      continue;
    }
    b.beginObject();
    // Data's members are appended after the rest of v, so a name present in both appears twice in
    // the output object.
    for (json::Value vm : v.members())
      if (!data.exists() || vm.index() != data.index()) b.key(vm.name()).value(vm);
    if (data.exists())
      for (json::Value dm : data.members()) b.key(dm.name()).value(dm);
    b.endObject();
  }
  b.endObject().endArray();
  std::swap(build_, replacement_);
}

// Parses into a local document, which lives only for this call. The text is rewritten only when
// convert answered a replacement, which includes a recognised enciphered first line. An unparsed
// or unchanged line keeps its text.
void TLegacyFixer::parseLine(std::string& line, std::uint32_t lineNr) {
  json::Document parsed;
  const json::Document* in = parsed.tryParse(line) ? &parsed : nullptr;
  const json::Document* out = convert(line, in, lineNr);
  if (out != nullptr && out != in) line = json::toCompact(out->root());
}

}  // namespace klio
