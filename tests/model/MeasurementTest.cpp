/*
 * Tests the measurement records: how `TRecordDataArray` grows and checks its bounds, how arrays
 * and single values are read from parsed JSON, how printed values follow the quantity's accuracy,
 * and how `TRecordMeasurement` writes its JSON and answers `hasQuantity`. It also covers the
 * timestamp conversion between JSON milliseconds and the stored day count, and ownership of
 * measurements made in a project's arena beside ones from the heap.
 */
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "json/Document.h"
#include "json/Read.h"
#include "model/TLumvarProject.h"

using namespace klio;
using json::Document;

TEST(TRecordDataArray, SetValueGrowsAndLengthResizes) {
  // Every check runs twice, once with heap storage (null arena) and once with arena storage, so
  // both paths must agree.
  for (bool inArena : {false, true}) {
    DataArena arena;
    TRecordDataArray a(inArena ? &arena : nullptr);
    // Writing past the end grows the array to index plus one: index 5 gives length 6, with slots 0
    // to 4 zero.
    a.setValue(5, 2.5f);
    EXPECT_EQ(a.arrayLength(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.getValue(static_cast<std::uint16_t>(i)), 0.0f);
    EXPECT_EQ(a.getValue(5), 2.5f);
    try {
      a.getValue(6);
      FAIL();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Index out of bounds in TRecordDataArray.getValue.");
    }
    a.setArrayLength(10);
    for (std::uint16_t i = 0; i < 10; ++i) a.setValue(i, i + 1.0f);
    // Shrinking to 4 and growing back to 10 must zero slots 4 to 9 rather than bring back the old
    // values 5 to 10.
    a.setArrayLength(4);
    a.setArrayLength(10);
    for (std::uint16_t i = 0; i < 10; ++i) EXPECT_EQ(a.getValue(i), i < 4 ? i + 1.0f : 0.0f) << i;
    // Index 65534 is the highest reachable one; it makes the length 65535, the 16-bit maximum, and
    // zero-fills the gap, checked at 9.
    a.setValue(65534, 1.0f);
    EXPECT_EQ(a.arrayLength(), 65535);
    EXPECT_EQ(a.getValue(9), 0.0f);
    // The one index the 16-bit length cannot reach: refused, array unchanged.
    try {
      a.setValue(65535, 1.0f);
      FAIL();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Index out of bounds in TRecordDataArray.setValue.");
    }
    EXPECT_EQ(a.arrayLength(), 65535);
    EXPECT_EQ(a.getValue(65534), 1.0f);
  }
}

TEST(TRecordDataArray, ReadsArraysAndRejectsBadOnes) {
  Document d = Document::fromText(R"({"v":[3,0,1.5]})");
  TRecordDataArray a;
  a.readValueFromJSON(d.root());
  ASSERT_EQ(a.arrayLength(), 3);
  EXPECT_EQ(a.getValue(2), 1.5f);
  // Each text breaks one rule of "v": it is missing, is a scalar, holds a string, or holds null.
  for (const char* text : {"{}", R"({"v":5})", R"({"v":[1,"abc"]})", R"({"v":[null]})"}) {
    Document bad = Document::fromText(text);
    EXPECT_THROW(a.readValueFromJSON(bad.root()), Error) << text;
  }
  // More than 65535 values is an error, not a silent truncation.
  std::string big = "{\"v\":[0";
  // The leading 0 plus 65535 more gives 65536 values, one more than the length can hold.
  for (int i = 0; i < 65535; ++i) big += ",1";
  big += "]}";
  Document tooMany = Document::fromText(big);
  EXPECT_THROW(a.readValueFromJSON(tooMany.root()), Error);
}

TEST(TRecordData, ReadsValue) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{R"({"v":"abc","value":3})", 3}, {R"({"v":2.5})", 2.5}, {"{}", 0}, {R"({"v":null,"value":-1e2})", -100}};
  for (const Case& c : cases) {
    Document d = Document::fromText(c.text);
    auto v = TRecordData::createFromJSON(d.root());
    EXPECT_EQ(v->value(), c.value) << c.text;
    EXPECT_EQ(v->id(), -1);
  }
}

TEST(TRecordData, ValueTextUsesQuantityFormat) {
  TRecordQuantity q;
  q.setAccuracy(0.001f);
  struct Case {
    float accuracy;
    double value;
    const char* text;
  } cases[] = {{0.001f, 12.34567, "12.346"}, {0.001f, 2, "2.000"}, {0.001f, -0.5, "-0.500"},
               {1.0f, 1234.5, "1235"},       {1.0f, 7, "7"},       {0.01f, 12.5, "12.50"}};
  // Decimal places follow the accuracy: 0.001 prints three, 0.01 two, and 1 none, so 1234.5 rounds
  // to 1235.
  for (const Case& c : cases) {
    q.setAccuracy(c.accuracy);
    TRecordData v(&q, nullptr, c.value);
    EXPECT_EQ(v.valueToJSON(), c.text);
  }
  // A float channel is printed from its exact (widened) value.
  q.setAccuracy(0.0000001f);
  TRecordDataArray a;
  a.setQuantity(&q);
  a.setValue(0, 0.1f);
  EXPECT_EQ(a.valueToJSON(), "[0.1000000]");
  q.setAccuracy(1e-9f);
  EXPECT_EQ(a.valueToJSON(), "[0.100000001]");
  TRecordDataArray empty;
  empty.setQuantity(&q);
  EXPECT_EQ(empty.valueToJSON(), "[]");
}

TEST(TRecordMeasurement, WorkedExample) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  auto depth = std::make_unique<TRecordQuantity>();
  depth->setId(2);
  depth->setAccuracy(0.01f);
  auto spectrumQ = std::make_unique<TRecordQuantity>();
  spectrumQ->setId(7);
  spectrumQ->setAccuracy(1);
  TRecordQuantity* qd = p.addQuantity(std::move(depth));
  TRecordQuantity* qs = p.addQuantity(std::move(spectrumQ));

  // vT is in milliseconds; "id" 4 is written back first, ahead of the added values.
  Document line = Document::fromText(R"({"id":4,"vT":1577836800000})");
  auto m = TRecordMeasurement::createFromJSON(line.root());
  // The depth value prints with two decimals from accuracy 0.01 as 12.50, and the spectrum array
  // prints as whole counts from accuracy 1.
  m->addData(p.newData(qd, set, 12.5));
  TRecordDataArray* arr = p.newDataArray(qs, set);
  Document counts = Document::fromText("[3,0,1]");
  arr->assignFromJSONArray(counts.root());
  m->addData(arr);
  EXPECT_EQ(m->asJSONString(),
            R"({"id":4,"vT":1577836800000,"data":[{"s":0,"q":2,"v":12.50},{"s":0,"q":7,"v":[3,0,1]}]})");
  EXPECT_TRUE(m->hasQuantity(qs));
  TRecordQuantity lookalike;
  // The match is by object: a separate quantity with default fields is not found.
  EXPECT_FALSE(m->hasQuantity(&lookalike));

  // Without a set no "s"; "q" is written also for id -1.
  qd->setId(-1);
  TRecordData loose(qd, nullptr, 1);
  EXPECT_EQ(loose.asJSONString(), R"({"q":-1,"v":1.00})");
}

// The quick answer for absent quantities must never hide a present one: with
// a hundred quantities, many share a bit of the measurement's mask.
TEST(TRecordMeasurement, HasQuantityAgreesWithItsValuesForManyQuantities) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  std::vector<TRecordQuantity*> quantities;
  for (int i = 0; i < 100; ++i) quantities.push_back(p.addQuantity(std::make_unique<TRecordQuantity>()));
  std::unique_ptr<TRecordMeasurement> made = p.newMeasurement();
  TRecordMeasurement& one = *made;
  TRecordMeasurement listed;
  std::vector<TRecordData*> values;
  // Quantities 0, 7, …, 98 (15 of them) get values. `one` adds them one by one, `listed` adds them
  // all as a span, and both paths must set the quick mask.
  for (int i = 0; i < 100; i += 7) {
    one.addData(p.newData(quantities[i], set, i));
    values.push_back(p.newData(quantities[i], set, i));
  }
  listed.addData(std::span<TRecordData* const>(values));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(one.hasQuantity(quantities[i]), i % 7 == 0) << i;
    EXPECT_EQ(listed.hasQuantity(quantities[i]), i % 7 == 0) << i;
  }
  // `clearData` must also empty the mask, or absent quantities would still read as present.
  one.clearData();
  for (TRecordQuantity* q : quantities) EXPECT_FALSE(one.hasQuantity(q));
  EXPECT_FALSE(listed.hasQuantity(nullptr));
}

// A project's measurements live in its arena, beside measurements from the
// heap; deleting either kind must run its destructor (freeing the values it
// owns) and free only the heap's. The sanitizer build reports a wrong free or
// a leak here.
TEST(TRecordMeasurement, ProjectMeasurementsLiveInItsArenaBesideHeapOnes) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordQuantity* q = p.addQuantity(std::make_unique<TRecordQuantity>());
  for (int round = 0; round < 2; ++round) {  // again after clear() reset the arena
    // The measurement itself must come out of the project's arena, so arena usage grows by at
    // least its size.
    const std::size_t before = p.dataArena().bytesUsed();
    std::unique_ptr<TRecordMeasurement> made = p.newMeasurement();
    EXPECT_GE(p.dataArena().bytesUsed() - before, sizeof(TRecordMeasurement));
    made->addData(p.newData(q, set, 1));
    made->addData(std::make_unique<TRecordData>(q, set, 2));  // owned: freed by its destructor
    p.addMeasurement(std::move(made));
    Document d = Document::fromText(R"({"id":1,"vT":1000,"data":[]})");
    TRecordMeasurement* heap = p.addMeasurement(TRecordMeasurement::createFromJSON(d.root()));
    heap->addData(std::make_unique<TRecordData>(q, set, 3));
    // This measurement is dropped at once: its destructor must free the owned value without
    // freeing arena memory.
    p.newMeasurement()->addData(std::make_unique<TRecordData>(q, set, 4));  // made, never added
    ASSERT_EQ(p.measurements().size(), 2u);
    EXPECT_EQ(p.measurements()[0]->data().size(), 2u);
    // Removing the arena-backed measurement leaves only the heap one in place.
    p.removeMeasurement(0);
    ASSERT_EQ(p.measurements().size(), 1u);
    EXPECT_EQ(p.measurements()[0].get(), heap);
    p.addMeasurement(p.newMeasurement());
    // `clear` resets the arena and drops the set and quantity, so both are made again for the next
    // round.
    p.clear();
    set = p.addSet(std::make_unique<TRecordSet>());
    q = p.addQuantity(std::make_unique<TRecordQuantity>());
  }
  p.addMeasurement(p.newMeasurement());  // the project's destructor frees it before the arena
}

TEST(TRecordMeasurement, TimestampConversion) {
  Document zero = Document::fromText(R"({"vT":0})");
  auto m = TRecordMeasurement::createFromJSON(zero.root());
  // 0 ms maps to day 25569.0; `dateTimeToMs` reverses this. With no "id" the id is -1, and then
  // "id" is left out of the output.
  EXPECT_EQ(m->timeStamp(), 25569.0);
  EXPECT_EQ(m->id(), -1);
  EXPECT_EQ(m->asJSONString(), R"({"vT":0,"data":[]})");
  TRecordMeasurement created;
  EXPECT_EQ(created.id(), 0);
  // Each millisecond count, including 1 ms and values with sub-second parts, must survive the trip
  // through the double day count exactly.
  for (std::int64_t ms : {1577836800123LL, 1LL, 1700000000999LL, 4102444799999LL}) {
    Document d = Document::fromText("{\"vT\":" + std::to_string(ms) + "}");
    auto r = TRecordMeasurement::createFromJSON(d.root());
    EXPECT_EQ(dateTimeToMs(r->timeStamp()), ms);
    EXPECT_EQ(r->asJSONString(), "{\"vT\":" + std::to_string(ms) + ",\"data\":[]}");
  }
  Document bad = Document::fromText(R"({"vT":"1"})");
  EXPECT_THROW(TRecordMeasurement::createFromJSON(bad.root()), json::ReadError);
}

TEST(TRecordMeasurement, OwnsValuesAddedAsUniquePtr) {
  TRecordQuantity q;
  q.setAccuracy(1);
  TRecordMeasurement m;
  m.addData(std::make_unique<TRecordData>(&q, nullptr, 1));
  auto a = std::make_unique<TRecordDataArray>();
  a->setQuantity(&q);
  a->setValue(1, 4);
  m.addData(std::move(a));
  // The default timestamp 0 days is written as -25569 × 86400000 = -2209161600000 ms. Accuracy 1
  // prints 1 and [0,4].
  EXPECT_EQ(m.asJSONString(), R"({"id":0,"vT":-2209161600000,"data":[{"q":-1,"v":1},{"q":-1,"v":[0,4]}]})");
  Document d = Document::fromText("{}");
  // Reading `{}` discards the values added before.
  m.readFromJSON(d.root());
  EXPECT_TRUE(m.data().empty());
}
