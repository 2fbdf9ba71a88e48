#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/TLumvarProject.h"
#include "pipeline/InputFolder.h"
#include "pipeline/TKLIOParser.h"
#include "platform/Error.h"
#include "platform/QueueDispatcher.h"
#include "support/ScratchFolder.h"
#include "templates/TImportTemplate.h"

namespace klio {
namespace {

using ::testing::ElementsAre;

const char* kSystem = R"([{"Hostname":"h","OrvaneID":"1","objectVersion":"1","CarrierVersion":"1","PSUVersion":"1"}])";
const char* kSpectro =
    R"([{"classID":"Spectrometer","eID":"SPECTRO_1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureUnit":"cnts"}]}])";
const char* kLumvar =
    R"([{"classID":"Lumvar","eID":"STAB_1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"StabSpectrum"}]}])";

std::string spectrum(int vT) {
  return R"([{"eID":"SPECTRO_1","vT":)" + std::to_string(vT) + R"(,"v":{"Spectrum":[1,2,3]}}])";
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parser.setDispatcher(&queue);
    events_.onError = [this](void*, const std::string& m) { log("error " + m); };
    events_.onStateChange = [this](void*, TParseState o, TParseState n) {
      log("state " + std::to_string(static_cast<int>(o)) + "->" + std::to_string(static_cast<int>(n)));
    };
    events_.onFileImported = [this](void*, const std::string& f, std::int32_t count) {
      log("file " + std::filesystem::path(f).filename().string() + " " + std::to_string(count));
    };
    parser.setEvents(events_);
  }
  // The fixture's events with progress (and errors) of the test's own.
  void setProgressEvents(TProgressEvent progress, TErrorEvent error = nullptr) {
    TKLIOParser::Events events = events_;
    events.onProgress = std::move(progress);
    if (error) events.onError = std::move(error);
    parser.setEvents(std::move(events));
  }
  TKLIOParser::Events events_;
  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string p = (dir_ / name).string();
    std::ofstream out(p, std::ios::binary);
    for (const auto& l : lines) out << l << "\n";
    return p;
  }
  void log(const std::string& s) {
    std::lock_guard lock(mutex_);
    events.push_back(s);
  }
  void runToIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (parser.parseState() != TParseState::psIdle && std::chrono::steady_clock::now() < deadline)
      queue.waitAndProcess(std::chrono::milliseconds(50));
    ASSERT_EQ(parser.parseState(), TParseState::psIdle);
  }

  // Made first and gone last: a stage may still use the files.
  klio::testing::ScratchFolder scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
  QueueDispatcher queue;
  TKLIOParser parser;
  std::vector<std::string> events;

 private:
  std::mutex mutex_;
};

TEST_F(DriverTest, Defaults) {
  EXPECT_FLOAT_EQ(parser.maxSyncTimeDiff(), 30.0f / 86400.0f);
  EXPECT_FALSE(parser.waitForThreads());
  EXPECT_TRUE(parser.skipPaused());
  EXPECT_FALSE(parser.ignoreErrors());
  EXPECT_EQ(parser.importTemplate(), nullptr);
  EXPECT_EQ(parser.parseState(), TParseState::psIdle);
  EXPECT_EQ(parser.fileCount(), 0);
}

TEST_F(DriverTest, FileList) {
  parser.addFile("/x/a.json");
  parser.addFile("/x/a.json");
  EXPECT_EQ(parser.fileCount(), 2);
  EXPECT_EQ(parser.getFile(1), "/x/a.json");
  try {
    parser.getFile(2);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds in TKLIOParser.getFile");
  }
  EXPECT_THROW(parser.getFile(-1), Error);
  parser.clear();
  EXPECT_EQ(parser.fileCount(), 0);
}

TEST_F(DriverTest, ImportsFilesInOrderWithEvents) {
  parser.addFile(write("a.json", {kSystem, kSpectro, spectrum(1), spectrum(2)}));
  parser.addFile((dir_ / "missing.json").string());
  parser.addFile(write("c.json", {kSystem, "[]", spectrum(3)}));
  std::vector<float> progress;
  setProgressEvents([&progress](void*, float p) { progress.push_back(p); });
  parser.importFiles();
  runToIdle();
  EXPECT_THAT(events, ElementsAre("state 0->1", "file a.json 2", "error File missing.json does not exist.",
                                  "file missing.json 0", "error Invalid data on line 2 of file c.json.",
                                  "file c.json 1", "state 1->0"));
  EXPECT_EQ(parser.lumvarProject().measurements().size(), 3u);
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  // Overall progress: never backwards, and each file's end reports (index + 1) / count.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_NE(std::find(progress.begin(), progress.end(), 1.0f / 3.0f), progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), 2.0f / 3.0f), progress.end());
  ASSERT_EQ(parser.lumvarProject().sets().size(), 1u);
  EXPECT_EQ(parser.lumvarProject().sets()[0]->sLabel(), "Imported data.");
  EXPECT_EQ(parser.lumvarProject().sets()[0]->description(), "Data imported by the kLIO parser.");
  EXPECT_EQ(parser.getSpectrometerCount(), 1);
}

TEST_F(DriverTest, WaitForThreadsCompletesInsideTheCall) {
  parser.setWaitForThreads(true);
  for (const char* name : {"a.json", "b.json", "c.json"})
    parser.addFile(write(name, {kSystem, kSpectro, kLumvar, spectrum(1)}));
  parser.importFiles();
  EXPECT_EQ(parser.parseState(), TParseState::psIdle);
  EXPECT_THAT(events, ElementsAre("state 0->1", "file a.json 1", "file b.json 1", "file c.json 1", "state 1->0"));
  // Class "Lumvar" is not a spectrometer.
  EXPECT_EQ(parser.getSpectrometerCount(), 1);
  // Nothing is left for the dispatcher to do.
  queue.processPending();
  EXPECT_EQ(events.size(), 5u);
}

TEST_F(DriverTest, IgnoreErrorsReadsBadFilesToTheEnd) {
  std::vector<std::string> lines{kSystem, kSpectro};
  for (int i = 0; i < 30; ++i) lines.push_back(i % 2 ? "[]" : spectrum(i + 1));
  parser.addFile(write("bad.json", lines));
  parser.addFile((dir_ / "missing.json").string());
  parser.setIgnoreErrors(true);
  parser.importFiles();
  runToIdle();
  EXPECT_THAT(events, ElementsAre("state 0->1", "file bad.json 15", "file missing.json 0", "state 1->0"));
}

TEST_F(DriverTest, SkipPausedIsPassedOn) {
  parser.addFile(write(
      "a.json", {kSystem, kSpectro, R"([{"eID":"MARKER","v":{"type":"startStop","value":"stop"}}])", spectrum(1)}));
  parser.setWaitForThreads(true);
  parser.importFiles();
  EXPECT_EQ(parser.lumvarProject().measurements().size(), 0u);
  parser.setSkipPaused(false);
  parser.importFiles();
  EXPECT_EQ(parser.lumvarProject().measurements().size(), 1u);
  // Every import adds its own set; the last one takes the new data.
  ASSERT_EQ(parser.lumvarProject().sets().size(), 2u);
  EXPECT_EQ(parser.lumvarProject().measurements()[0]->data()[0]->dSet(), parser.lumvarProject().sets()[1].get());
}

TEST_F(DriverTest, EmptyFileListEndsAtOnce) {
  parser.importFiles();
  EXPECT_EQ(parser.parseState(), TParseState::psIdle);
  EXPECT_THAT(events, ElementsAre("state 0->1", "state 1->0"));
}

TEST_F(DriverTest, DestroyedWhileImporting) {
  std::vector<std::string> lines{kSystem, kSpectro};
  for (int i = 0; i < 2000; ++i) lines.push_back(spectrum(i + 1));
  std::vector<std::string> seen;
  {
    TKLIOParser p;
    p.setDispatcher(&queue);
    p.setEvents({.onStateChange =
                     [&seen](void*, TParseState o, TParseState n) {
                       seen.push_back("state " + std::to_string(static_cast<int>(o)) + "->" +
                                      std::to_string(static_cast<int>(n)));
                     },
                 .onFileImported = [&seen](void*, const std::string&, std::int32_t) { seen.push_back("file"); }});
    p.addFile(write("a.json", lines));
    p.addFile(write("b.json", lines));
    p.importFiles();
    EXPECT_EQ(p.parseState(), TParseState::psImporting);
  }
  // The reader ended with the driver; its end notice, queued or not, never
  // runs: no file result, no second file, no return to psIdle.
  queue.waitAndProcess(std::chrono::milliseconds(50));
  queue.processPending();
  EXPECT_THAT(seen, ElementsAre("state 0->1"));
}

TEST_F(DriverTest, ListInputFiles) {
  write("b.json", {});
  write("a.json", {});
  write("C.JSON", {});
  // A file renamed to other letter case keeps its place among the others.
  write("kLIO_3.json", {});
  write("KLIO_2.json", {});
  write("kLIO_1.json", {});
  write("suggestedSampleLocations.json", {});
  write("SuggestedSampleLocations.json", {});
  write("notes.txt", {});
  write("x.json.bak", {});
  std::filesystem::create_directories(dir_ / "sub.json");
  write("sub.json/d.json", {});
  std::vector<std::string> names;
  for (const auto& f : listInputFiles(dir_.string())) names.push_back(std::filesystem::path(f).filename().string());
  EXPECT_THAT(names, ElementsAre("a.json", "b.json", "C.JSON", "kLIO_1.json", "KLIO_2.json", "kLIO_3.json",
                                 "SuggestedSampleLocations.json"));
  try {
    listInputFiles((dir_ / "nothing").string());
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The selected folder cannot be opened!");
  }
}

// A template's own faults are its own: an identifier that is not a valid
// pattern is named once before the first file, one that runs away is stopped
// at the match limit and named once, and neither is blamed on a line of the
// campaign nor keeps the template's other sensors out.
TEST_F(DriverTest, TemplateFaultsAreNamedOnceAsTheTemplates) {
  auto t = std::make_unique<TImportTemplate>();
  t->setName("T");
  t->setSynchronizer("SPECTRO_1");
  const auto sensor = [&](const char* classID, const char* eId, const char* label) {
    TRecordSensor* s = t->sensors().emplace_back(std::make_unique<TRecordSensor>()).get();
    s->setClassID(classID);
    s->setEId(eId);
    auto* q = t->quantities().emplace_back(std::make_unique<TRecordTemplateQuantity>()).get();
    q->setSensor(s);
    q->setQLabel(label);
    q->setDisplayData(true);
  };
  sensor("Spectrometer", "SPECTRO_(", "Spectrum");
  sensor("Counter", "^(a+)+$", "Count");
  sensor("Spectrometer", "SPECTRO_1", "Spectrum");
  parser.setTemplate(std::move(t));

  const std::string runaway(30, 'a');
  const auto counter = [](const std::string& eId) {
    return R"([{"classID":"Counter","eID":")" + eId +
           R"(","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Count"}]}])";
  };
  parser.addFile(write("a.json", {kSystem, kSpectro, counter(runaway + "!"), spectrum(1)}));
  parser.addFile(write("b.json", {kSystem, counter(runaway + "?"), spectrum(2)}));
  parser.importFiles();
  runToIdle();
  EXPECT_THAT(events,
              ElementsAre("state 0->1",
                          "error Template T: the identifier \"SPECTRO_(\" is not a valid pattern (missing "
                          "closing parenthesis at offset 9); it selects no sensor.",
                          "error Template T: matching the identifier pattern \"^(a+)+$\" against the sensor \"" +
                              runaway + "!\" took too long and was stopped; the pattern selects no sensor.",
                          "file a.json 1", "file b.json 1", "state 1->0"));
  ASSERT_EQ(parser.lumvarProject().sensors().size(), 1u);
  EXPECT_EQ(parser.lumvarProject().sensors()[0]->eId(), "SPECTRO_1");

  // A second import with the same template names nothing again.
  events.clear();
  parser.importFiles();
  runToIdle();
  EXPECT_THAT(events, ElementsAre("state 0->1", "file a.json 1", "file b.json 1", "state 1->0"));
}

// Entries that cannot be read as regular files are listed and reported by the
// reader, never skipped without a word; a FIFO does not block the reader.
TEST_F(DriverTest, EntriesThatAreNotRegularFilesAreReported) {
  write("a.json", {kSystem, kSpectro, spectrum(1)});
  std::filesystem::create_symlink(dir_ / "gone.json.orig", dir_ / "dangling.json");
  std::filesystem::create_symlink(dir_ / "loop.json", dir_ / "loop.json");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder.json");
  std::vector<std::string> names;
  for (const auto& f : listInputFiles(dir_.string())) {
    names.push_back(std::filesystem::path(f).filename().string());
    parser.addFile(f);
  }
  EXPECT_THAT(names, ElementsAre("a.json", "dangling.json", "fifo.json", "loop.json"));
  parser.importFiles();
  runToIdle();
  EXPECT_THAT(events, ElementsAre("state 0->1", "file a.json 1", "error File dangling.json does not exist.",
                                  "file dangling.json 0", "error Unable to open file fifo.json.", "file fifo.json 0",
                                  "error Unable to open file loop.json.", "file loop.json 0", "state 1->0"));
}

// A file that grows while it is read: the reader reads the new lines too, and
// progress never goes beyond 1.
TEST_F(DriverTest, ProgressOfAGrowingFileStaysWithinOne) {
  std::vector<std::string> lines{kSystem, kSpectro};
  for (int i = 0; i < 20; ++i) lines.push_back(spectrum(i + 1));
  lines.push_back("[]");
  const std::string file = write("growing.json", lines);
  std::mutex progressMutex;
  std::vector<float> progress;
  const auto onProgress = [&](void*, float p) {
    std::lock_guard lock(progressMutex);
    progress.push_back(p);
  };
  // Errors are reported on the reading thread. The bad last line makes the
  // file grow by four times its size before the reader looks for more bytes;
  // the bad line among the new ones pauses, so that the next progress report
  // (beyond the first size) passes the throttle.
  std::atomic<int> errors{0};
  setProgressEvents(onProgress, [&](void*, const std::string&) {
    if (++errors > 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return;
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (int i = 0; i < 81; ++i) out << (i == 40 ? std::string("[]") : spectrum(100 + i)) << "\n";
  });
  parser.addFile(file);
  parser.importFiles();
  runToIdle();
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(parser.lumvarProject().measurements().size(), 100u);
  std::lock_guard lock(progressMutex);
  ASSERT_FALSE(progress.empty());
  for (float p : progress) EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

}  // namespace
}  // namespace klio
