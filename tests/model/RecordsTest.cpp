/*
 * Builds each record kind (quantity, sensor, system, set, unit) from a parsed Document or by
 * setters, then compares its asJSONString output byte for byte with the expected text. Besides the
 * round trip, the tests pin down defaults, failures on values of the wrong kind or on missing
 * keys, what a clone keeps, what isIdentical compares and how strings are escaped. Records only
 * point at the sensors, units and parents they are given, so those objects live on the test's
 * stack for as long as the records that point at them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/Document.h"
#include "json/Read.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSensor.h"
#include "model/TRecordSet.h"
#include "model/TRecordSystem.h"
#include "model/TRecordUnit.h"

using namespace klio;
using json::Document;

namespace {
// Each test owns the Document it parses, and records are read from its root.
Document parse(const std::string& text) { return Document::fromText(text); }
}  // namespace

// With only the label present every other field takes its default; the written text leaves out the
// id while it is -1 and has no sensor_id or unit_id while neither is set.
TEST(TRecordQuantity, DefaultsFromMinimalObject) {
  Document d = parse(R"({"measureLabel":"Depth"})");
  auto q = TRecordQuantity::createFromJSON(d.root());
  EXPECT_EQ(q->id(), -1);
  EXPECT_EQ(q->qLabel(), "Depth");
  EXPECT_EQ(q->descriptor(), "");
  EXPECT_EQ(q->qType(), "number");
  // Float limits are written widened to double with 15 significant digits, hence
  // ±3.40282346638529E38.
  EXPECT_EQ(q->minimum(), std::numeric_limits<float>::lowest());
  EXPECT_EQ(q->maximum(), std::numeric_limits<float>::max());
  // 1e-7f and 0.01f are not exact in binary, which is why the JSON above shows 1.0000000116861E-7
  // and 0.00999999977648258.
  EXPECT_EQ(q->resolution(), 1e-7f);
  EXPECT_EQ(q->accuracy(), 0.01f);
  EXPECT_EQ(q->floatFormat(), "0.00");
  EXPECT_EQ(q->synchronisationMethod(), TSynchronisationMethod::smInterpolate);
  EXPECT_EQ(q->asJSONString(), R"({"measureLabel":"Depth","measureDescriptor":"","measureType":"number",)"
                               R"("measureLow":-3.40282346638529E38,"measureHigh":3.40282346638529E38,)"
                               R"("measureResolution":1.0000000116861E-7,"measureAccuracy":0.00999999977648258,)"
                               R"("synchronisation_method":0})");
}

// Accuracy maps to the number of decimals: 0.01 gives two, 0.001 three, 1e-7 seven, 0.05 one,
// 0.003 three; 1 and above give "0." with none, while zero and negatives fall back to "0.00".
TEST(TRecordQuantity, AccuracyGivesFloatFormat) {
  struct Case {
    float accuracy;
    const char* format;
  } cases[] = {{0.01f, "0.00"}, {0.001f, "0.000"}, {1e-7f, "0.0000000"}, {0.05f, "0.0"}, {0.003f, "0.000"},
               {1.0f, "0."},    {10.0f, "0."},     {5.0f, "0."},         {0.0f, "0.00"}, {-1.0f, "0.00"}};
  for (const Case& c : cases) {
    TRecordQuantity q;
    q.setAccuracy(c.accuracy);
    EXPECT_EQ(q.floatFormat(), c.format) << c.accuracy;
  }
  // A quantity whose accuracy was never set has an empty format, unlike one read from JSON, which
  // gets the "0.00" of its default accuracy 0.01.
  TRecordQuantity fresh;
  EXPECT_EQ(fresh.floatFormat(), "");
}

TEST(TRecordQuantity, WritesReferencesAndFloats) {
  TRecordSensor sensor;
  sensor.setId(3);
  TRecordUnit unit;  // id -1 is still written
  Document d = parse(R"({"measureLabel":"Lat","measureAccuracy":0.001,"measureLow":1,"measureHigh":34.5,)"
                     R"("synchronisation_method":2,"id":7})");
  auto q = TRecordQuantity::createFromJSON(d.root());
  // Setting a sensor adds sensor_id, carrying the sensor's id, right after measureDescriptor; a
  // whole measureLow such as 1 is written without decimals.
  q->setSensor(&sensor);
  EXPECT_EQ(q->asJSONString(),
            R"({"id":7,"measureLabel":"Lat","measureDescriptor":"","sensor_id":3,"measureType":"number",)"
            R"("measureLow":1,"measureHigh":34.5,"measureResolution":1.0000000116861E-7,)"
            R"("measureAccuracy":0.00100000004749745,"synchronisation_method":2})");
  // unit_id follows sensor_id directly.
  q->setQUnit(&unit);
  EXPECT_NE(q->asJSONString().find(R"("sensor_id":3,"unit_id":-1,"measureType")"), std::string::npos);
  // The clone points at the same sensor and unit objects as the original.
  auto c = q->clone();
  EXPECT_EQ(c->asJSONString(), q->asJSONString());
  EXPECT_EQ(c->sensor(), &sensor);
  EXPECT_EQ(c->qUnit(), &unit);
}

// Each document puts one key in the wrong JSON kind (object for text, text for number, fraction
// for id, negative synchronisation method, bool for number), and each must throw.
TEST(TRecordQuantity, WrongKindFailsRead) {
  const char* bad[] = {R"({"measureLabel":{}})", R"({"measureLow":"1"})", R"({"id":1.5})",
                       R"({"synchronisation_method":-1})", R"({"measureAccuracy":true})"};
  for (const char* text : bad) {
    Document d = parse(text);
    EXPECT_THROW(TRecordQuantity::createFromJSON(d.root()), Error) << text;
  }
}

// isSpectrum holds only for "Spectrum" on a Spectrometer or "StabSpectrum" on a Lumvar sensor;
// labels compare case-sensitively and crossed pairs are false.
TEST(TRecordQuantity, IsSpectrumAndIdentity) {
  struct Case {
    const char* cls;
    const char* label;
    bool spectrum;
  } cases[] = {{"Spectrometer", "Spectrum", true},
               {"Lumvar", "StabSpectrum", true},
               {"Spectrometer", "spectrum", false},
               {"Spectrometer", "StabSpectrum", false},
               {"Lumvar", "Spectrum", false}};
  for (const Case& c : cases) {
    TRecordSensor s;
    s.setClassID(c.cls);
    TRecordQuantity q;
    q.setSensor(&s);
    q.setQLabel(c.label);
    EXPECT_EQ(q.isSpectrum(), c.spectrum) << c.cls << " " << c.label;
  }
  // Identity ignores the sensor's numeric id: b has id 9 yet matches a, while a class ID differing
  // only in case breaks it.
  TRecordSensor a, b;
  a.setEId("S1");
  a.setClassID("GPS");
  b.setEId("S1");
  b.setClassID("GPS");
  b.setId(9);
  TRecordQuantity qa, qb;
  qa.setSensor(&a);
  qb.setSensor(&b);
  qa.setQLabel("Lat");
  qb.setQLabel("Lat");
  EXPECT_TRUE(qa.isIdentical(qb));
  // The cast selects the isIdentical overload that takes a TRecordGeneric.
  EXPECT_TRUE(a.isIdentical(static_cast<const TRecordGeneric&>(b)));
  b.setClassID("gps");
  EXPECT_FALSE(qa.isIdentical(qb));
}

// sensorConfig values keep their JSON kind (the string "34.5000" stays a string, 512 a number) and
// "/" inside them is written as "\/"; a numeric objectVersion comes back as the string "1".
TEST(TRecordSensor, ConfigCopyRequiredAndEscaped) {
  Document d = parse(R"({"classID":"GPS","eID":"G1","objectVersion":1,)"
                     R"("sensorConfig":{"Gain":"34.5000","Channels":512,"Path":"/x"}})");
  auto s = TRecordSensor::createFromJSON(d.root());
  d.parse("[0]");  // the sensor keeps its own copy
  EXPECT_EQ(s->objectVersion(), "1");
  EXPECT_EQ(s->asJSONString(), R"({"classID":"GPS","eID":"G1","objectVersion":"1",)"
                               R"("sensorConfig":{"Gain":"34.5000","Channels":512,"Path":"\/x"}})");
  // The clone copies the id but not the name, and the name is not part of the JSON either.
  s->setName("N");
  s->setId(2);
  auto c = s->clone();
  EXPECT_EQ(c->name(), "");
  EXPECT_EQ(c->id(), 2);
  EXPECT_EQ(c->asJSONString(), s->asJSONString());

  // sensorConfig is the one required key here: without it reading throws ReadError, while absent
  // classID and eID become "" and a null config is written back as null.
  Document missing = parse(R"({"classID":"GPS","eID":"G1"})");
  EXPECT_THROW(TRecordSensor::createFromJSON(missing.root()), json::ReadError);
  Document nullConfig = parse(R"({"sensorConfig":null})");
  EXPECT_EQ(TRecordSensor::createFromJSON(nullConfig.root())->asJSONString(),
            R"({"classID":"","eID":"","objectVersion":"","sensorConfig":null})");
}

// The label is the name if set, else the class ID, else "Unknown".
TEST(TRecordSensor, GetLabel) {
  TRecordSensor s;
  EXPECT_EQ(s.getLabel(), "Unknown");
  s.setClassID("GPS");
  EXPECT_EQ(s.getLabel(), "GPS");
  s.setName("Rover");
  EXPECT_EQ(s.getLabel(), "Rover");
}

// A new system record has OrvaneID "Unknown"; readFromJSON sets every field, absent ones to "",
// turns a numeric CarrierVersion 2.1 into "2.1" and reports success as a bool instead of throwing.
TEST(TRecordSystem, ReadsDefaultsAndCompares) {
  TRecordSystem created;
  EXPECT_EQ(created.orvaneID(), "Unknown");
  EXPECT_EQ(created.asJSONString(),
            R"({"Hostname":"","OrvaneID":"Unknown","objectVersion":"","CarrierVersion":"","PSUVersion":""})");
  Document d = parse(R"({"Hostname":"logger-01","objectVersion":"1.0","CarrierVersion":2.1,"PSUVersion":"1.3"})");
  TRecordSystem a, b;
  EXPECT_TRUE(a.readFromJSON(d.root()));
  EXPECT_EQ(a.orvaneID(), "");  // absent overwrites "Unknown"
  EXPECT_EQ(a.carrierVersion(), "2.1");
  b.readFromJSON(d.root());
  EXPECT_TRUE(a.isIdentical(b));
  b.setPsuVersion("1.4");
  EXPECT_FALSE(a.isIdentical(b));

  // Reading stops at OrvaneID's object and returns false: Hostname, read earlier, is kept, while
  // objectVersion after it is never read.
  Document bad = parse(R"({"Hostname":"h","OrvaneID":{},"objectVersion":"9"})");
  TRecordSystem c;
  EXPECT_FALSE(c.readFromJSON(bad.root()));
  EXPECT_EQ(c.hostName(), "h");  // fields read before the failure stay
  EXPECT_EQ(c.objectVersion(), "");
}

// A default-constructed set has id 0 (written) and raw false; one created from {} has id -1 (left
// out) and raw true.
TEST(TRecordSet, CreateReadWrite) {
  TRecordSet created;
  EXPECT_EQ(created.asJSONString(),
            R"({"id":0,"label":"","description":"","raw":false,"synchronized":false,"processed":false,"script":""})");
  Document empty = parse("{}");
  auto s = TRecordSet::createFromJSON(empty.root());
  EXPECT_EQ(s->id(), -1);
  EXPECT_TRUE(s->raw());
  EXPECT_EQ(s->asJSONString(),
            R"({"label":"","description":"","raw":true,"synchronized":false,"processed":false,"script":""})");
  TRecordSet parent;
  // A parent is written first, even with id -1.
  parent.setId(-1);
  s->setParent(&parent);
  s->setSLabel("Import");
  EXPECT_EQ(s->asJSONString().substr(0, 30), R"({"parent":-1,"label":"Import",)");
  // The clone drops the parent pointer, yet isIdentical still holds, so the parent is not compared
  // while the processed flag is.
  auto c = s->clone();
  EXPECT_EQ(c->parent(), nullptr);
  EXPECT_TRUE(c->isIdentical(*s));
  c->setProcessed(true);
  EXPECT_FALSE(c->isIdentical(*s));
  // A number is not accepted where raw expects a bool.
  Document bad = parse(R"({"raw":1})");
  EXPECT_THROW(TRecordSet::createFromJSON(bad.root()), json::ReadError);
}

// Each of id, label and label_ex is required: leaving out any one throws ReadError.
TEST(TRecordUnit, AllKeysRequired) {
  Document ok = parse(R"({"id":1,"label":"Bq/kg","label_ex":"Bequerelperkilogram"})");
  EXPECT_EQ(TRecordUnit::createFromJSON(ok.root())->asJSONString(),
            R"({"id":1,"label":"Bq/kg","label_ex":"Bequerelperkilogram"})");
  for (const char* text :
       {R"({"label":"a","label_ex":"b"})", R"({"id":1,"label_ex":"b"})", R"({"id":1,"label":"a"})"}) {
    Document d = parse(text);
    EXPECT_THROW(TRecordUnit::createFromJSON(d.root()), json::ReadError) << text;
  }
}

TEST(RecordText, EscapesAndParsesBack) {
  // Quote and backslash, plus control characters (which must not make the
  // text invalid JSON); "/" and non-ASCII stay as they are.
  const std::string labels[] = {"a\"b\\c", "line\nbreak\ttab", std::string("nul\0x", 5) + "\x1f", "/\xC3\xA9"};
  // asJSONValue parses the written text back, so a null result means the output was not valid
  // JSON; the std::string with length 5 keeps the embedded NUL that a plain literal would end at.
  for (const std::string& label : labels) {
    TRecordUnit u;
    u.setULabel(label);
    auto doc = u.asJSONValue();
    ASSERT_TRUE(doc) << u.asJSONString();
    EXPECT_EQ(doc->root().find("label").stringValue(), label);
  }
  TRecordUnit u;
  u.setULabel("a\"b\\c/\xC3\xA9");
  // Only the quote and backslash are escaped here; "/" and the UTF-8 bytes stay raw, and label_ex
  // is written empty.
  EXPECT_EQ(u.asJSONString(), "{\"label\":\"a\\\"b\\\\c/\xC3\xA9\",\"label_ex\":\"\"}");
}
