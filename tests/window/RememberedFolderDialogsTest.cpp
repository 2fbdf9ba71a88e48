/*
 * Checks which folder each dialog of RememberedFolderDialogs starts in by wrapping
 * ScriptedDialogs, which records every start folder in startedIn and answers from queues that are
 * filled before each dialog opens. With nothing used yet, the start is HOME, or "/" when HOME is
 * empty. After that, it is the folder of the last chosen file or folder; a cancelled dialog leaves
 * that folder unchanged. HomeFolder sets HOME for one test and puts back the previous value
 * afterwards.
 */
#include "window/RememberedFolderDialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/ScriptedDialogs.h"

namespace klio {
namespace {

using testing::ScriptedDialogs;

// Restores HOME after the test.
class HomeFolder {
 public:
  explicit HomeFolder(const char* value) {
    // The old value is kept only if HOME was set, so the destructor either restores it or removes
    // the variable again.
    if (const char* old = std::getenv("HOME")) former_ = old, hadHome_ = true;
    ::setenv("HOME", value, 1);
  }
  ~HomeFolder() {
    if (hadHome_)
      ::setenv("HOME", former_.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  HomeFolder(const HomeFolder&) = delete;
  HomeFolder& operator=(const HomeFolder&) = delete;

 private:
  std::string former_;
  bool hadHome_ = false;
};

TEST(RememberedFolderDialogs, EveryDialogStartsInTheLastFolderUsed) {
  const HomeFolder home("/home/surveyor");
  ScriptedDialogs scripted;
  RememberedFolderDialogs dialogs(scripted);
  std::string path;
  std::string folder;
  std::vector<std::string> files;
  // Each step: the dialog, its scripted answer, and the folder it must start in.
  const struct {
    const char* what;
    std::function<bool()> show;
    std::function<void()> answer;
    const char* startedIn;
  } steps[] = {
      {"nothing used yet: the home folder", [&] { return dialogs.openFile("t", "", path = ""); },
       [&] { scripted.files.push_back(""); }, "/home/surveyor"},
      {"the input folder chosen", [&] { return dialogs.selectFolder("t", folder = ""); },
       [&] { scripted.folders.push_back("/data/survey.2023"); }, "/home/surveyor"},
      {"open: in the input folder", [&] { return dialogs.openFile("t", "", path = ""); },
       [&] { scripted.files.push_back("/data/samples/one.json"); }, "/data/survey.2023"},
      {"save: where the last file was opened", [&] { return dialogs.saveFile("t", "", path = ""); },
       [&] { scripted.files.push_back("/out/run.csv"); }, "/data/samples"},
      {"open files: where the last file was saved", [&] { return dialogs.openFiles("t", "", folder = "", files); },
       [&] {
         scripted.fileLists.push_back({"/templates/a.parser", "/templates/b.parser"});
       },
       "/out"},
      {"a cancelled dialog changes nothing", [&] { return dialogs.saveFile("t", "", path = ""); },
       [&] { scripted.files.push_back(""); }, "/templates"},
      {"a folder the caller names is kept", [&] { return dialogs.selectFolder("t", folder = "/stored"); },
       [&] { scripted.folders.push_back(""); }, "/stored"},
      {"the folder picker too starts in the last folder", [&] { return dialogs.selectFolder("t", folder = ""); },
       [&] { scripted.folders.push_back(""); }, "/templates"},
  };
  // Each answer is queued before its dialog opens, because the scripted dialog takes it from the
  // queue when shown.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.answer();
    step.show();
    ASSERT_FALSE(scripted.startedIn.empty());
    EXPECT_EQ(scripted.startedIn.back(), step.startedIn);
  }
  // The cancelled save and the empty folder answers left the last folder at the one from the
  // opened template files.
  EXPECT_EQ(dialogs.lastFolder(), "/templates");
}

TEST(RememberedFolderDialogs, NeverTheWorkingDirectory) {
  // Without a home folder the root is the start, not the working directory.
  const HomeFolder home("");
  ScriptedDialogs scripted;
  RememberedFolderDialogs dialogs(scripted);
  std::string path;
  dialogs.saveFile("t", "", path);
  ASSERT_EQ(scripted.startedIn.size(), 1u);
  EXPECT_EQ(scripted.startedIn.front(), "/");
  // setLastFolder sets the start folder for the next dialog.
  dialogs.setLastFolder("/data/survey.2023");
  dialogs.openFile("t", "", path = "");
  EXPECT_EQ(scripted.startedIn.back(), "/data/survey.2023");
}

}  // namespace
}  // namespace klio
