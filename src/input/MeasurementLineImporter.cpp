#include "input/MeasurementLineImporter.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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
// Counts are small integers: up to seven plain digits are exact in a float.
inline bool readChannel(std::string_view token, float& out) {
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
      return true;
    }
  }
  double d;
  if (!isNumberStart(token) || !readDouble(token, d)) return false;
  const float f = static_cast<float>(d);
  if (std::isinf(f)) return false;
  out = f;
  return true;
}

}  // namespace

struct MeasurementLineImporter::State {
  ond::parser parser;
  std::string padded;
  std::vector<float> channels = std::vector<float>(TRecordDataArray::kMaxLength);
  std::vector<TRecordData*> values;
  // Quantity lookups of this file, valid while the project's quantity and
  // sensor lists keep their sizes.
  struct CachedQuantity {
    TRecordSensor* sensor;
    std::string label;
    TRecordQuantity* quantity;
  };
  std::vector<CachedQuantity> quantityCache;
  std::size_t cachedQuantityCount = 0;
  std::size_t cachedSensorCount = 0;
  const TLumvarProject* cachedProject = nullptr;
};

MeasurementLineImporter::MeasurementLineImporter() : FState(std::make_unique<State>()) {}

MeasurementLineImporter::~MeasurementLineImporter() = default;

TRecordQuantity* MeasurementLineImporter::lookupQuantity(TLumvarProject* project, TRecordSensor* sensor,
                                                         std::string_view label) {
  State& st = *FState;
  if (st.cachedProject != project || st.cachedQuantityCount != project->quantities().size() ||
      st.cachedSensorCount != project->sensors().size() || st.quantityCache.size() > 256) {
    st.quantityCache.clear();
    st.cachedProject = project;
    st.cachedQuantityCount = project->quantities().size();
    st.cachedSensorCount = project->sensors().size();
  }
  for (const State::CachedQuantity& c : st.quantityCache)
    if (c.sensor == sensor && c.label == label) return c.quantity;
  TRecordQuantity* q = project->getQuantity(sensor, label);
  st.quantityCache.push_back({sensor, std::string(label), q});
  return q;
}

bool MeasurementLineImporter::tryImport(std::string_view line, const Context& cx) {
  State& st = *FState;
  const std::size_t need = line.size() + simdjson::SIMDJSON_PADDING;
  if (st.padded.capacity() < need) st.padded.reserve(need + need / 2);
  st.padded.assign(line);
  simdjson::padded_string_view input(st.padded.data(), line.size(), st.padded.capacity());

  ond::document doc;
  if (st.parser.iterate(input).get(doc)) return false;
  ond::array top;
  if (doc.get_array().get(top)) return false;

  TLumvarProject* const project = cx.project;
  st.values.clear();
  bool first = true;
  bool haveEId = false, haveVT = false, haveId = false, haveV = false;
  std::string_view eId;
  std::int64_t vT = 0;
  std::int32_t id = -1;

  for (auto element : top) {
    ond::value value;
    if (element.get(value)) return false;
    if (!first) {
      // Further elements are ignored, but must be valid.
      if (!validate(value, 2)) return false;
      continue;
    }
    first = false;
    ond::object record;
    if (value.get_object().get(record)) return false;
    for (auto field : record) {
      std::string_view key;
      ond::value val;
      if (field.unescaped_key().get(key) || field.value().get(val)) return false;
      if (key == "v" && !haveV) {
        haveV = true;
        if (!haveEId) return false;
        if (eId == "MARKER" || eId == "BoreHoleMeasurement" || eId == "JSON_external") return false;
        if (cx.fixLegacyIssues && eId == "GPS_external" &&
            project->getQuantity("GPS_external", "Lat") == nullptr)
          return false;
        if (cx.skipPaused && cx.paused) return false;
        ond::object members;
        if (val.get_object().get(members)) return false;
        TRecordSensor* const sensor = project->getSensorByEId(eId);
        for (auto member : members) {
          std::string_view name;
          ond::value x;
          if (member.unescaped_key().get(name) || member.value().get(x)) return false;
          TRecordQuantity* const q = sensor != nullptr ? lookupQuantity(project, sensor, name) : nullptr;
          if (q == nullptr) {
            if (!validate(x, 4)) return false;
            continue;
          }
          const std::string_view token = x.raw_json_token();
          if (!token.empty() && token[0] == '[') {
            ond::array channels;
            if (x.get_array().get(channels)) return false;
            std::size_t n = 0;
            for (auto c : channels) {
              ond::value cv;
              if (c.get(cv) || n == TRecordDataArray::kMaxLength) return false;
              if (!readChannel(cv.raw_json_token(), st.channels[n])) return false;
              ++n;
            }
            TRecordDataArray* a = project->newDataArray(q, cx.targetSet);
            a->assignValues(std::span<const float>(st.channels.data(), n));
            st.values.push_back(a);
          } else if (isNumberStart(token)) {
            double d;
            if (!readDouble(token, d)) return false;
            st.values.push_back(project->newData(q, cx.targetSet, d));
          } else if (!validate(x, 4)) {
            return false;
          }
        }
      } else if (key == "eID" && !haveEId) {
        haveEId = true;
        if (val.get_string().get(eId)) return false;
      } else if (key == "vT" && !haveVT) {
        haveVT = true;
        if (!readInteger(val, vT)) return false;
      } else if (key == "id" && !haveId) {
        haveId = true;
        if (!readInteger(val, id)) return false;
      } else if (key == "classID" || key == "MSGUID") {
        return false;
      } else if (!validate(val, 3)) {
        return false;
      }
    }
  }
  if (first || !haveV) return false;
  if (haveVT && vT == 0) return false;
  // Nothing may follow the array.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return false;

  if (st.values.empty()) return true;
  auto m = std::make_unique<TRecordMeasurement>();
  m->setId(id);
  m->setTimeStamp(msToDateTime(vT));
  for (TRecordData* d : st.values) m->addData(d);
  project->addMeasurement(std::move(m));
  return true;
}

}  // namespace klio
