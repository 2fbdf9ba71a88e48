#include "input/MeasurementLineImporter.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "input/TLegacyFixer.h"
#include "json/Builder.h"
#include "model/TLumvarProject.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "platform/DateTime.h"

namespace klio {

namespace ond = simdjson::ondemand;

namespace {

// Equality of two short names (sensor identifiers, quantity labels), compared
// in line: the lookups below run once per value, and a call into the C
// library's memcmp for a dozen bytes cost more than the comparison itself.
inline bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  std::size_t n = a.size();
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n, ++p, ++q)
    if (*p != *q) return false;
  return true;
}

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
bool readInteger(std::string_view token, T& out) {
  std::string_view t = trimRight(token);
  if (!isNumberStart(t) || !json::isValidNumberText(t)) return false;
  for (char c : t)
    if (c == '.' || c == 'e' || c == 'E') return false;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size();
}

template <class T>
bool readInteger(ond::value v, T& out) {
  return readInteger(v.raw_json_token(), out);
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

// A JSON array of plain counts (up to seven digits each, no sign, fraction,
// exponent or leading zero; white space where JSON allows it) read from its
// "[" at p up to `end`: the values into out, their bits into wholeBits, p
// left after the "]". Answers the count of values, or -1 when the text is
// anything else or holds more than `room` values.
long readCountList(const char*& p, const char* end, float* out, std::size_t room, std::uint32_t& wholeBits) {
  auto skipSpace = [&] {
    while (p != end && isSpace(*p)) ++p;
  };
  ++p;  // "["
  skipSpace();
  if (p != end && *p == ']') {
    ++p;
    return 0;
  }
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
  ++p;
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

// A measurement line of the plain layout, read straight from its text:
//   [{"eID":"...","vT":<integer>,"id":<integer>,"v":{"<name>":<number or
//   array of plain counts>,...}}]
// with "vT" and "id" optional and in any order before "v", texts without
// escapes or bytes outside printable ASCII, white space where JSON allows it.
// Anything else (other members, other kinds of value, a duplicate member,
// ...) answers false, and the line goes to the streaming parser.
struct MeasurementLineImporter::PlainLine {
  struct Member {
    std::string_view name;
    bool isArray;
    double value;          // a number
    std::size_t first, n;  // an array: its values in the channel buffer
    std::uint32_t wholeBits;
  };
  std::string_view eId;
  bool haveVT = false, haveId = false;
  std::int64_t vT = 0;
  std::int32_t id = -1;
  std::vector<Member> members;

  bool read(std::string_view line, std::span<float> channels);

 private:
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  void skipSpace() {
    while (p_ != end_ && isSpace(*p_)) ++p_;
  }
  bool take(char c) {
    skipSpace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool text(std::string_view& out);
  bool numberToken(std::string_view& out);
};

bool MeasurementLineImporter::PlainLine::text(std::string_view& out) {
  skipSpace();
  if (p_ == end_ || *p_ != '"') return false;
  const char* const first = ++p_;
  while (p_ != end_ && *p_ != '"') {
    const auto c = static_cast<unsigned char>(*p_);
    if (c < 0x20 || c >= 0x7F || c == '\\') return false;
    ++p_;
  }
  if (p_ == end_) return false;
  out = std::string_view(first, static_cast<std::size_t>(p_ - first));
  ++p_;
  return true;
}

// The characters a JSON number may hold, up to the next delimiter; the
// caller validates the token.
bool MeasurementLineImporter::PlainLine::numberToken(std::string_view& out) {
  skipSpace();
  const char* const first = p_;
  while (p_ != end_ && (static_cast<unsigned char>(*p_ - '0') <= 9 || *p_ == '-' || *p_ == '+' || *p_ == '.' ||
                        *p_ == 'e' || *p_ == 'E'))
    ++p_;
  out = std::string_view(first, static_cast<std::size_t>(p_ - first));
  return !out.empty();
}

bool MeasurementLineImporter::PlainLine::read(std::string_view line, std::span<float> channels) {
  p_ = line.data();
  end_ = line.data() + line.size();
  members.clear();
  eId = {};
  haveVT = haveId = false;
  vT = 0;
  id = -1;
  bool haveEId = false;
  if (!take('[') || !take('{')) return false;
  for (;;) {
    std::string_view key;
    if (!text(key) || !take(':')) return false;
    if (key == "v") {
      if (!haveEId || !take('{')) return false;
      break;
    }
    std::string_view token;
    if (key == "eID" && !haveEId) {
      haveEId = true;
      if (!text(eId)) return false;
    } else if (key == "vT" && !haveVT) {
      haveVT = true;
      if (!numberToken(token) || !readInteger(token, vT)) return false;
    } else if (key == "id" && !haveId) {
      haveId = true;
      if (!numberToken(token) || !readInteger(token, id)) return false;
    } else {
      return false;
    }
    if (!take(',')) return false;
  }
  // The members of "v".
  std::size_t used = 0;
  skipSpace();
  if (p_ != end_ && *p_ == '}') {
    ++p_;
  } else {
    for (;;) {
      Member m{};
      if (!text(m.name) || !take(':')) return false;
      skipSpace();
      if (p_ != end_ && *p_ == '[') {
        m.isArray = true;
        m.first = used;
        const long n = readCountList(p_, end_, channels.data() + used, channels.size() - used, m.wholeBits);
        if (n < 0) return false;
        m.n = static_cast<std::size_t>(n);
        used += m.n;
      } else {
        std::string_view token;
        if (!numberToken(token) || !isNumberStart(token) || !readDouble(token, m.value)) return false;
      }
      members.push_back(m);
      skipSpace();
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        break;
      }
      if (!take(',')) return false;
    }
  }
  // The record and the line end here.
  if (!take('}') || !take(']')) return false;
  skipSpace();
  return p_ == end_;
}

// Lookups of one eID, valid while the project's quantity and sensor lists
// keep their sizes: the sensor, whether the layout conversion concerns its
// records, and its quantities by label.
struct MeasurementLineImporter::CachedSensor {
  std::string eId;
  TRecordSensor* sensor;
  bool converted;
  std::vector<std::pair<std::string, TRecordQuantity*>> quantities;
  // Where the next lookup starts: after the last name found, since a sensor's
  // records name their quantities in the same order line after line.
  std::size_t nextQuantity = 0;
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
  // Scratch room for the counts of one line, written before they are read:
  // left uninitialized, so that making an importer costs no 256 kB fill.
  std::unique_ptr<float[]> channels = std::make_unique_for_overwrite<float[]>(TRecordDataArray::kMaxLength);
  std::vector<TRecordData*> values;
  PlainLine plain;
  std::vector<CachedSensor> sensorCache;
  std::size_t cachedQuantityCount = 0;
  std::size_t cachedSensorCount = 0;
  const TLumvarProject* cachedProject = nullptr;
};

MeasurementLineImporter::MeasurementLineImporter() : state_(std::make_unique<State>()) {}

MeasurementLineImporter::~MeasurementLineImporter() = default;

MeasurementLineImporter::CachedSensor& MeasurementLineImporter::lookupSensor(TLumvarProject* project,
                                                                             std::string_view eId) {
  State& st = *state_;
  if (st.cachedProject != project || st.cachedQuantityCount != project->quantities().size() ||
      st.cachedSensorCount != project->sensors().size() || st.sensorCache.size() > 64) {
    st.sensorCache.clear();
    st.cachedProject = project;
    st.cachedQuantityCount = project->quantities().size();
    st.cachedSensorCount = project->sensors().size();
  }
  for (CachedSensor& c : st.sensorCache)
    if (sameName(c.eId, eId)) return c;
  st.sensorCache.push_back(
      {std::string(eId), project->getSensorByEId(eId), TLegacyFixer::convertsRecord(eId, project), {}, 0});
  return st.sensorCache.back();
}

TRecordQuantity* MeasurementLineImporter::lookupQuantity(TLumvarProject* project, CachedSensor& sensor,
                                                         std::string_view label) {
  if (sensor.sensor == nullptr) return nullptr;
  const std::size_t n = sensor.quantities.size();
  for (std::size_t i = 0, k = sensor.nextQuantity; i < n; ++i, ++k) {
    if (k >= n) k = 0;
    if (sameName(sensor.quantities[k].first, label)) {
      sensor.nextQuantity = k + 1;
      return sensor.quantities[k].second;
    }
  }
  TRecordQuantity* q = project->getQuantity(sensor.sensor, label);
  if (sensor.quantities.size() < 256) sensor.quantities.emplace_back(std::string(label), q);
  return q;
}

bool MeasurementLineImporter::declines(std::string_view eId, const CachedSensor& sensor, const Context& cx) {
  // Markers change the reader's state; older layouts are the conversion's.
  if (eId == "MARKER" || (cx.fixLegacyIssues && sensor.converted)) return true;
  return cx.skipPaused && cx.paused;
}

// The members of "v": numbers and arrays of the sensor's quantities into the
// project, anything else validated and skipped.
bool MeasurementLineImporter::importValues(ond::value v, CachedSensor& sensor, const Context& cx) {
  State& st = *state_;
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
  State& st = *state_;
  ond::array channels;
  if (x.get_array().get(channels)) return nullptr;
  std::size_t n = 0;
  std::uint32_t wholeBits = 0;
  ValueForm form = ValueForm::kByte;
  for (auto c : channels) {
    ond::value cv;
    if (c.get(cv) || n == TRecordDataArray::kMaxLength) return nullptr;
    if (!readChannel(cv.raw_json_token(), st.channels[n], wholeBits, form)) return nullptr;
    ++n;
  }
  TRecordDataArray* a = cx.project->newDataArray(q, cx.targetSet);
  a->assignValues(std::span<const float>(st.channels.get(), n), formOfCounts(wholeBits, form));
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

MeasurementLineImporter::PlainResult MeasurementLineImporter::importPlain(std::string_view line, const Context& cx) {
  State& st = *state_;
  PlainLine& pl = st.plain;
  if (!pl.read(line, std::span<float>(st.channels.get(), TRecordDataArray::kMaxLength))) return PlainResult::kNotPlain;
  return importRead(pl, st.channels.get(), cx);
}

MeasurementLineImporter::PlainResult MeasurementLineImporter::importRead(const PlainLine& pl, const float* channels,
                                                                         const Context& cx) {
  State& st = *state_;
  CachedSensor& sensor = lookupSensor(cx.project, pl.eId);
  if (declines(pl.eId, sensor, cx) || (pl.haveVT && pl.vT == 0)) return PlainResult::kDeclined;
  st.values.clear();
  for (const PlainLine::Member& m : pl.members) {
    TRecordQuantity* const q = lookupQuantity(cx.project, sensor, m.name);
    if (q == nullptr) continue;
    if (!m.isArray) {
      st.values.push_back(cx.project->newData(q, cx.targetSet, m.value));
      continue;
    }
    TRecordDataArray* a = cx.project->newDataArray(q, cx.targetSet);
    a->assignValues(std::span<const float>(channels + m.first, m.n), formOfCounts(m.wholeBits, ValueForm::kByte));
    st.values.push_back(a);
  }
  addMeasurement(cx, pl.vT, pl.id);
  return PlainResult::kImported;
}

void MeasurementLineImporter::addMeasurement(const Context& cx, std::int64_t vT, std::int32_t id) {
  State& st = *state_;
  if (st.values.empty()) return;
  std::unique_ptr<TRecordMeasurement> m = cx.project->newMeasurement();
  m->setId(id);
  m->setTimeStamp(msToDateTime(vT));
  m->addData(std::span<TRecordData* const>(st.values));
  cx.project->addMeasurement(std::move(m));
}

bool MeasurementLineImporter::tryImport(std::string_view line, const Context& cx) {
  switch (importPlain(line, cx)) {
    case PlainResult::kImported:
      return true;
    case PlainResult::kDeclined:
      return false;
    case PlainResult::kNotPlain:
      break;
  }
  return importStreaming(line, cx);
}

// ---- lines read ahead

namespace {
// A batch holds about this much text, and room for this many counts besides
// those of one line of the longest kind.
constexpr std::size_t kReadAheadText = std::size_t{1} << 20;
constexpr std::size_t kReadAheadCounts = std::size_t{1} << 18;
}  // namespace

MeasurementLineImporter::ReadAhead::ReadAhead() : channels_(kReadAheadCounts + TRecordDataArray::kMaxLength) {}

MeasurementLineImporter::ReadAhead::~ReadAhead() = default;

bool MeasurementLineImporter::ReadAhead::add(std::string_view line, std::uint64_t position, bool read) {
  // The readings hold views into the text: it never moves while the batch
  // holds lines, and every line keeps simdjson's padding of readable bytes.
  constexpr std::size_t padding = simdjson::SIMDJSON_PADDING;
  if (lines_.empty()) {
    if (text_.capacity() < line.size() + padding) text_.reserve(std::max(kReadAheadText, line.size()) + padding);
  } else if (text_.size() + line.size() + padding > text_.capacity() ||
             channelsUsed_ + TRecordDataArray::kMaxLength > channels_.size()) {
    return false;
  }
  const std::size_t offset = text_.size();
  text_.append(line);
  if (!read) {
    lines_.push_back({offset, line.size(), position, kUnread});
    return true;
  }
  const std::string_view copy(text_.data() + offset, line.size());
  if (readingsUsed_ == readings_.size()) readings_.emplace_back();
  PlainLine& pl = readings_[readingsUsed_];
  std::size_t reading = kNotPlain;
  if (pl.read(copy, std::span<float>(channels_.data() + channelsUsed_, TRecordDataArray::kMaxLength))) {
    // The members' channels count from the start of the batch's counts.
    std::size_t used = 0;
    for (PlainLine::Member& m : pl.members) {
      if (!m.isArray) continue;
      m.first += channelsUsed_;
      used += m.n;
    }
    channelsUsed_ += used;
    reading = readingsUsed_++;
  }
  lines_.push_back({offset, line.size(), position, reading});
  return true;
}

void MeasurementLineImporter::ReadAhead::clear() {
  text_.clear();
  lines_.clear();
  readingsUsed_ = 0;
  channelsUsed_ = 0;
}

bool MeasurementLineImporter::tryImport(const ReadAhead& batch, std::size_t i, const Context& cx) {
  const ReadAhead::Line& line = batch.lines_[i];
  if (line.reading == ReadAhead::kUnread) return tryImport(batch.line(i), cx);
  if (line.reading == ReadAhead::kNotPlain) return importStreaming(batch.line(i), cx);
  return importRead(batch.readings_[line.reading], batch.channels_.data(), cx) == PlainResult::kImported;
}

// Any other line: walked with the streaming parser, with the checks of the
// general path's parser.
bool MeasurementLineImporter::importStreaming(std::string_view line, const Context& cx) {
  State& st = *state_;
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

  addMeasurement(cx, h.vT, h.id);
  return true;
}

}  // namespace klio
