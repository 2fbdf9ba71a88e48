// The parser driver's export calls and its automatic template.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/TKLIOParser.h"
#include "platform/QueueDispatcher.h"
#include "spectra/CalibrationText.h"
#include "spectra/TLVB.h"
#include "support/SyntheticCalibration.h"
#include "support/ScratchFolder.h"
#include "templates/TImportTemplate.h"

using namespace klio;

namespace {

using TempDir = klio::testing::ScratchFolder;
using klio::testing::readBytes;

TRecordSensor* addSensor(TLumvarProject& p, const char* cls, const char* eId) {
  auto s = std::make_unique<TRecordSensor>();
  s->setClassID(cls);
  s->setEId(eId);
  return p.addSensor(std::move(s));
}

TRecordQuantity* addQuantity(TLumvarProject& p, TRecordSensor* s, const char* label, float accuracy,
                             TRecordUnit* unit = nullptr) {
  auto q = std::make_unique<TRecordQuantity>();
  q->setSensor(s);
  q->setQLabel(label);
  q->setAccuracy(accuracy);
  q->setQUnit(unit);
  return p.addQuantity(std::move(q));
}

// Records the driver's events as text lines, in order.
struct EventLog {
  std::vector<std::string> lines;
  void attach(TKLIOParser& d) {
    TKLIOParser* driver = &d;
    d.setEvents({.onProgress =
                     [this](void*, float p) {
                       if (p == 1.0f) lines.push_back("progress 1");
                     },
                 .onError = [this](void*, const std::string& m) { lines.push_back("error " + m); },
                 .onStateChange =
                     [this](void*, TParseState o, TParseState n) {
                       lines.push_back("state " + std::to_string(static_cast<int>(o)) + ">" +
                                       std::to_string(static_cast<int>(n)));
                     },
                 // The gains are there when the event is raised.
                 .onGainsFound =
                     [this, driver](void*) {
                       lines.push_back("gains " + std::to_string(driver->lastStabilization().gains.size()));
                     }});
  }
};

// A depth counter only: no spectrum quantity.
void fillWithoutSpectra(TLumvarProject& p) {
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordQuantity* depth = addQuantity(p, addSensor(p, "DepthCounter", "DEPTH_0417"), "Depth", 0.01f);
  auto m = std::make_unique<TRecordMeasurement>();
  m->setTimeStamp(43831.5);
  m->addData(p.newData(depth, set, 1.25));
  p.addMeasurement(std::move(m));
}

// A spectrometer with a spectrum and a depth counter.
void fillWithSpectra(TLumvarProject& p) {
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* spectro = addSensor(p, "Spectrometer", "SPECTRO_2878");
  TRecordQuantity* spectrum = addQuantity(p, spectro, "Spectrum", 1, p.getUnitByLabels("cnts", "count(s)", true));
  TRecordQuantity* depth = addQuantity(p, addSensor(p, "DepthCounter", "DEPTH_0417"), "Depth", 0.01f,
                                       p.getUnitByLabels("m", "meter(m)", true));
  for (int i = 0; i < 2; ++i) {
    auto m = std::make_unique<TRecordMeasurement>();
    m->setTimeStamp(43831.5 + i);
    TRecordDataArray* a = p.newDataArray(spectrum, set, 3);
    a->setValue(0, 1.5f);
    a->setValue(1, 2);
    a->setValue(2, 0.25f);
    m->addData(a);
    if (i == 0) m->addData(p.newData(depth, set, 3.5));
    p.addMeasurement(std::move(m));
  }
}

}  // namespace

TEST(TKLIOParserExport, EachExportCallsEventsAndFile) {
  // The driver's state changes and errors of one export call (its progress
  // reports aside) and whether it leaves the file, which then comes with a
  // report of completion. exportToFile chooses the export by the extension in
  // any case and ignores any other name.
  const std::vector<std::string> written = {"state 0>3", "state 3>0"};
  const std::vector<std::string> noSpectra = {"state 0>3", "error No spectra found, unable to export.", "state 3>0"};
  enum Project { plain, spectra };
  const struct {
    Project project;
    const char* file;
    std::function<void(TKLIOParser&, const std::string&)> call;
    std::vector<std::string> events;
    bool exists;
  } cases[] = {
      {plain, "x.csv", [](TKLIOParser& d, const std::string& f) { d.exportToCSV(f, ";", ",", -1, true); }, noSpectra,
       false},
      {plain, "x.lvb", [](TKLIOParser& d, const std::string& f) { d.exportToLVB(f); }, noSpectra, false},
      {plain, "x.lvj", [](TKLIOParser& d, const std::string& f) { d.exportToLVJ(f); }, written, true},
      {spectra, "run.txt", [](TKLIOParser& d, const std::string& f) { d.exportToFile(f); }, {}, false},
      {spectra, "csv", [](TKLIOParser& d, const std::string& f) { d.exportToFile(f); }, {}, false},
      {spectra, "run.CSV", [](TKLIOParser& d, const std::string& f) { d.exportToFile(f); }, written, true},
      {spectra, "run.Lvj", [](TKLIOParser& d, const std::string& f) { d.exportToFile(f); }, written, true},
      {spectra,
       "run.LVB",
       [](TKLIOParser& d, const std::string& f) { d.exportToFile(f); },
       {"state 0>3", "error No OCF data found, unable to export to LVB.", "state 3>0"},
       false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TKLIOParser d;
    d.setWaitForThreads(true);
    if (c.project == plain)
      fillWithoutSpectra(d.lumvarProject());
    else
      fillWithSpectra(d.lumvarProject());
    EventLog log;
    log.attach(d);
    c.call(d, dir.file(c.file));
    std::vector<std::string> events;
    std::copy_if(log.lines.begin(), log.lines.end(), std::back_inserter(events),
                 [](const std::string& line) { return line != "progress 1"; });
    EXPECT_EQ(events, c.events);
    if (c.exists) {
      EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "progress 1"), log.lines.end());
    }
    EXPECT_EQ(d.parseState(), TParseState::psIdle);
    EXPECT_EQ(std::filesystem::exists(dir.file(c.file)), c.exists);
  }

  // The measurement without a spectrum is an LVJ measurement all the same.
  const std::string lvj = readBytes(dir.file("x.lvj"));
  EXPECT_NE(
      lvj.find(
          "\"measurements\":[\r\n  {\"id\":0,\"vT\":1577880000000,\"data\":[{\"s\":0,\"q\":0,\"v\":1.25}]}\r\n]\r\n}"),
      std::string::npos);
  // ".CSV": delimiter ";", channels "," , original length, rounded; the
  // measurement without depth keeps an empty field.
  EXPECT_EQ(readBytes(dir.file("run.CSV")),
            "Timestamp;Spectrum (cnts);Depth (m)\r\n"
            "43831.50000000;2,2,0;3.50;\r\n"
            "43832.50000000;2,2,0;;\r\n");
  EXPECT_EQ(readBytes(dir.file("run.Lvj")).substr(0, 2), "{\r");
}

TEST(TKLIOParserExport, LvbExportWithACalibration) {
  TempDir dir;
  TKLIOParser d;
  d.setWaitForThreads(true);
  fillWithSpectra(d.lumvarProject());
  EventLog log;
  log.attach(d);
  d.lumvarProject().addOCFString(writeCalibrationText(*klio::testing::syntheticCalibration(), true), false);
  d.exportToFile(dir.file("run.lvb"));
  EXPECT_EQ(log.lines.front(), "state 0>3");
  EXPECT_EQ(log.lines.back(), "state 3>0");
  for (const std::string& line : log.lines) EXPECT_NE(line.rfind("error", 0), 0u) << line;
  // Raised once, before the file is written (the end of the stage follows).
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "gains 2"), 1);
  TLVB lvb;
  lvb.LoadFromFile(dir.file("run.lvb"));
  EXPECT_EQ(lvb.rows(), 2);
  EXPECT_EQ(lvb.getHeaders(), (std::vector<std::string>{"Spectrum No", "Timestamp", "Spectrum", "Depth", "Stab"}));
  // What the export found stays with the driver for the quick look of the
  // parse, until the project changes: then it is no longer of these rows.
  EXPECT_EQ(d.lastStabilization().gains.size(), 2u);
  ASSERT_NE(d.exportedRowFlags(), nullptr);
  EXPECT_EQ(std::count(d.exportedRowFlags()->begin(), d.exportedRowFlags()->end(), 1), 2);
  d.clear();
  EXPECT_TRUE(d.lastStabilization().gains.empty());
  EXPECT_EQ(d.exportedRowFlags(), nullptr);
}

TEST(TKLIOParserExport, LvbGainsSearchedAheadByTheDriver) {
  // A search started before the export (where a parse starts it, before the
  // synchronization) is taken by the next LVB export: the same file, the same
  // events. A clear before any export drops it with the project.
  auto lvbOf = [](bool ahead, std::vector<std::string>& events) {
    TempDir dir;
    TKLIOParser d;
    d.setWaitForThreads(true);
    d.setFormatWorkers(2);
    fillWithSpectra(d.lumvarProject());
    d.lumvarProject().addOCFString(writeCalibrationText(*klio::testing::syntheticCalibration(), true), false);
    EventLog log;
    log.attach(d);
    if (ahead) d.startLvbGainsAhead();
    d.exportToFile(dir.file("run.lvb"));
    events = log.lines;
    EXPECT_EQ(d.lastStabilization().gains.size(), 2u);
    return readBytes(dir.file("run.lvb"));
  };
  std::vector<std::string> own;
  std::vector<std::string> taken;
  const std::string file = lvbOf(false, own);
  EXPECT_FALSE(file.empty());
  EXPECT_EQ(lvbOf(true, taken), file);
  EXPECT_EQ(taken, own);

  TKLIOParser d;
  d.setFormatWorkers(2);
  fillWithSpectra(d.lumvarProject());
  d.lumvarProject().addOCFString(writeCalibrationText(*klio::testing::syntheticCalibration(), true), false);
  d.startLvbGainsAhead();
  d.clear();
  EXPECT_TRUE(d.lumvarProject().measurements().empty());
}

TEST(TKLIOParserExport, CsvSettingsAndBackgroundRun) {
  TempDir dir;
  QueueDispatcher dispatcher;
  TKLIOParser d;
  d.setDispatcher(&dispatcher);
  fillWithSpectra(d.lumvarProject());
  EventLog log;
  log.attach(d);
  d.exportToCSV(dir.file("tab.csv"), "\t", ",", 6, false);
  EXPECT_EQ(d.parseState(), TParseState::psExporting);
  for (int i = 0; i < 100 && d.parseState() != TParseState::psIdle; ++i)
    dispatcher.waitAndProcess(std::chrono::milliseconds(50));
  // The exporter's final report, then the driver's at the end of the stage.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"state 0>3", "progress 1", "progress 1", "state 3>0"}));
  // 3 -> 6 channels: halves, three decimals.
  EXPECT_EQ(readBytes(dir.file("tab.csv")),
            "Timestamp\tSpectrum (cnts)\tDepth (m)\r\n"
            "43831.50000000\t0.750,0.750,1.000,1.000,0.125,0.125\t3.50\t\r\n"
            "43832.50000000\t0.750,0.750,1.000,1.000,0.125,0.125\t\t\r\n");
}

TEST(TKLIOParserExport, DriverGoneWhileExporting) {
  // The exporter still running when the driver goes is ended with it; its
  // end notice, still queued, does nothing.
  TempDir dir;
  QueueDispatcher dispatcher;
  EventLog log;
  {
    TKLIOParser d;
    d.setDispatcher(&dispatcher);
    log.attach(d);
    fillWithSpectra(d.lumvarProject());
    d.exportToLVJ(dir.file("gone.lvj"));
  }
  dispatcher.waitAndProcess(std::chrono::milliseconds(10));
  dispatcher.processPending();
  // No end notice: the driver never went back to psIdle.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.front(), "state 0>3");
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "state 3>0"), 0);
  // Ended or complete, the export left no temporary file behind; a file of
  // that name is a whole LVJ project.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "gone.lvj") << e.path();
  if (std::filesystem::exists(dir.file("gone.lvj"))) {
    const std::string lvj = readBytes(dir.file("gone.lvj"));
    ASSERT_FALSE(lvj.empty());
    EXPECT_EQ(lvj.back(), '}');
  }
}

namespace {

// A project as one file of a campaign leaves it: a spectrometer, a GPS, a
// "Lumvar" sensor (all three with values), a depth counter that is described
// but silent, and a second spectrometer without values.
struct TemplateSource {
  TKLIOParser d;
  TRecordSensor* spectro;
  TRecordSensor* gps;
  TemplateSource(bool silentSpectrometerFirst) {
    TLumvarProject& p = d.lumvarProject();
    TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
    TRecordSensor* silentSpectro = nullptr;
    if (silentSpectrometerFirst) silentSpectro = addSensor(p, "Spectrometer", "SPECTRO_0001");
    spectro = addSensor(p, "Spectrometer", "SPECTRO_2878");
    gps = addSensor(p, "GPS", "GPS_external");
    TRecordSensor* lumvar = addSensor(p, "Lumvar", "LUMVAR");
    TRecordSensor* depth = addSensor(p, "DepthCounter", "DEPTH_0417");
    TRecordUnit* cnts = p.getUnitByLabels("cnts", "count(s)", true);
    if (silentSpectro) addQuantity(p, silentSpectro, "Spectrum", 1, cnts);
    TRecordQuantity* spectrum = addQuantity(p, spectro, "Spectrum", 1, cnts);
    addQuantity(p, spectro, "Livetime", 0.001f, p.getUnitByLabels("s", "second(s)", true));
    TRecordQuantity* lat = addQuantity(p, gps, "Lat", 1e-7f);
    TRecordQuantity* stab = addQuantity(p, lumvar, "StabSpectrum", 1);
    addQuantity(p, depth, "Depth", 0.01f);
    auto m = std::make_unique<TRecordMeasurement>();
    m->addData(p.newData(lat, set, 52.1));
    m->addData(p.newDataArray(spectrum, set, 4));
    m->addData(p.newDataArray(stab, set, 4));
    p.addMeasurement(std::move(m));
  }
};

}  // namespace

TEST(TKLIOParserDefaultTemplate, SelectsSensorsWithValuesExceptLumvar) {
  TemplateSource src(false);
  const auto t = src.d.createDefaultTemplate();
  EXPECT_EQ(t->synchronizer(), "SPECTRO_2878");
  EXPECT_TRUE(t->useRegEx());
  EXPECT_EQ(t->name(), "");
  EXPECT_EQ(t->description(), "");
  ASSERT_EQ(t->sensors().size(), 2u);
  EXPECT_EQ(t->sensors()[0]->eId(), "SPECTRO_2878");
  EXPECT_EQ(t->sensors()[1]->eId(), "GPS_external");
  EXPECT_NE(t->sensors()[0].get(), src.spectro);  // copies
  ASSERT_EQ(t->quantities().size(), 3u);
  const char* labels[] = {"Spectrum", "Livetime", "Lat"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& q = t->quantities()[i];
    EXPECT_EQ(q->qLabel(), labels[i]);
    EXPECT_TRUE(q->displayData());
    EXPECT_EQ(q->sensor(), t->sensors()[i < 2 ? 0 : 1].get());
  }
  EXPECT_EQ(t->quantities()[1]->floatFormat(), "0.000");
  // The entries carry units of the template's own: the template outlives
  // the project and can be written as a file.
  ASSERT_NE(t->quantities()[0]->qUnit(), nullptr);
  EXPECT_EQ(t->quantities()[0]->qUnit()->uLabel(), "cnts");
  EXPECT_EQ(t->quantities()[2]->qUnit(), nullptr);
  // The project is not changed, and a second template is equal and independent.
  EXPECT_EQ(src.d.lumvarProject().sensors().size(), 4u);
  const auto t2 = src.d.createDefaultTemplate();
  ASSERT_EQ(t2->quantities().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(t2->quantities()[i].get(), t->quantities()[i].get());
    EXPECT_EQ(t2->quantities()[i]->asJSONString(), t->quantities()[i]->asJSONString());
  }
}

TEST(TKLIOParserDefaultTemplate, SynchronizerIsTheFirstSpectrometerQuantity) {
  // A spectrometer without values still becomes the synchronizer when its
  // quantity comes first; it is not among the template's sensors.
  TemplateSource src(true);
  const auto t = src.d.createDefaultTemplate();
  EXPECT_EQ(t->synchronizer(), "SPECTRO_0001");
  ASSERT_EQ(t->sensors().size(), 2u);
  EXPECT_EQ(t->sensors()[0]->eId(), "SPECTRO_2878");

  // Only "Lumvar" values: nothing selected; no spectrometer: no synchronizer.
  TKLIOParser d;
  TLumvarProject& p = d.lumvarProject();
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordQuantity* stab = addQuantity(p, addSensor(p, "Lumvar", "LUMVAR"), "StabSpectrum", 1);
  auto m = std::make_unique<TRecordMeasurement>();
  m->addData(p.newDataArray(stab, set, 2));
  p.addMeasurement(std::move(m));
  const auto empty = d.createDefaultTemplate();
  EXPECT_EQ(empty->synchronizer(), "");
  EXPECT_TRUE(empty->sensors().empty());
  EXPECT_TRUE(empty->quantities().empty());
}
