#include "export/ExportRows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/TExporterCSV.h"
#include "model/TRecordMeasurement.h"

using namespace klio;
using namespace klio::testing;

TEST(ExportRows, SharedRowsFollowTheRequiredListAndTheProject) {
  // Exports one after another on one shared ExportRows, as the exports of a
  // parse run: each writes the rows of its own required list, and a project
  // that has grown meanwhile is searched again.
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* spectro = addSensor(p, "SPECTRO_2878", "Spectrometer");
  TRecordSensor* counter = addSensor(p, "DEPTH_0417", "DepthCounter");
  TRecordQuantity* spectrum = addQuantity(p, spectro, "Spectrum", 1);
  TRecordQuantity* depth = addQuantity(p, counter, "Depth", 0.01f);
  auto add = [&](double t, bool withSpectrum, bool withDepth) {
    TRecordMeasurement* m = addMeasurement(p, t);
    if (withSpectrum) addArray(p, m, spectrum, set, {1, 2});
    if (withDepth) m->addData(p.newData(depth, set, t));
  };
  add(1, true, false);
  add(2, false, true);
  add(3, true, true);

  struct Step {
    std::vector<TRecordQuantity*> required;
    bool addFirst;  // a measurement with a spectrum is added before the export
    const char* rows;
  };
  const Step steps[] = {
      {{spectrum}, false, "1.00000000;\r\n3.00000000;\r\n"},
      {{spectrum}, false, "1.00000000;\r\n3.00000000;\r\n"},
      {{depth}, false, "2.00000000;\r\n3.00000000;\r\n"},
      {{spectrum, depth}, false, "3.00000000;\r\n"},
      {{spectrum}, true, "1.00000000;\r\n3.00000000;\r\n4.00000000;\r\n"},
  };
  auto shared = std::make_shared<ExportRows>();
  ScratchFolder dir;
  for (const Step& step : steps) {
    if (step.addFirst) add(4, true, false);
    TExporterCSV e(&p);
    e.requiredQuantities() = step.required;
    e.shareRows(shared);
    runExport(e, dir.file("out.csv"));
    EXPECT_EQ(readBytes(dir.file("out.csv")), std::string("Timestamp\r\n") + step.rows);
  }
}
