/*
 * Shared fixture for the reader tests: each test gets a project holding one record set and a
 * scratch folder for its files, and runs one TImporterJSON over them either on a worker thread
 * through a QueueDispatcher or in process from memory through a TextLineReader. Errors reported
 * through onError are collected in a ReadResult in the order they arrive, and the reader's last
 * line count is kept in lastLineCount. Call newProject before any import that must start from an
 * empty project, since read and readInProcess add to the current one. The constant lines describe
 * a system and two sensors; gpsLine builds a measurement line for the GPS sensor.
 */
#pragma once

// Shared helpers of the reader tests: fixture files in a fresh temporary
// folder and a synchronous run of one reader over them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/TImporterJSON.h"
#include "model/TLumvarProject.h"
#include "platform/QueueDispatcher.h"
#include "platform/TextLineReader.h"
#include "support/ScratchFolder.h"

namespace klio::test {

// Each error is kept as the pair (number passed as lineNr, message), in the order the reader
// reported them; messages drops the numbers for tests that compare text only.
struct ReadResult {
  std::vector<std::pair<std::uint32_t, std::string>> errors;
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (const auto& e : errors) m.push_back(e.second);
    return m;
  }
};

class ReaderTest : public ::testing::Test {
 protected:
  // Every test starts with a set in place because a project without sets is refused on import, as
  // FileErrors shows.
  void SetUp() override { newProject(); }

  // Replacing the project drops everything earlier imports added, so consecutive runs in one test
  // can be compared from scratch.
  void newProject() {
    project = std::make_unique<TLumvarProject>();
    project->addSet(std::make_unique<TRecordSet>());
  }

  // Binary mode writes eol exactly as given, so "\r\n" stays two bytes on every platform; every
  // line, the last included, ends with eol.
  std::string writeFile(const std::string& name, const std::vector<std::string>& lines, const std::string& eol = "\n") {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << eol;
    return path;
  }

  // Reads one file on a worker thread and waits for its end notice.
  ReadResult read(const std::string& path, const std::function<void(TImporterJSON&)>& configure = {}) {
    // The callbacks fill r and ended, which the dispatcher queues and waitForAndDeliver hands over
    // on this thread, so both are set before read returns; configure runs after them and before
    // start, so it can change settings or replace onProgress for this run.
    ReadResult r;
    QueueDispatcher queue;
    TImporterJSON reader(project.get());
    reader.setDispatcher(&queue);
    reader.onError = [&r](void*, std::uint32_t lineNr, const std::string& m) { r.errors.emplace_back(lineNr, m); };
    bool ended = false;
    reader.onTerminate = [&ended](Worker*) { ended = true; };
    if (configure) configure(reader);
    reader.start(path);
    reader.waitForAndDeliver();
    EXPECT_TRUE(ended);
    // The count is taken after the run has ended, so it is the last line the reader reached;
    // BlankLinesAreNotCounted shows that blank lines do not add to it.
    lastLineCount = reader.activeLineNr();
    return r;
  }

  ReadResult readLines(const std::vector<std::string>& lines,
                       const std::function<void(TImporterJSON&)>& configure = {}) {
    // The file is always named f.json, the name err() puts into its expected messages.
    return read(writeFile("f.json", lines), configure);
  }

  // Reads the lines as the file f.json from memory on this thread, through
  // a line buffer of bufferSize bytes.
  ReadResult readInProcess(const std::vector<std::string>& lines, std::size_t bufferSize,
                           const std::function<void(TImporterJSON&)>& configure = {}) {
    // Every line, including the last, gets a newline, matching what writeFile produces with its
    // default eol.
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    ReadResult r;
    TImporterJSON reader(project.get());
    reader.onError = [&r](void*, std::uint32_t lineNr, const std::string& m) { r.errors.emplace_back(lineNr, m); };
    if (configure) configure(reader);
    // The reader sees the name f.json, and a small bufferSize forces lines to span several buffer
    // fills.
    const std::unique_ptr<TextLineReader> lineReader = TextLineReader::fromBytes(text, "f.json", bufferSize);
    reader.importLines(*lineReader, path("f.json"));
    // importLines runs on the calling thread, so the reader must not report a started worker.
    EXPECT_FALSE(reader.started());
    lastLineCount = reader.activeLineNr();
    return r;
  }

  // Only builds the path; FileErrors uses it for a file that is never created.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::unique_ptr<TLumvarProject> project;
  std::uint32_t lastLineCount = 0;

 private:
  klio::testing::ScratchFolder scratch_;
  // scratch_ is declared before dir_, so it is constructed first and the reference binds to a path
  // that already exists.
  const std::filesystem::path& dir_ = scratch_.path();
};

// The standard lines of a small campaign.
inline const char* kSystemLine =
    R"([{"Hostname":"logger-01","OrvaneID":"0042","objectVersion":"1.0","CarrierVersion":"2.1","PSUVersion":"1.3"}])";
// Three number quantities; noSat carries synchronisation method 2, which SensorDescriptions shows
// the import replaces with interpolation.
inline const char* kGpsSensorLine =
    R"([{"classID":"GPS","eID":"GPS_external","objectVersion":1,"sensorConfig":{"interval":200},"sensorMeasures":[)"
    R"({"measureLabel":"Lat","measureType":"number","measureUnit":"degree","measureAccuracy":1e-7},)"
    R"({"measureLabel":"Lon","measureType":"number","measureUnit":"degree","measureAccuracy":1e-7},)"
    R"({"measureLabel":"noSat","measureType":"number","measureUnit":"","synchronisation_method":2}]}])";
// The j delimiter is needed because "count(s)" contains the sequence that would end a plain raw
// string.
inline const char* kSpectroSensorLine =
    R"([{"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[)"
    R"j({"measureLabel":"Spectrum","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)"},)j"
    R"j({"measureLabel":"Total","measureType":"number","measureUnit":"cnts","measureUnitEx":"count(s)","measureAccuracy":1}]}])j";

// vT is a millisecond time stamp; the default values fill all three GPS quantities, so gpsLine(5)
// imports one measurement with three values.
inline std::string gpsLine(long long vT, const std::string& v = R"("Lat":52.1234567,"Lon":5.1234567,"noSat":9)") {
  return R"([{"eID":"GPS_external","vT":)" + std::to_string(vT) + R"(,"v":{)" + v + "}}]";
}

}  // namespace klio::test
