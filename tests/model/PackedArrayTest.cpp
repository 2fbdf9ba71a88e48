#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "model/DataArena.h"
#include "model/TRecordDataArray.h"

using namespace klio;
using Form = TRecordDataArray::ValueForm;

namespace {

// The narrowest form, worked out value by value the plain way.
Form expectedForm(const std::vector<float>& values) {
  Form form = Form::kByte;
  for (float v : values) {
    if (std::signbit(v) || std::isnan(v) || v != std::floor(v) || v > 65535.0f) return Form::kSingle;
    if (v > 255.0f) form = Form::kWord;
  }
  return form;
}

std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

// Every way of reading the values back gives the very same floats, bit for bit.
void expectSameSingles(const TRecordDataArray& a, const std::vector<float>& values, const char* what) {
  ASSERT_EQ(a.arrayLength(), values.size()) << what;
  std::vector<float> copy(values.size() + 1, 1.0f);
  a.copyValues(copy.data());
  std::vector<float> scratch;
  const std::span<const float> view = a.floatValues(scratch);
  std::size_t i = 0;
  a.visitValues([&](auto stored) {
    ASSERT_EQ(stored.size(), values.size());
    for (; i < values.size(); ++i) {
      const std::uint32_t want = bitsOf(values[i]);
      ASSERT_EQ(bitsOf(a.getValue(static_cast<std::uint16_t>(i))), want) << what << " #" << i;
      ASSERT_EQ(bitsOf(copy[i]), want) << what << " #" << i;
      ASSERT_EQ(bitsOf(view[i]), want) << what << " #" << i;
      ASSERT_EQ(bitsOf(static_cast<float>(stored[i])), want) << what << " #" << i;
    }
  });
  EXPECT_EQ(copy[values.size()], 1.0f) << what << ": wrote past the end";
}

struct PackingSwitch {
  explicit PackingSwitch(bool on) { TRecordDataArray::setPackingEnabled(on); }
  ~PackingSwitch() { TRecordDataArray::setPackingEnabled(true); }
};

}  // namespace

// Random arrays of every kind come back as the same floats from every form,
// in the narrowest form that can hold them, on the heap and in an arena, and
// as floats only with packing off.
TEST(PackedArray, RandomArraysComeBackAsTheSameSingles) {
  std::mt19937 rng(20240613);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> odd = {-0.0f,         nan,      -nan,    std::bit_cast<float>(0x7fc01234u),
                                  inf,           -inf,     3.4e38f, 1e10f,
                                  65536.0f,      65535.5f, 255.5f,  0.5f,
                                  -1.0f,         -255.0f,  1e-45f,  16777216.0f,
                                  4294967296.0f, 0.1f};
  // Kinds: whole numbers up to 255, up to 65535, beyond; each with or without
  // one odd value mixed in at a random place.
  for (int round = 0; round < 600; ++round) {
    const int kind = round % 3;
    const std::uint32_t top = kind == 0 ? 255 : kind == 1 ? 65535 : 200000;
    std::vector<float> values(std::uniform_int_distribution<int>(0, 2000)(rng));
    for (float& v : values) v = static_cast<float>(std::uniform_int_distribution<std::uint32_t>(0, top)(rng));
    if (kind > 0 && !values.empty())  // the top of the range itself
      values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)] = static_cast<float>(top);
    if ((round / 3) % 2 == 1 && !values.empty())
      values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)] =
          odd[std::uniform_int_distribution<std::size_t>(0, odd.size() - 1)(rng)];
    const Form want = expectedForm(values);
    EXPECT_EQ(TRecordDataArray::narrowestForm(values), want) << round;
    DataArena arena;
    for (DataArena* where : {static_cast<DataArena*>(nullptr), &arena}) {
      TRecordDataArray a(where);
      a.assignValues(values);
      EXPECT_EQ(a.form(), want) << round;
      expectSameSingles(a, values, "packed");
      // Reassigning in place over an array of another form.
      a.assignValues(std::vector<float>{1.5f});
      a.assignValues(values);
      expectSameSingles(a, values, "reassigned");
    }
    PackingSwitch off(false);
    TRecordDataArray plain(&arena);
    plain.assignValues(values);
    EXPECT_EQ(plain.form(), Form::kSingle);
    expectSameSingles(plain, values, "unpacked");
  }
}

// Each value on its own at the edges of the forms.
TEST(PackedArray, FormOfSingleValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    Form form;
  } cases[] = {{0.0f, Form::kByte},
               {255.0f, Form::kByte},
               {256.0f, Form::kWord},
               {65535.0f, Form::kWord},
               {65536.0f, Form::kSingle},
               {-0.0f, Form::kSingle},
               {-1.0f, Form::kSingle},
               {0.5f, Form::kSingle},
               {254.99998f, Form::kSingle},
               {nan, Form::kSingle},
               {3.4e38f, Form::kSingle},
               {1e-45f, Form::kSingle},
               {std::numeric_limits<float>::infinity(), Form::kSingle}};
  for (const auto& c : cases) {
    EXPECT_EQ(TRecordDataArray::formOf(c.value), c.form) << c.value;
    EXPECT_EQ(TRecordDataArray::narrowestForm(std::vector<float>{7.0f, c.value, 3.0f}), std::max(c.form, Form::kByte))
        << c.value;
  }
}

// Storing a value the form cannot hold widens the array and keeps the others;
// growing keeps the form and adds zeros.
TEST(PackedArray, SetValueWidensAndKeepsTheOthers) {
  DataArena arena;
  for (DataArena* where : {static_cast<DataArena*>(nullptr), &arena}) {
    TRecordDataArray a(where);
    std::vector<float> values = {1, 2, 3, 250};
    a.assignValues(values);
    EXPECT_EQ(a.form(), Form::kByte);
    a.setValue(1, 300.0f);
    values[1] = 300.0f;
    EXPECT_EQ(a.form(), Form::kWord);
    expectSameSingles(a, values, "word");
    a.setValue(6, -0.0f);
    values.resize(7, 0.0f);
    values[6] = -0.0f;
    EXPECT_EQ(a.form(), Form::kSingle);
    expectSameSingles(a, values, "single");
    a.setValue(2, 4.0f);  // fits any form: no narrowing back
    values[2] = 4.0f;
    EXPECT_EQ(a.form(), Form::kSingle);
    a.setArrayLength(9);
    values.resize(9, 0.0f);
    expectSameSingles(a, values, "grown");

    TRecordDataArray b(where);
    b.setArrayLength(3);
    EXPECT_EQ(b.form(), Form::kByte);
    b.setValue(0, 65535.0f);
    EXPECT_EQ(b.form(), Form::kWord);
    b.setValue(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(b.getValue(2)));
    EXPECT_EQ(b.getValue(0), 65535.0f);
    EXPECT_EQ(b.getValue(1), 0.0f);
  }
}
