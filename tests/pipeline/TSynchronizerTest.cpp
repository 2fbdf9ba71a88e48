/*
 * Tests the synchronizer, which gives each measurement of a chosen quantity (here a spectrum)
 * values of other quantities taken from the measurements around it in the input set, and stores
 * those values in a new output set. A Campaign builds a small project with a spectrometer and a
 * depth counter, adds measurements in the order each test gives, and runs the synchronizer with a
 * window in seconds. It also keeps the error and progress callbacks. Tests read the results
 * through computed(), which drops every value of the input set, and compare them within 1e-6.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/TSynchronizer.h"
#include "platform/Error.h"

using namespace klio;

namespace {

constexpr double kDay0 = 45000.0;  // some day in 2023
// Timestamps count days, so seconds are divided by 86400: at(5) is kDay0 plus about 0.0000579.
TDateTime at(double seconds) { return kDay0 + seconds / 86400.0; }

// A project with a spectrometer (spectrum) and a depth counter (quantity D),
// one input set, and measurements added in the order of the test. Projects
// of this size sort equal times in the order they were added.
struct Campaign {
  TLumvarProject project;
  // Owned by the project; computed() uses it to tell the values a test added from those the
  // synchronizer wrote.
  TRecordSet* input = nullptr;
  TRecordQuantity* spectrum = nullptr;
  TRecordQuantity* depth = nullptr;
  // Filled by run() through the synchronizer's callbacks, one entry per call, in call order.
  std::vector<std::string> errors;
  std::vector<float> progress;

  explicit Campaign(TSynchronisationMethod method = TSynchronisationMethod::smInterpolate) {
    auto set = std::make_unique<TRecordSet>();
    set->setSLabel("Imported data.");
    set->setDescription("Data imported by the kLIO parser.");
    input = project.addSet(std::move(set));
    auto* spectro = addSensor("Spectrometer", "SPECTRO_2878");
    auto* counter = addSensor("DepthCounter", "DEPTH_0417");
    spectrum = addQuantity(spectro, "Spectrum");
    depth = addQuantity(counter, "D");
    // Only D gets the method, so each case of MethodsBetweenTwoValues picks how D is filled
    // between two of its values.
    depth->setSynchronisationMethod(method);
  }
  TRecordSensor* addSensor(const char* cls, const char* eId) {
    auto s = std::make_unique<TRecordSensor>();
    s->setClassID(cls);
    s->setEId(eId);
    return project.addSensor(std::move(s));
  }
  TRecordQuantity* addQuantity(TRecordSensor* s, const char* label) {
    auto q = std::make_unique<TRecordQuantity>();
    q->setSensor(s);
    q->setQLabel(label);
    return project.addQuantity(std::move(q));
  }
  TRecordMeasurement* measurement(double seconds) {
    auto m = std::make_unique<TRecordMeasurement>();
    m->setTimeStamp(at(seconds));
    return project.addMeasurement(std::move(m));
  }
  // A synchronization point: a measurement holding a 4-element spectrum array in the input set.
  TRecordMeasurement* point(double seconds) {
    TRecordMeasurement* m = measurement(seconds);
    m->addData(project.newDataArray(spectrum, input, 4));
    return m;
  }
  // A scalar value of q, or of D when q is null, in a measurement of its own.
  TRecordMeasurement* value(double seconds, double v, TRecordQuantity* q = nullptr) {
    TRecordMeasurement* m = measurement(seconds);
    m->addData(project.newData(q ? q : depth, input, v));
    return m;
  }
  void run(double windowSeconds = 30) {
    TSynchronizer sync(&project);
    sync.setSyncQuantity(spectrum);
    // The window is handed over in days as a float, so 30 s becomes 30/86400.
    sync.setMaxTimeDifference(static_cast<float>(windowSeconds / 86400.0));
    sync.onError = [this](void*, const std::string& msg) { errors.push_back(msg); };
    sync.onProgress = [this](void*, float p) { progress.push_back(p); };
    // synchronize() runs on this thread, so errors, progress and the output set are complete when
    // run() returns.
    sync.synchronize();
  }
  // The computed values of quantity q at m (in the output set, not the input).
  std::vector<double> computed(const TRecordMeasurement* m, const TRecordQuantity* q = nullptr) const {
    std::vector<double> out;
    // Only values outside the input set count, so the D a point reports itself is never returned
    // as computed.
    for (const TRecordData* d : m->data())
      if (d->quantity() == (q ? q : depth) && d->dSet() != input) out.push_back(d->value());
    return out;
  }
};

using V = std::vector<double>;

void expectValues(const V& got, const V& want, const std::string& what) {
  // Size is asserted first so the loop below never reads past got; what names the case in each
  // failure message.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what;
}

}  // namespace

TEST(TSynchronizer, DefaultWindowIsThirtySeconds) {
  TSynchronizer sync;
  // The default window is compared by its exact float bits, so a default that rounds differently
  // fails; no sets are known before a run.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sync.maxTimeDifference()), 0x39B60B61u);
  EXPECT_EQ(sync.inputSet(), nullptr);
  EXPECT_EQ(sync.outputSet(), nullptr);
}

TEST(TSynchronizer, MethodsBetweenTwoValues) {
  using M = TSynchronisationMethod;
  // D is 10 at 0 s and 20 at 10 s; points at 2 s, 5 s and 8 s.
  struct Case {
    M method;
    double at2, at5, at8;
  };
  // With D = 10 at 0 s and 20 at 10 s, interpolation at 2 s gives 10 + 10 * 2/10 = 12. Closest at
  // 5 s is 5 s from both values and keeps the earlier 10. First and last take the earlier and the
  // later value at every point.
  const Case cases[] = {
      {M::smInterpolate, 12, 15, 18}, {M::smClosest, 10, 10, 20},  // the earlier value wins the tie
      {M::smFirst, 10, 10, 10},       {M::smLast, 20, 20, 20},
      {static_cast<M>(7), 0, 0, 0},  // an unknown method gives 0
  };
  for (const auto& c : cases) {
    Campaign k(c.method);
    k.value(0, 10);
    auto* p2 = k.point(2);
    auto* p5 = k.point(5);
    auto* p8 = k.point(8);
    k.value(10, 20);
    k.run();
    const std::string name = "method " + std::to_string(static_cast<int>(c.method));
    expectValues(k.computed(p2), {c.at2}, name);
    expectValues(k.computed(p5), {c.at5}, name);
    expectValues(k.computed(p8), {c.at8}, name);
    EXPECT_TRUE(k.errors.empty());
  }
}

// Measurements at the same time keep their insertion order, so whether the point at 10 s comes
// before or after the value at 10 s decides if it lies inside the pair.
TEST(TSynchronizer, PointAtTheTimeOfTheLaterValue) {
  {  // sorted after the value at 10 s: nothing from this pair
    Campaign k;
    k.value(0, 10);
    auto* p2 = k.point(2);
    k.value(10, 20);
    auto* p10 = k.point(10);
    k.run();
    expectValues(k.computed(p2), {12}, "2 s");
    expectValues(k.computed(p10), {}, "10 s after");
  }
  {  // sorted before it: the later value (f = 1)
    Campaign k;
    k.value(0, 10);
    auto* p10 = k.point(10);
    k.value(10, 20);
    k.run();
    // f = (10 - 0) / (10 - 0) = 1, so D = 10 + 1 * 10 = 20.
    expectValues(k.computed(p10), {20}, "10 s before");
  }
}

TEST(TSynchronizer, TwoValuesInOneMeasurement) {
  {  // no earlier value: tP = tC, so the mean
    Campaign k;
    auto* p = k.point(5);
    auto* m = k.value(5, 10);
    m->addData(k.project.newData(k.depth, k.input, 20));
    k.run();
    // Both D values share the point's time 5 s, so their mean (10 + 20) / 2 = 15 is taken.
    expectValues(k.computed(p), {15}, "mean");
  }
  {  // an earlier value within the window: the first of the two (f = 1)
    Campaign k;
    k.value(0, 0);
    auto* p = k.point(5);
    auto* m = k.value(5, 10);
    m->addData(k.project.newData(k.depth, k.input, 20));
    k.run();
    // With the earlier 0 at 0 s, f = (5 - 0) / (5 - 0) = 1 gives 0 + 1 * 10 = 10, the first D of
    // the later measurement, not the mean.
    expectValues(k.computed(p), {10}, "first of two");
  }
}

TEST(TSynchronizer, NoValueForServedPointsWindowGapsOrOutsideTheValues) {
  Campaign k;
  auto* before = k.point(-5);
  k.value(0, 10);
  auto* own = k.point(5);  // reports D with its spectrum
  own->addData(k.project.newData(k.depth, k.input, 99));
  k.value(10, 20);
  auto* gap = k.point(60);  // 50 s after 20 and 40 s before 40: outside 30 s
  k.value(100, 40);
  auto* after = k.point(120);
  k.run(30);
  for (auto* m : {before, own, gap, after}) expectValues(k.computed(m), {}, "no value");
  // The point keeps just its spectrum and its own D: nothing is appended for a quantity it
  // reports.
  EXPECT_EQ(own->data().size(), 2u);

  Campaign wide;
  wide.value(0, 10);
  auto* mid = wide.point(50);
  wide.value(100, 20);
  wide.run(60);
  // The point at 50 s is 50 s from both values, inside a 60 s window: 10 + 10 * 50/100 = 15.
  expectValues(wide.computed(mid), {15}, "within a 60 s window");
}

TEST(TSynchronizer, ManyQuantitiesOfOneSensor) {
  // Quantities far down a long list are served like the first ones: a point
  // that reports one of them itself gets no computed value of it, the others do.
  Campaign k;
  // A third sensor with 300 quantities Q0 to Q299; values are given only for Q0, Q63, Q64 and
  // Q299.
  auto* sensor = k.addSensor("Probe", "PROBE_0001");
  std::vector<TRecordQuantity*> q;
  for (int i = 0; i < 300; ++i) {
    std::string label = std::to_string(i);
    label.insert(0, 1, 'Q');
    q.push_back(k.addQuantity(sensor, label.c_str()));
  }
  for (TRecordQuantity* x : {q[0], q[63], q[64], q[299]}) k.value(0, 10, x);
  auto* own = k.point(5);
  own->addData(k.project.newData(q[64], k.input, 99));
  own->addData(k.project.newData(q[299], k.input, 98));
  auto* other = k.point(6);
  for (TRecordQuantity* x : {q[0], q[63], q[64], q[299]}) k.value(10, 20, x);
  k.run(30);
  // The point at 5 s gets 10 + 10 * 5/10 = 15 for the quantities it does not report; the one at 6
  // s gets 16 for all four.
  for (TRecordQuantity* x : {q[0], q[63]}) expectValues(k.computed(own, x), {15}, x->qLabel());
  for (TRecordQuantity* x : {q[64], q[299]}) expectValues(k.computed(own, x), {}, x->qLabel() + " held");
  for (TRecordQuantity* x : {q[0], q[63], q[64], q[299]}) expectValues(k.computed(other, x), {16}, x->qLabel());
  // Q1 has no values anywhere, so no point receives one.
  expectValues(k.computed(other, q[1]), {}, "no values of Q1");
}

TEST(TSynchronizer, OnlyTheInputSetIsReadAndArraysCountAsZero) {
  Campaign k;
  auto other = std::make_unique<TRecordSet>();
  // The set added last is read as input. After the swap, input names it and older names the set
  // made first, so later value() calls go into the new set.
  TRecordSet* older = k.project.addSet(std::move(other));  // now the last set: the input
  std::swap(k.input, older);
  auto* spectro2 = k.project.sensors()[0].get();
  auto* stab = k.addQuantity(spectro2, "StabSpectrum");
  k.value(0, 10);
  // This 1000 lies in the older set and must not pull the interpolated D away from 15.
  k.project.measurements().back()->addData(k.project.newData(k.depth, older, 1000));  // ignored
  // StabSpectrum arrays in the input set at 0 s and 10 s; the point between them is expected to
  // receive a scalar 0, not an array.
  k.measurement(0)->addData(k.project.newDataArray(stab, k.input, 8));
  auto* p = k.point(5);
  k.value(10, 20);
  k.measurement(10)->addData(k.project.newDataArray(stab, k.input, 8));
  k.run();
  expectValues(k.computed(p), {15}, "input set only");
  std::vector<double> zeros;
  for (const TRecordData* d : p->data())
    if (d->quantity() == stab) {
      EXPECT_FALSE(d->isArray());
      zeros.push_back(d->value());
    }
  expectValues(zeros, {0}, "array quantity");
}

TEST(TSynchronizer, OutputSet) {
  Campaign k;
  // The output set is expected to copy the input's id and raw flag, while the input keeps its own
  // label and stays unsynchronized.
  k.input->setId(3);
  k.input->setRaw(true);
  k.value(0, 10);
  auto* p = k.point(1);
  k.value(2, 20);
  k.run();
  ASSERT_EQ(k.project.sets().size(), 2u);
  const TRecordSet& out = *k.project.sets()[1];
  EXPECT_EQ(out.sLabel(), "Synchronized data");
  EXPECT_EQ(out.description(), "Data synchronized on Spectrum.");
  EXPECT_TRUE(out.synchronized());
  EXPECT_TRUE(out.raw());
  EXPECT_EQ(out.id(), 3);
  EXPECT_EQ(k.input->sLabel(), "Imported data.");
  EXPECT_FALSE(k.input->synchronized());
  // The computed D is appended after the point's spectrum and belongs to the output set.
  ASSERT_EQ(p->data().size(), 2u);
  EXPECT_EQ(p->data()[1]->dSet(), &out);
  EXPECT_EQ(p->data()[1]->quantity(), k.depth);

  // A synchronization quantity without values: the set still follows.
  Campaign none;
  // Only a D value and no spectrum: the run still adds the output set and reports no error.
  none.value(0, 1);
  none.run();
  EXPECT_EQ(none.project.sets().size(), 2u);
  EXPECT_TRUE(none.errors.empty());
}

TEST(TSynchronizer, Errors) {
  {
    Campaign k;
    // Values added out of time order: even without a sync quantity the run sorts them, while no
    // set is created.
    k.value(10, 1);
    k.value(0, 2);
    TSynchronizer sync(&k.project);
    std::vector<std::string> errors;
    sync.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    sync.synchronize();
    EXPECT_EQ(errors, std::vector<std::string>{"No quantity to synchronize to has been set."});
    EXPECT_EQ(k.project.sets().size(), 1u);
    EXPECT_LT(k.project.measurements()[0]->timeStamp(), k.project.measurements()[1]->timeStamp());
  }
  {
    TLumvarProject empty;
    // A quantity outside the project is enough to pass the first check and reach the missing-sets
    // error.
    TRecordQuantity q;
    TSynchronizer sync(&empty);
    sync.setSyncQuantity(&q);
    std::vector<std::string> errors;
    sync.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
    sync.synchronize();
    EXPECT_EQ(errors, std::vector<std::string>{"No sets are available, synchronizing is not possible."});
    EXPECT_TRUE(empty.sets().empty());
  }
}

TEST(TSynchronizer, ProgressEveryThousandMeasurements) {
  Campaign k;
  // Even i adds a D value at i s, odd i a point. Progress comes after each 1000 of the 2500
  // measurements: 1000/2500 = 0.4 and 2000/2500 = 0.8.
  for (int i = 0; i < 2500; ++i) (i % 2 ? k.point(i) : k.value(i, i));
  k.run();
  EXPECT_EQ(k.progress, (std::vector<float>{0.4f, 0.8f}));
}

TEST(TSynchronizer, RunsAsAWorkerAndReportsFailures) {
  Campaign k;
  k.value(0, 10);
  auto* p = k.point(2);
  k.value(10, 20);
  bool ended = false;
  {
    TSynchronizer sync(&k.project);
    sync.setSyncQuantity(k.spectrum);
    sync.onTerminate = [&](Worker*) { ended = true; };
    sync.start();
    sync.waitForAndDeliver();
  }
  EXPECT_TRUE(ended);
  expectValues(k.computed(p), {12}, "worker");

  // A run that fails by an exception reports it, and the end notice follows.
  std::vector<std::string> errors;
  ended = false;
  // A synchronizer with no project fails inside its run; the single error and the end notice still
  // arrive.
  TSynchronizer broken;
  broken.onError = [&](void*, const std::string& msg) { errors.push_back(msg); };
  broken.onTerminate = [&](Worker*) { ended = true; };
  broken.start();
  broken.waitForAndDeliver();
  EXPECT_TRUE(ended);
  EXPECT_EQ(errors.size(), 1u);
}
