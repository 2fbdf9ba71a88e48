/*
 * Tests `TLumvarProject`: what `clear` keeps and drops, case-insensitive OCF strings, creating and
 * finding units, sensors and quantities, and which record a lookup answers when keys repeat or
 * change after adding. It also checks numbering by `reIndex`, sorting by timestamp, and two
 * threads doing lookups on one project at once. The helpers below build records that are not yet
 * added to any project.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/TLumvarProject.h"

using namespace klio;

namespace {
std::unique_ptr<TRecordSensor> sensor(const char* eId, const char* cls) {
  auto s = std::make_unique<TRecordSensor>();
  s->setEId(eId);
  s->setClassID(cls);
  return s;
}
std::unique_ptr<TRecordQuantity> quantity(TRecordSensor* s, const char* label) {
  auto q = std::make_unique<TRecordQuantity>();
  q->setSensor(s);
  q->setQLabel(label);
  return q;
}
std::unique_ptr<TRecordMeasurement> measurement(double t) {
  auto m = std::make_unique<TRecordMeasurement>();
  m->setTimeStamp(t);
  return m;
}
}  // namespace

TEST(TLumvarProject, ClearKeepsSetsSystemAndOCF) {
  TLumvarProject p;
  TRecordSystem* sys = &p.system();
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  p.addOCFString("ABCD", false);
  TRecordSensor* s = p.addSensor(sensor("S", "GPS"));
  TRecordQuantity* q = p.addQuantity(quantity(s, "Lat"));
  p.getUnitByLabels("u", "", true);
  TRecordMeasurement* m = p.addMeasurement(measurement(1));
  m->addData(p.newData(q, set, 1));
  // 1024 zeros are stored as one byte each, so the arena holds at least 1024 bytes.
  TRecordDataArray* a = p.newDataArray(q, set, 1024);
  m->addData(a);
  EXPECT_GE(p.dataArena().bytesUsed(), 1024u);  // zeros: a byte each
  // `clear` keeps the same system object, the sets and the OCF strings. It drops sensors,
  // quantities, units and measurements, empties the arena and forgets the lookups.
  p.clear();
  EXPECT_EQ(&p.system(), sys);
  EXPECT_EQ(p.sets().size(), 1u);
  EXPECT_EQ(p.OCFStrings().size(), 1u);
  EXPECT_TRUE(p.sensors().empty());
  EXPECT_TRUE(p.quantities().empty());
  EXPECT_TRUE(p.units().empty());
  EXPECT_TRUE(p.measurements().empty());
  EXPECT_EQ(p.dataArena().bytesUsed(), 0u);
  EXPECT_EQ(p.getSensorByEId("S"), nullptr);
  EXPECT_EQ(p.getUnitByLabels("u", ""), nullptr);
  // `setSystem` replaces the system object, so its address changes.
  p.setSystem(std::make_unique<TRecordSystem>());
  EXPECT_NE(&p.system(), sys);
}

TEST(TLumvarProject, OCFStringsIgnoreCase) {
  TLumvarProject p;
  p.addOCFString("abc", false);
  p.addOCFString("abc", false);
  p.addOCFString("ABC", false);
  EXPECT_EQ(p.OCFStrings().size(), 1u);
  TLumvarProject q;
  // With true, repeats and case variants are all kept: 3, against the 1 kept with false.
  for (const char* s : {"abc", "abc", "ABC"}) q.addOCFString(s, true);
  EXPECT_EQ(q.OCFStrings().size(), 3u);
}

TEST(TLumvarProject, UnitAndSensorLookups) {
  TLumvarProject p;
  // With create set, the unit is added once and later found, starting with id -1. A different name
  // makes a second unit, and the label lookup is case-sensitive.
  TRecordUnit* u1 = p.getUnitByLabels("Bq/kg", "Bequerelperkilogram", true);
  EXPECT_EQ(p.getUnitByLabels("Bq/kg", "Bequerelperkilogram", true), u1);
  EXPECT_EQ(u1->id(), -1);
  EXPECT_EQ(p.units().size(), 1u);
  EXPECT_NE(p.getUnitByLabels("Bq/kg", "other", true), u1);
  EXPECT_EQ(p.units().size(), 2u);
  EXPECT_EQ(p.getUnitByLabels("bq/kg", "other"), nullptr);

  std::unique_ptr<TRecordSensor> created;
  // A sensor created here is handed back through `created` but is not added, so `sensors()` stays
  // empty and a later lookup without create finds nothing.
  TRecordSensor* x = p.getSensorByEId("X", true, created);
  ASSERT_TRUE(created);
  EXPECT_EQ(x, created.get());
  EXPECT_EQ(x->eId(), "X");
  EXPECT_TRUE(p.sensors().empty());
  EXPECT_EQ(p.getSensorByEId("X", false, created), nullptr);
}

TEST(TLumvarProject, LookupsAnswerTheLastMatch) {
  TLumvarProject p;
  TRecordSensor* s1 = p.addSensor(sensor("S", "Spectrometer"));
  TRecordSensor* s2 = p.addSensor(sensor("S", "Spectrometer"));
  // Of two sensors with one eId the last added is answered; the eId match is case-sensitive.
  EXPECT_EQ(p.getSensorByEId("S"), s2);
  EXPECT_EQ(p.getSensorByEId("s"), nullptr);
  TRecordQuantity* q1 = p.addQuantity(quantity(s1, "Spectrum"));
  TRecordQuantity* q2 = p.addQuantity(quantity(s2, "Spectrum"));
  TRecordQuantity* other = p.addQuantity(quantity(s1, "Livetime"));
  // Another sensor object with the same eId and classID counts as the same.
  auto look = sensor("S", "Spectrometer");
  EXPECT_EQ(p.getQuantity(look.get(), "Spectrum"), q2);
  EXPECT_EQ(p.getQuantity("S", "Spectrum"), q2);
  EXPECT_EQ(p.getQuantity("S", "Livetime"), other);
  look->setClassID("GPS");
  EXPECT_EQ(p.getQuantity(look.get(), "Spectrum"), nullptr);
  // With create set, a quantity is added that points at the local sensor `look`, with an empty
  // float format.
  TRecordQuantity* added = p.getQuantity(look.get(), "Spectrum", true);
  EXPECT_EQ(p.quantities().size(), 4u);
  EXPECT_EQ(added->sensor(), look.get());
  EXPECT_EQ(added->floatFormat(), "");

  // Lookup by sensor pointer keeps insertion order. The added quantity labelled "Spectrum" under a
  // GPS sensor is left out of the spectrum list.
  EXPECT_EQ(p.getQuantities(s1), (std::vector<TRecordQuantity*>{q1, other}));
  EXPECT_EQ(p.getSpectrumQuantities(), (std::vector<TRecordQuantity*>{q1, q2}));
  // `reIndex` numbers records by position: sensor 1 is s2 and quantity 2 is `other`.
  p.reIndex();
  EXPECT_EQ(p.getSensorById(1), s2);
  EXPECT_EQ(p.getQuantityById(2), other);
  EXPECT_EQ(p.getQuantityById(9), nullptr);
  // Removed by index before `look` goes out of scope, so no quantity is left pointing at it.
  p.removeQuantity(3);  // the one referring to the local sensor

  // A key changed after adding: the stale index never answers a non-match,
  // and a rebuild finds the record under its new key.
  q2->setQLabel("Renamed");
  EXPECT_EQ(p.getQuantity("S", "Spectrum"), q1);
  EXPECT_EQ(p.getQuantity("S", "Renamed"), nullptr);
  p.rebuildLookupIndex();
  EXPECT_EQ(p.getQuantity("S", "Renamed"), q2);
  EXPECT_EQ(p.getUnitById(0), nullptr);
  // Only two sensors exist, so index 5 throws.
  EXPECT_THROW(p.removeSensor(5), Error);
}

TEST(TLumvarProject, ReIndexAndSort) {
  TLumvarProject p;
  p.addSet(std::make_unique<TRecordSet>());
  p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* s = nullptr;
  for (const char* e : {"A", "B", "C"}) s = p.addSensor(sensor(e, "GPS"));
  TRecordQuantity* q = p.addQuantity(quantity(s, "Lat"));
  TRecordData* value = p.newData(q, p.sets()[0].get(), 1);
  // One value object is shared by all five measurements.
  for (double t : {3.0, 1.0, 2.0, 5.0, 4.0}) p.addMeasurement(measurement(t))->addData(value);
  p.reIndex();
  EXPECT_EQ(p.sets()[0]->id(), 0);
  EXPECT_EQ(p.sets()[1]->id(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.sensors()[static_cast<std::size_t>(i)]->id(), i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.measurements()[static_cast<std::size_t>(i)]->id(), i);
  // `reIndex` numbers sets, sensors and measurements but leaves this data value at -1.
  EXPECT_EQ(value->id(), -1);
  p.sortMeasurements();
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p.measurements()[i]->timeStamp(), static_cast<double>(i + 1));
}

// The lookups are const: two threads reading one project (as a stage and the
// window may) must each get their own answers. Run under ThreadSanitizer this
// also shows that the lookups share no scratch state.
TEST(TLumvarProject, TwoThreadsReadOneProject) {
  TLumvarProject p;
  constexpr int kSensors = 40;
  std::vector<TRecordSensor*> sensors;
  std::vector<TRecordQuantity*> quantities;
  std::vector<TRecordUnit*> units;
  for (int i = 0; i < kSensors; ++i) {
    const std::string id = "GPS_" + std::to_string(1000 + i);
    TRecordSensor* s = p.addSensor(sensor(id.c_str(), "GPS"));
    sensors.push_back(s);
    quantities.push_back(p.addQuantity(quantity(s, ("Lat" + std::to_string(i)).c_str())));
    units.push_back(p.getUnitByLabels("deg" + std::to_string(i), "degree(s) " + std::to_string(i), true));
  }
  // Atomic because both reader threads increment it.
  std::atomic<int> wrong{0};
  auto reader = [&](int first) {
    for (int round = 0; round < 300; ++round) {
      for (int k = 0; k < kSensors; ++k) {
        const int i = (first + k) % kSensors;
        const std::string label = "Lat" + std::to_string(i);
        if (p.getQuantity(sensors[i], label) != quantities[i]) ++wrong;
        if (p.getQuantity(sensors[i]->eId(), label) != quantities[i]) ++wrong;
        if (p.getUnitByLabels("deg" + std::to_string(i), "degree(s) " + std::to_string(i)) != units[i]) ++wrong;
        if (p.getSensorByEId(sensors[i]->eId()) != sensors[i]) ++wrong;
      }
    }
  };
  std::thread a(reader, 0);
  // The second reader starts halfway round the sensors, so the two threads ask for different keys
  // at the same moment.
  std::thread b(reader, kSensors / 2);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}
