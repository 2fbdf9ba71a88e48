/*
 * Lays out the fixed-width fields of a row export: LINE, FIDUCIAL, DATE and TIME, then one
 * uniquely named field per quantity, sized from what the rows hold. extentsOf scans the rows once
 * to find each quantity's largest magnitude, longest array and array kind. Each Field derives a
 * width, format code and fitting null text from its digits and decimals. arrayChannels and
 * arrayCounts turn a row's array into the field's channels, rebinned to the spectrum length when
 * one is set.
 */
#include "export/FieldTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <type_traits>

#include "export/RowBlocks.h"
#include "export/RowValueIndex.h"
#include "export/RowValues.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSensor.h"
#include "platform/TwoHalves.h"
#include "platform/AsciiCase.h"
#include "spectra/Rebin.h"

namespace klio {

namespace {

// Digits of the integer part, at least one: 9.5 gives 1, 10 gives 2, 999 gives 3; the cap of 300
// bounds the loop.
int digitsOf(double magnitude) {
  int digits = 1;
  for (double limit = 10; magnitude >= limit && digits < 300; limit *= 10) ++digits;
  return digits;
}

// What the rows hold of a quantity, for the width of its field.
struct Extent {
  double largest = 0;
  std::size_t longest = 0;
  bool anyArray = false;
  bool even = true;
  bool wholeCounts = true;  // every value an array of whole counts (stored as bytes or words)
};

// The largest magnitude, the longest array, and whether every array
// divides evenly into the field's channels, of each quantity's first value
// in each row (the value the writers take): one pass over the rows' data,
// not one per quantity (each pass would load every value record again).
std::vector<Extent> extentsOf(const std::vector<SurveyRows::Row>& rows, const std::vector<TRecordQuantity*>& quantities,
                              std::int32_t spectrumLength) {
  std::vector<Extent> extents(quantities.size());
  // A scalar value clears wholeCounts and raises largest only when finite, so NaN and infinities
  // never size a field.
  auto measure = [spectrumLength](Extent& e, const TRecordData& d) {
    if (!d.isArray()) {
      e.wholeCounts = false;
      if (std::isfinite(d.value())) e.largest = std::max(e.largest, std::fabs(d.value()));
      return;
    }
    e.anyArray = true;
    const auto& a = static_cast<const TRecordDataArray&>(d);
    e.longest = std::max<std::size_t>(e.longest, a.arrayLength());
    // With a spectrum length of 256, an array of 1024 keeps even true, one of 1000 clears it.
    if (spectrumLength > 0 && a.arrayLength() % static_cast<std::size_t>(spectrumLength) != 0) e.even = false;
    a.visitValues([&](auto values) {
      using Value = typename decltype(values)::value_type;
      if constexpr (std::is_integral_v<Value>) {
        // Whole counts: no sign, always finite.
        if (!values.empty())
          e.largest = std::max(e.largest, static_cast<double>(*std::max_element(values.begin(), values.end())));
      } else {
        e.wholeCounts = false;
        for (auto v : values) {
          const double m = std::fabs(static_cast<double>(v));
          if (m > e.largest && std::isfinite(m)) e.largest = m;
        }
      }
    });
  };
  auto pass = [&](std::size_t begin, std::size_t end, std::vector<Extent>& found) {
    // Each call builds its own RowValueIndex and writes only the Extent vector it is given, so the
    // halves share no mutable state.
    RowValueIndex values(std::span<const TRecordQuantity* const>(quantities.data(), quantities.size()));
    for (std::size_t r = begin; r < end; ++r) {
      values.read(*rows[r].measurement);
      for (std::size_t k = 0; k < quantities.size(); ++k)
        if (const TRecordData* d = values.value(k)) measure(found[k], *d);
    }
  };
  // Many rows: the two halves side by side, then merged (maxima, and
  // "every"/"any": the same extents in any order).
  std::vector<Extent> second(quantities.size());
  // If only one half runs, second keeps its defaults, and those are identities of the merge below:
  // zero for maxima, false for any, true for every.
  inTwoHalves(rows.size(), 2 * RowBlocks::kRowsPerBlock, [&](std::size_t half, std::size_t begin, std::size_t end) {
    pass(begin, end, half == 0 ? extents : second);
  });
  for (std::size_t k = 0; k < extents.size(); ++k) {
    Extent& e = extents[k];
    const Extent& o = second[k];
    e.largest = std::max(e.largest, o.largest);
    e.longest = std::max(e.longest, o.longest);
    e.anyArray = e.anyArray || o.anyArray;
    e.even = e.even && o.even;
    e.wholeCounts = e.wholeCounts && o.wholeCounts;
  }
  return extents;
}

}  // namespace

int FieldTable::Field::width() const {
  if (decimals < 0) return 17;  // blank, sign, d.dddddddd, E, sign, up to three digits
  // Blank and the digits; the null value ("-9", "-99", ...) fits them.
  if (counts) return 1 + std::max(integerDigits, 2);
  // Blank, sign, the null's digits (one more than the values'), point and decimals.
  return 2 + integerDigits + 1 + (decimals > 0 ? decimals + 1 : 0);
}

std::string FieldTable::Field::format() const {
  std::string f;
  if (kind == Kind::array) f += std::to_string(channels);
  // A 256-channel count field of width 6 reads 256I6; a scalar with two decimals and width 8 reads
  // F8.2; an exponent field reads E17.8.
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
  if (counts) {
    std::string text(static_cast<std::size_t>(width() - 1), '9');
    text[0] = '-';
    return text;
  }
  // The sign and one more 9 than the value digits: with 2 integer digits and 3 decimals, -999.000,
  // eight characters in a width of 9.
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
  // Each byte outside ASCII letters, digits and underscore becomes an underscore; an empty name or
  // one starting with a digit or underscore gets a leading Q, so "2 ch" becomes Q2_ch.
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    name += ok ? c : '_';
  }
  if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.insert(name.begin(), 'Q');
  return name;
}

bool dateAndSeconds(TDateTime moment, std::int32_t& yyyymmdd, double& seconds) {
  // An invalid moment answers false, outputs untouched; otherwise 01:02:03.500 gives 3723.5
  // seconds.
  if (!isValidDateTime(moment)) return false;
  const DateTimeParts p = decodeDateTime(moment);
  yyyymmdd = p.year * 10000 + p.month * 100 + p.day;
  seconds = p.hour * 3600.0 + p.minute * 60.0 + p.second + p.millisecond / 1000.0;
  return true;
}

FieldTable::FieldTable(const std::vector<SurveyRows::Row>& rows, const std::vector<TRecordQuantity*>& quantities,
                       std::int32_t spectrumLength) {
  // Lowercase names in use, seeded with the four fixed fields so no quantity matches one of them
  // in any case.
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

  const std::vector<Extent> extents = extentsOf(rows, quantities, spectrumLength);

  for (std::size_t k = 0; k < quantities.size(); ++k) {
    const TRecordQuantity* q = quantities[k];
    Field field;
    field.quantity = q;
    double largest = extents[k].largest;
    const std::size_t longest = extents[k].longest;
    const bool anyArray = extents[k].anyArray;
    const bool even = extents[k].even;
    field.decimals = q->floatDecimals();
    if (anyArray) {
      field.kind = Kind::array;
      if (spectrumLength > 0) {
        field.channels = static_cast<std::size_t>(spectrumLength);
        field.rebinned = true;
        // A rebinned channel sums at most this many source channels (and
        // parts of two more where the factor is not whole).
        const double factor = static_cast<double>(longest) / static_cast<double>(spectrumLength);
        // For 1000 channels into 256 the factor is about 3.9; not even, so largest is scaled by 5,
        // while 1024 into 256 scales it by exactly 4.
        largest *= even ? factor : std::ceil(factor) + 1;
        if (!even && field.decimals >= 0) field.decimals = 3;
      } else {
        field.channels = std::max<std::size_t>(longest, 1);
      }
    }
    // The added 1 leaves room for rounding up: largest 9.6 gives 2 digits, so 10 still fits.
    field.integerDigits = digitsOf(largest + 1);
    // Counts only for arrays that were whole counts throughout, with no decimals, and not rebinned
    // or rebinned by a whole factor.
    field.counts = anyArray && extents[k].wholeCounts && field.decimals == 0 && (spectrumLength <= 0 || even);

    std::string name = fieldNameOf(q->qLabel());
    // A taken name is first prefixed with the sensor's eId, then numbered from 2: two sensorless
    // quantities labelled Date become Date_2 and Date_3.
    if (taken.count(asciiLower(name)) != 0 && q->sensor() != nullptr)
      name = fieldNameOf(q->sensor()->eId() + "_" + q->qLabel());
    const std::string stem = name;
    for (int n = 2; taken.count(asciiLower(name)) != 0; ++n) name = stem + "_" + std::to_string(n);
    taken.insert(asciiLower(name));
    field.name = name;
    fields_.push_back(field);
  }
}

std::vector<const TRecordQuantity*> FieldTable::valueQuantities() const {
  std::vector<const TRecordQuantity*> quantities;
  for (const Field& f : fields_)
    if (f.kind == Kind::value || f.kind == Kind::array) quantities.push_back(f.quantity);
  return quantities;
}

void FieldTable::arrayChannels(const Field& field, const TRecordData* value, std::vector<float>& channels,
                               std::vector<float>& scratch) {
  // Every channel starts as NaN, so a missing or scalar value leaves all NaN and a short array
  // without rebinning leaves its tail NaN.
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

bool FieldTable::arrayCounts(const Field& field, const TRecordData* value, std::vector<std::uint32_t>& counts) {
  // False sends the value to the float path: no array, a kSingle array, or a rebin that is uneven,
  // empty or sums more than 256 channels into one.
  if (value == nullptr || !value->isArray()) return false;
  const auto& array = static_cast<const TRecordDataArray&>(*value);
  if (array.form() == TRecordDataArray::ValueForm::kSingle) return false;
  const std::size_t n = array.arrayLength();
  const std::size_t m = field.channels;
  // An empty array rebins to zeros, a longer one by fractions of channels:
  // those take the float path.
  if (field.rebinned && (n == 0 || m == 0 || n % m != 0 || n / m > 256)) return false;
  array.visitValues([&](auto values) {
    using Value = typename decltype(values)::value_type;
    if constexpr (std::is_integral_v<Value>) {
      if (!field.rebinned) {
        counts.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(n, m)));
        return;
      }
      counts.resize(m);
      const std::size_t factor = n / m;
      const Value* in = values.data();
      // Each channel sums factor consecutive inputs: 1024 into 256 gives factor 4 and counts[i] =
      // in[4i] + ... + in[4i + 3].
      if (factor == 1) {
        std::copy_n(in, m, counts.begin());
      } else if (factor == 2) {
        for (std::size_t i = 0; i < m; ++i) counts[i] = std::uint32_t{in[2 * i]} + in[2 * i + 1];
      } else {
        for (std::size_t i = 0; i < m; ++i) {
          std::uint32_t sum = 0;
          for (std::size_t j = 0; j < factor; ++j) sum += in[i * factor + j];
          counts[i] = sum;
        }
      }
    }
  });
  return true;
}

}  // namespace klio
