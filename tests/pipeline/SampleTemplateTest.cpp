// Whether a sample file can make a template: the one rule the template
// editor and `klio template new` share (holdsSpectrum).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pipeline/SampleTemplate.h"
#include "support/ScratchFolder.h"
#include "templates/TemplateFromProject.h"

using namespace klio;

namespace {

// The system record line every sample starts with.
const char* const kSystem =
    R"J([{"Hostname":"logger-01","OrvaneID":"0042","objectVersion":"1.0","CarrierVersion":"2.1","PSUVersion":"1.3"}])J";

// A sensor line with one quantity.
std::string sensor(const std::string& classId, const std::string& eId, const std::string& label,
                   const std::string& type) {
  // One JSON-array line declaring a sensor with a single quantity; the arguments are pasted in
  // unescaped.
  return R"J([{"classID":")J" + classId + R"J(","eID":")J" + eId +
         R"J(","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":")J" + label +
         R"J(","measureDescriptor":"","measureType":")J" + type +
         R"J(","measureUnit":"u","measureUnitEx":"unit(u)","measureAccuracy":1}]}])J";
}

// One value record at a fixed time; v is pasted in as raw JSON text, so arrays and numbers are
// passed as text.
std::string value(const std::string& eId, const std::string& label, const std::string& v) {
  return R"J([{"eID":")J" + eId + R"J(","vT":1577865600000,"v":{")J" + label + "\":" + v + "}}]";
}

}  // namespace

// A sample holds a spectrum when it declares a Spectrometer "Spectrum" or a Lumvar "StabSpectrum",
// even with no value of it; the same label on another class, or another quantity of a
// spectrometer, does not count.
TEST(SampleTemplate, HoldsSpectrumOnlyWithASpectrumToSynchronizeOn) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool holds;
  };
  const Case cases[] = {
      {"a spectrometer's spectrum",
       {kSystem, sensor("Spectrometer", "SPECTRO_1", "Spectrum", "array"), value("SPECTRO_1", "Spectrum", "[1,2]")},
       true},
      {"a stabilized spectrum",
       {kSystem, sensor("Lumvar", "STAB_1", "StabSpectrum", "array"), value("STAB_1", "StabSpectrum", "[1,2]")},
       true},
      {"a spectrometer declared, no value of it",
       {kSystem, sensor("Spectrometer", "SPECTRO_1", "Spectrum", "array")},
       true},
      {"a spectrometer's other quantity",
       {kSystem, sensor("Spectrometer", "SPECTRO_1", "Temperature", "number"),
        value("SPECTRO_1", "Temperature", "21.5")},
       false},
      {"a spectrum label of another sensor class",
       {kSystem, sensor("DepthCounter", "DEPTH_1", "Spectrum", "array"), value("DEPTH_1", "Spectrum", "[1,2]")},
       false},
      {"no sensor at all", {kSystem}, false},
  };
  klio::testing::ScratchFolder scratch;
  for (const Case& c : cases) {
    // Every case rewrites the same file, truncating it first; the inner block closes the stream
    // before the file is read.
    const std::string file = scratch.file("sample.json");
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (const std::string& l : c.lines) out << l << "\n";
    }
    const std::unique_ptr<TImportTemplate> sample = readSampleTemplate(file);
    EXPECT_EQ(holdsSpectrum(*sample), c.holds) << c.what;
    // A sample that holds a spectrum gets a synchronizer; one that does not, none.
    EXPECT_EQ(!sample->synchronizer().empty(), c.holds) << c.what;
  }
}
