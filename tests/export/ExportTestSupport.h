/*
 * Helpers that build a TLumvarProject record by record for the exporter tests, and run an export
 * to its end on the calling thread. Each add function creates a record and sets the fields the
 * tests rely on. It then moves the record into the project and returns the project's pointer, so
 * later records can refer to it. addArray also attaches the new array to a measurement.
 */
#pragma once

// Small projects and a scratch folder for the exporter tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "model/TLumvarProject.h"
#include "support/ScratchFolder.h"

namespace klio::testing {

// Starts the exporter, waits for its end and runs its end notice here.
template <class Exporter>
void runExport(Exporter& exporter, const std::string& path) {
  exporter.start(path);
  exporter.waitForAndDeliver();
}

inline TRecordSensor* addSensor(TLumvarProject& p, const char* eId, const char* cls) {
  auto s = std::make_unique<TRecordSensor>();
  s->setEId(eId);
  s->setClassID(cls);
  // The pointer returned is whatever the project's addSensor gives back after taking ownership.
  return p.addSensor(std::move(s));
}

inline TRecordQuantity* addQuantity(TLumvarProject& p, TRecordSensor* s, const char* label, float accuracy,
                                    TRecordUnit* unit = nullptr) {
  auto q = std::make_unique<TRecordQuantity>();
  q->setSensor(s);
  q->setQLabel(label);
  q->setAccuracy(accuracy);
  q->setQUnit(unit);
  return p.addQuantity(std::move(q));
}

inline TRecordMeasurement* addMeasurement(TLumvarProject& p, double t) {
  auto m = std::make_unique<TRecordMeasurement>();
  m->setTimeStamp(t);
  return p.addMeasurement(std::move(m));
}

inline TRecordDataArray* addArray(TLumvarProject& p, TRecordMeasurement* m, TRecordQuantity* q, TRecordSet* set,
                                  std::initializer_list<float> values) {
  // The length is taken as a 16-bit count, so the list must hold fewer than 65536 values.
  TRecordDataArray* a = p.newDataArray(q, set, static_cast<std::uint16_t>(values.size()));
  std::uint16_t i = 0;
  // Values go to indices 0, 1, 2, ... in list order before the array joins the measurement's data.
  for (float v : values) a->setValue(i++, v);
  m->addData(a);
  return a;
}

}  // namespace klio::testing
