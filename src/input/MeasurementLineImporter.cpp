#include "input/MeasurementLineImporter.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "input/TLegacyFixer.h"
#include "json/Builder.h"
#include "model/TLumvarProject.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "platform/DateTime.h"

namespace klio {

namespace ond = simdjson::ondemand;

namespace {

// Deeper values are left to the general path, which has the final word.
constexpr int kMaxDepth = 64;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isNumberStart(std::string_view token) {
  return !token.empty() && (token[0] == '-' || (token[0] >= '0' && token[0] <= '9'));
}

// Walks a value that is not imported, with the checks of the document parser.
bool validate(ond::value v, int depth) {
  if (depth > kMaxDepth) return false;
  ond::json_type type;
  if (v.type().get(type)) return false;
  switch (type) {
    case ond::json_type::array: {
      ond::array a;
      if (v.get_array().get(a)) return false;
      for (auto element : a) {
        ond::value x;
        if (element.get(x) || !validate(x, depth + 1)) return false;
      }
      return true;
    }
    case ond::json_type::object: {
      ond::object o;
      if (v.get_object().get(o)) return false;
      for (auto field : o) {
        std::string_view key;
        ond::value x;
        if (field.unescaped_key().get(key) || field.value().get(x) || !validate(x, depth + 1)) return false;
      }
      return true;
    }
    case ond::json_type::number:
      return json::isValidNumberText(trimRight(v.raw_json_token()));
    case ond::json_type::string: {
      std::string_view s;
      return !v.get_string().get(s);
    }
    case ond::json_type::boolean: {
      bool b;
      return !v.get_bool().get(b);
    }
    case ond::json_type::null: {
      bool isNull = false;
      return !v.is_null().get(isNull) && isNull;
    }
  }
  return false;
}

// An integer member ("vT", "id") as the records read it: a valid number
// written without fraction or exponent, within the type's range.
template <class T>
bool readInteger(ond::value v, T& out) {
  std::string_view t = trimRight(v.raw_json_token());
  if (!isNumberStart(t) || !json::isValidNumberText(t)) return false;
  for (char c : t)
    if (c == '.' || c == 'e' || c == 'E') return false;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size();
}

// A number as a double; anything unusual (out of range included) declines.
bool readDouble(std::string_view token, double& out) {
  std::string_view t = trimRight(token);
  if (!json::isValidNumberText(t)) return false;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size();
}

// One spectrum channel: a number read as a double and narrowed to a float.
// Counts are small integers: up to seven plain digits are exact in a float;
// their bits are collected in `wholeBits` (the largest count is below 256 when
// the bits are, below 65536 likewise); any other value widens `form` itself.
inline bool readChannel(std::string_view token, float& out, std::uint32_t& wholeBits,
                        TRecordDataArray::ValueForm& form) {
  const char* p = token.data();
  const std::size_t n = token.size();
  std::uint32_t k = 0;
  std::size_t i = 0;
  while (i < n && i < 8 && static_cast<unsigned char>(p[i] - '0') <= 9) {
    k = k * 10 + static_cast<std::uint32_t>(p[i] - '0');
    ++i;
  }
  if (i > 0 && i <= 7 && (i == 1 || p[0] != '0')) {
    std::size_t j = i;
    while (j < n && isSpace(p[j])) ++j;
    if (j == n) {
      out = static_cast<float>(k);
      wholeBits |= k;
      return true;
    }
  }
  double d;
  if (!isNumberStart(token) || !readDouble(token, d)) return false;
  const float f = static_cast<float>(d);
  if (std::isinf(f)) return false;
  out = f;
  form = std::max(form, TRecordDataArray::formOf(f));
  return true;
}

// A whole JSON array of plain counts (up to seven digits each, no sign,
// fraction, exponent or leading zero; white space anywhere a JSON text allows
// it) read straight from the text from its "[" on: the values into out, their
// bits into wholeBits. Answers the count of values, or -1 when the text is
// anything else (the array is then read element by element) or holds more
// than `room` values. `end` bounds the text.
long readCountList(const char* p, const char* end, float* out, std::size_t room, std::uint32_t& wholeBits) {
  auto skipSpace = [&] {
    while (p != end && isSpace(*p)) ++p;
  };
  ++p;  // "["
  skipSpace();
  if (p != end && *p == ']') return 0;
  std::size_t n = 0;
  std::uint32_t bits = 0;
  for (;;) {
    if (p == end || static_cast<unsigned char>(*p - '0') > 9) return -1;
    const char* const first = p;
    std::uint32_t k = static_cast<std::uint32_t>(*p++ - '0');
    while (p != end && static_cast<unsigned char>(*p - '0') <= 9) k = k * 10 + static_cast<std::uint32_t>(*p++ - '0');
    const auto digits = p - first;
    if (digits > 7 || (digits > 1 && *first == '0') || n == room) return -1;
    out[n++] = static_cast<float>(k);
    bits |= k;
    skipSpace();
    if (p == end) return -1;
    if (*p == ']') break;
    if (*p != ',') return -1;
    ++p;
    skipSpace();
  }
  wholeBits |= bits;
  return static_cast<long>(n);
}

using ValueForm = TRecordDataArray::ValueForm;

// The form of whole counts whose bits are `wholeBits`, widened to `form`.
ValueForm formOfCounts(std::uint32_t wholeBits, ValueForm form) {
  const ValueForm counts = !TRecordDataArray::packingEnabled() ? ValueForm::kSingle
                           : wholeBits <= 0xFF                 ? ValueForm::kByte
                           : wholeBits <= 0xFFFF               ? ValueForm::kWord
                                                               : ValueForm::kSingle;
  return std::max(counts, form);
}

}  // namespace

// Lookups of one eID, valid while the project's quantity and sensor lists
// keep their sizes: the sensor, whether the layout conversion concerns its
// records, and its quantities by label.
struct MeasurementLineImporter::CachedSensor {
  std::string eId;
  TRecordSensor* sensor;
  bool converted;
  std::vector<std::pair<std::string, TRecordQuantity*>> quantities;
};

// The members of the record besides "v".
struct MeasurementLineImporter::Header {
  bool haveEId = false, haveVT = false, haveId = false, haveV = false;
  std::string_view eId;
  std::int64_t vT = 0;
  std::int32_t id = -1;
};

struct MeasurementLineImporter::State {
  ond::parser parser;
  std::string padded;
  const char* lineEnd = nullptr;  // of the text being parsed
  std::vector<float> channels = std::vector<float>(TRecordDataArray::kMaxLength);
  std::vector<TRecordData*> values;
  std::vector<CachedSensor> sensorCache;
  std::size_t cachedQuantityCount = 0;
  std::size_t cachedSensorCount = 0;
  const TLumvarProject* cachedProject = nullptr;
};

MeasurementLineImporter::MeasurementLineImporter() : FState(std::make_unique<State>()) {}

MeasurementLineImporter::~MeasurementLineImporter() = default;

MeasurementLineImporter::CachedSensor& MeasurementLineImporter::lookupSensor(TLumvarProject* project,
                                                                                  std::string_view eId) {
  State& st = *FState;
  if (st.cachedProject != project || st.cachedQuantityCount != project->quantities().size() ||
      st.cachedSensorCount != project->sensors().size() || st.sensorCache.size() > 64) {
    st.sensorCache.clear();
    st.cachedProject = project;
    st.cachedQuantityCount = project->quantities().size();
    st.cachedSensorCount = project->sensors().size();
  }
  for (CachedSensor& c : st.sensorCache)
    if (c.eId == eId) return c;
  st.sensorCache.push_back(
      {std::string(eId), project->getSensorByEId(eId), TLegacyFixer::convertsRecord(eId, project), {}});
  return st.sensorCache.back();
}

TRecordQuantity* MeasurementLineImporter::lookupQuantity(TLumvarProject* project, CachedSensor& sensor,
                                                         std::string_view label) {
  if (sensor.sensor == nullptr) return nullptr;
  for (const auto& [name, q] : sensor.quantities)
    if (name == label) return q;
  TRecordQuantity* q = project->getQuantity(sensor.sensor, label);
  if (sensor.quantities.size() < 256) sensor.quantities.emplace_back(std::string(label), q);
  return q;
}

bool MeasurementLineImporter::declines(std::string_view eId, const CachedSensor& sensor,
                                       const Context& cx) {
  // Markers change the reader's state; older layouts are the conversion's.
  if (eId == "MARKER" || (cx.fixLegacyIssues && sensor.converted)) return true;
  return cx.skipPaused && cx.paused;
}

// The members of "v": numbers and arrays of the sensor's quantities into the
// project, anything else validated and skipped.
bool MeasurementLineImporter::importValues(ond::value v, CachedSensor& sensor, const Context& cx) {
  State& st = *FState;
  TLumvarProject* const project = cx.project;
  ond::object members;
  if (v.get_object().get(members)) return false;
  for (auto member : members) {
    std::string_view name;
    ond::value x;
    if (member.unescaped_key().get(name) || member.value().get(x)) return false;
    TRecordQuantity* const q = lookupQuantity(project, sensor, name);
    if (q == nullptr) {
      if (!validate(x, 4)) return false;
      continue;
    }
    const std::string_view token = x.raw_json_token();
    if (!token.empty() && token[0] == '[') {
      TRecordDataArray* a = importArray(x, q, cx);
      if (a == nullptr) return false;
      st.values.push_back(a);
    } else if (isNumberStart(token)) {
      double d;
      if (!readDouble(token, d)) return false;
      st.values.push_back(project->newData(q, cx.targetSet, d));
    } else if (!validate(x, 4)) {
      return false;
    }
  }
  return true;
}

// A spectrum, stored packed: its form comes out of the reading.
TRecordDataArray* MeasurementLineImporter::importArray(ond::value x, TRecordQuantity* q, const Context& cx) {
  State& st = *FState;
  const char* const text = x.raw_json_token().data();
  ond::array channels;
  if (x.get_array().get(channels)) return nullptr;
  std::uint32_t wholeBits = 0;
  ValueForm form = ValueForm::kByte;
  // Spectra of plain counts as a rule: read from the text at once, the array
  // then only skipped.
  long counted = readCountList(text, st.lineEnd, st.channels.data(), TRecordDataArray::kMaxLength, wholeBits);
  std::size_t n = 0;
  if (counted >= 0) {
    std::string_view skipped;
    if (channels.raw_json().get(skipped)) return nullptr;
    n = static_cast<std::size_t>(counted);
  } else {
    for (auto c : channels) {
      ond::value cv;
      if (c.get(cv) || n == TRecordDataArray::kMaxLength) return nullptr;
      if (!readChannel(cv.raw_json_token(), st.channels[n], wholeBits, form)) return nullptr;
      ++n;
    }
  }
  TRecordDataArray* a = cx.project->newDataArray(q, cx.targetSet);
  a->assignValues(std::span<const float>(st.channels.data(), n), formOfCounts(wholeBits, form));
  return a;
}

// The members of the record object; "v" imported when its eID comes first.
bool MeasurementLineImporter::importRecord(ond::value value, const Context& cx, Header& h) {
  ond::object record;
  if (value.get_object().get(record)) return false;
  for (auto field : record) {
    std::string_view key;
    ond::value val;
    if (field.unescaped_key().get(key) || field.value().get(val)) return false;
    if (key == "v" && !h.haveV) {
      h.haveV = true;
      if (!h.haveEId) return false;
      CachedSensor& sensor = lookupSensor(cx.project, h.eId);
      if (declines(h.eId, sensor, cx) || !importValues(val, sensor, cx)) return false;
    } else if (key == "eID" && !h.haveEId) {
      h.haveEId = true;
      if (val.get_string().get(h.eId)) return false;
    } else if (key == "vT" && !h.haveVT) {
      h.haveVT = true;
      if (!readInteger(val, h.vT)) return false;
    } else if (key == "id" && !h.haveId) {
      h.haveId = true;
      if (!readInteger(val, h.id)) return false;
    } else if (key == "classID" || key == "MSGUID") {
      return false;
    } else if (!validate(val, 3)) {
      return false;
    }
  }
  return true;
}

bool MeasurementLineImporter::tryImport(std::string_view line, const Context& cx) {
  State& st = *FState;
  simdjson::padded_string_view input;
  if (cx.linePadded) {
    // The reader's buffer has readable bytes after the line: parsed in place.
    input = simdjson::padded_string_view(line.data(), line.size(), line.size() + simdjson::SIMDJSON_PADDING);
  } else {
    const std::size_t need = line.size() + simdjson::SIMDJSON_PADDING;
    if (st.padded.capacity() < need) st.padded.reserve(need + need / 2);
    st.padded.assign(line);
    input = simdjson::padded_string_view(st.padded.data(), line.size(), st.padded.capacity());
  }

  st.lineEnd = input.data() + input.size();
  ond::document doc;
  if (st.parser.iterate(input).get(doc)) return false;
  ond::array top;
  if (doc.get_array().get(top)) return false;

  st.values.clear();
  Header h;
  bool first = true;
  for (auto element : top) {
    ond::value value;
    if (element.get(value)) return false;
    if (first) {
      first = false;
      if (!importRecord(value, cx, h)) return false;
    } else if (!validate(value, 2)) {  // further elements are ignored, but must be valid
      return false;
    }
  }
  if (first || !h.haveV) return false;
  if (h.haveVT && h.vT == 0) return false;
  // Nothing may follow the array.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return false;

  if (st.values.empty()) return true;
  std::unique_ptr<TRecordMeasurement> m = cx.project->newMeasurement();
  m->setId(h.id);
  m->setTimeStamp(msToDateTime(h.vT));
  m->addData(std::span<TRecordData* const>(st.values));
  cx.project->addMeasurement(std::move(m));
  return true;
}

}  // namespace klio
