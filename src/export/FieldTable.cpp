#include "export/FieldTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "export/RowValues.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSensor.h"
#include "platform/AsciiCase.h"
#include "spectra/Rebin.h"

namespace klio {

namespace {

int digitsOf(double magnitude) {
  int digits = 1;
  for (double limit = 10; magnitude >= limit && digits < 300; limit *= 10) ++digits;
  return digits;
}

}  // namespace

int FieldTable::Field::width() const {
  if (decimals < 0) return 17;  // blank, sign, d.dddddddd, E, sign, up to three digits
  // Blank, sign, the null's digits (one more than the values'), point and decimals.
  return 2 + integerDigits + 1 + (decimals > 0 ? decimals + 1 : 0);
}

std::string FieldTable::Field::format() const {
  std::string f;
  if (kind == Kind::array) f += std::to_string(channels);
  f += decimals < 0 ? 'E' : decimals == 0 ? 'I' : 'F';
  f += std::to_string(width());
  if (decimals != 0) {
    f += '.';
    f += std::to_string(decimals < 0 ? 8 : decimals);
  }
  return f;
}

std::string FieldTable::Field::nullText() const {
  if (decimals < 0) return "-9.99999999E+99";
  std::string text(static_cast<std::size_t>(integerDigits + 2), '9');
  text[0] = '-';
  if (decimals > 0) {
    text += '.';
    text.append(static_cast<std::size_t>(decimals), '0');
  }
  return text;
}

std::string fieldNameOf(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    name += ok ? c : '_';
  }
  if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.insert(name.begin(), 'Q');
  return name;
}

bool dateAndSeconds(TDateTime moment, std::int32_t& yyyymmdd, double& seconds) {
  if (!isValidDateTime(moment)) return false;
  const DateTimeParts p = decodeDateTime(moment);
  yyyymmdd = p.year * 10000 + p.month * 100 + p.day;
  seconds = p.hour * 3600.0 + p.minute * 60.0 + p.second + p.millisecond / 1000.0;
  return true;
}

FieldTable::FieldTable(const std::vector<SurveyRows::Row>& rows, const std::vector<TRecordQuantity*>& quantities,
                       std::int32_t spectrumLength) {
  std::set<std::string> taken = {"line", "fiducial", "date", "time"};
  const std::int32_t lines = rows.empty() ? 1 : rows.back().line;
  Field f;
  f.kind = Kind::line;
  f.name = "LINE";
  f.integerDigits = digitsOf(lines);
  fields_.push_back(f);
  f.kind = Kind::fiducial;
  f.name = "FIDUCIAL";
  f.integerDigits = digitsOf(static_cast<double>(rows.size()));
  fields_.push_back(f);
  f.kind = Kind::date;
  f.name = "DATE";
  f.integerDigits = 8;
  fields_.push_back(f);
  f.kind = Kind::time;
  f.name = "TIME";
  f.integerDigits = 5;
  f.decimals = 3;
  fields_.push_back(f);

  for (const TRecordQuantity* q : quantities) {
    Field field;
    field.quantity = q;
    // The largest magnitude, the longest array, and whether every array
    // divides evenly into the field's channels.
    double largest = 0;
    std::size_t longest = 0;
    bool anyArray = false;
    bool even = true;
    for (const SurveyRows::Row& row : rows) {
      const TRecordData* d = valueOf(*row.measurement, q);
      if (d == nullptr) continue;
      if (!d->isArray()) {
        if (std::isfinite(d->value())) largest = std::max(largest, std::fabs(d->value()));
        continue;
      }
      anyArray = true;
      const auto& a = static_cast<const TRecordDataArray&>(*d);
      longest = std::max<std::size_t>(longest, a.arrayLength());
      if (spectrumLength > 0 && a.arrayLength() % static_cast<std::size_t>(spectrumLength) != 0) even = false;
      a.visitValues([&](auto values) {
        for (auto v : values) {
          const double m = std::fabs(static_cast<double>(v));
          if (m > largest && std::isfinite(m)) largest = m;
        }
      });
    }
    field.decimals = q->floatDecimals();
    if (anyArray) {
      field.kind = Kind::array;
      if (spectrumLength > 0) {
        field.channels = static_cast<std::size_t>(spectrumLength);
        field.rebinned = true;
        // A rebinned channel sums at most this many source channels (and parts).
        const double share = std::ceil(static_cast<double>(longest) / static_cast<double>(spectrumLength)) + 1;
        largest *= share;
        if (!even && field.decimals >= 0) field.decimals = 3;
      } else {
        field.channels = std::max<std::size_t>(longest, 1);
      }
    }
    field.integerDigits = digitsOf(largest + 1);

    std::string name = fieldNameOf(q->qLabel());
    if (taken.count(asciiLower(name)) != 0 && q->sensor() != nullptr)
      name = fieldNameOf(q->sensor()->eId() + "_" + q->qLabel());
    const std::string stem = name;
    for (int n = 2; taken.count(asciiLower(name)) != 0; ++n) name = stem + "_" + std::to_string(n);
    taken.insert(asciiLower(name));
    field.name = name;
    fields_.push_back(field);
  }
}

void FieldTable::arrayChannels(const Field& field, const TRecordData* value, std::vector<float>& channels,
                               std::vector<float>& scratch) {
  channels.assign(field.channels, std::numeric_limits<float>::quiet_NaN());
  if (value == nullptr || !value->isArray()) return;
  const auto& array = static_cast<const TRecordDataArray&>(*value);
  const std::span<const float> values = array.floatValues(scratch);
  if (field.rebinned) {
    rebinSpectrum(values, std::span<float>(channels));
    return;
  }
  std::copy_n(values.begin(), std::min(values.size(), channels.size()), channels.begin());
}

}  // namespace klio
