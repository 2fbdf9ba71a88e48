#include "platform/SafeOutputFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/ScratchFolder.h"

using namespace klio;
using namespace klio::testing;

namespace {

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(SafeOutputFile, TargetAppearsWholeOnlyAtCommit) {
  ScratchFolder dir;
  const std::string target = dir.file("out.csv");
  writeFile(target, "old");
  SafeOutputFile file;
  ASSERT_TRUE(file.open(target));
  // The temporary has no name: the folder shows only the untouched target.
  EXPECT_TRUE(file.temporaryPath().empty());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
  EXPECT_TRUE(file.write("new "));
  EXPECT_TRUE(file.write("content"));
  EXPECT_EQ(readBytes(target), "old");
  EXPECT_TRUE(file.commit());
  EXPECT_TRUE(file.commit());  // a second commit answers as the first
  EXPECT_EQ(readBytes(target), "new content");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
  // Usual permissions, not those of a private temporary.
  const auto perms = std::filesystem::status(target).permissions();
  EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);

  // A new file with no bytes is still a file.
  EXPECT_TRUE(SafeOutputFile::writeWhole(dir.file("empty.lvb"), ""));
  EXPECT_EQ(readBytes(dir.file("empty.lvb")), "");
}

TEST(SafeOutputFile, LargeFileReplacesAnOlderOneWhole) {
  // Over 32 MB (handed to the disk in steps and flushed on a thread of its
  // own while written), renamed over an older file that a reader still holds
  // open: the target is the new bytes, the reader keeps the old ones, and
  // nothing else is left in the folder.
  ScratchFolder dir;
  const std::string target = dir.file("out.lvb");
  writeFile(target, std::string(3 << 20, 'o'));
  std::ifstream reader(target, std::ios::binary);
  std::string expected;
  SafeOutputFile file;
  ASSERT_TRUE(file.open(target));
  for (int piece = 0; piece < 40; ++piece) {
    const std::string bytes(1 << 20, static_cast<char>('a' + piece));
    ASSERT_TRUE(file.write(bytes));
    expected += bytes;
  }
  ASSERT_TRUE(file.commit());
  EXPECT_TRUE(readBytes(target) == expected);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.lvb"});
  std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(old == std::string(3 << 20, 'o'));

  // A large file left while its flushes run: nothing of it stays.
  {
    SafeOutputFile left;
    ASSERT_TRUE(left.open(target));
    for (int piece = 0; piece < 40; ++piece) ASSERT_TRUE(left.write(std::string(1 << 20, 'x')));
  }
  EXPECT_TRUE(readBytes(target) == expected);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.lvb"});
}

TEST(SafeOutputFile, AbandonDestructorAndFailuresKeepTheOlderFile) {
  ScratchFolder dir;
  const std::string target = dir.file("project.lvb");
  writeFile(target, "older");
  const std::vector<std::string> onlyTarget{"project.lvb"};

  {  // explicit abandon, e.g. on a terminate request
    SafeOutputFile file;
    ASSERT_TRUE(file.open(target));
    file.write("partial");
    file.abandon();
    EXPECT_TRUE(file.temporaryPath().empty());
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(namesIn(dir.path()), onlyTarget);
  {  // left without commit: the destructor abandons
    SafeOutputFile file;
    ASSERT_TRUE(file.open(target));
    file.write("partial");
  }
  EXPECT_EQ(namesIn(dir.path()), onlyTarget);
  {  // a write the system refuses (file size limit, as on a full disk)
    FileSizeLimit limit(4);
    SafeOutputFile file;
    ASSERT_TRUE(file.open(target));
    EXPECT_FALSE(file.write("more than four bytes"));
    EXPECT_TRUE(file.failed());
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(namesIn(dir.path()), onlyTarget);
  EXPECT_EQ(readBytes(target), "older");

  // The rename fails when the target is a folder that holds something.
  std::filesystem::create_directories(dir.path() / "folder" / "inside");
  SafeOutputFile file;
  ASSERT_TRUE(file.open(dir.file("folder")));
  EXPECT_TRUE(file.write("x"));
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "project.lvb"}));

  // No folder to put the temporary in.
  EXPECT_FALSE(file.open(dir.file("missing/out.csv")));
  EXPECT_FALSE(file.commit());
  EXPECT_FALSE(SafeOutputFile::writeWhole(dir.file("missing/out.csv"), "x"));
}

TEST(SafeOutputFile, DevicesAreWrittenInPlace) {
  // /dev/null is never replaced by a regular file, and writes reach it.
  SafeOutputFile file;
  ASSERT_TRUE(file.open("/dev/null"));
  EXPECT_TRUE(file.temporaryPath().empty());
  EXPECT_TRUE(file.write("discarded"));
  EXPECT_TRUE(file.commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // A pipe reached through /proc, as /dev/stdout reaches one: written into.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_TRUE(file.open("/proc/self/fd/" + std::to_string(ends[1])));
  EXPECT_TRUE(file.write("through"));
  EXPECT_TRUE(file.commit());
  char got[8] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 7);
  EXPECT_EQ(std::string(got, 7), "through");
  ::close(ends[0]);
  ::close(ends[1]);
  // /dev/full refuses every write: a failure, and the device stays.
  ASSERT_TRUE(file.open("/dev/full"));
  EXPECT_FALSE(file.write("x"));
  EXPECT_FALSE(file.commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

namespace {

// Makes every temporary of the scope a named one, as on a file system
// without unnamed files.
class NamedTemporariesOnly {
 public:
  NamedTemporariesOnly() { SafeOutputFile::allowUnnamedTemporaries(false); }
  ~NamedTemporariesOnly() { SafeOutputFile::allowUnnamedTemporaries(true); }
  NamedTemporariesOnly(const NamedTemporariesOnly&) = delete;
  NamedTemporariesOnly& operator=(const NamedTemporariesOnly&) = delete;
};

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Runs `work` in a child process, which is to end itself with SIGKILL (as a
// user or the system ending a run would) while it writes.
template <typename Work>
void inKilledChild(Work work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST(SafeOutputFile, NamedTemporaryIsHiddenBesideTheTargetUntilCommit) {
  NamedTemporariesOnly named;
  ScratchFolder dir;
  const std::string target = dir.file("out.csv");
  writeFile(target, "old");
  SafeOutputFile file;
  ASSERT_TRUE(file.open(target));
  EXPECT_EQ(std::filesystem::path(file.temporaryPath()).parent_path(), dir.path());
  EXPECT_EQ(file.temporaryPath().rfind(dir.file(".out.csv." + std::to_string(::getpid()) + "-"), 0), 0u)
      << file.temporaryPath();
  EXPECT_TRUE(file.write("new"));
  EXPECT_EQ(readBytes(target), "old");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readBytes(target), "new");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
  {  // left without commit
    SafeOutputFile other;
    ASSERT_TRUE(other.open(target));
    other.write("partial");
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(SafeOutputFile, KilledWriterLeavesNoTemporaryBehind) {
  // Unnamed: nothing of a killed writer ever shows in the folder. Named: the
  // killed writer's temporary is removed by the next open of that target; a
  // live process's temporary and files of other names stay.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    SafeOutputFile::allowUnnamedTemporaries(unnamed);
    ScratchFolder dir;
    const std::string target = dir.file("run.lvb");
    writeFile(target, "older");
    inKilledChild([&] {
      SafeOutputFile file;
      if (!file.open(target)) ::_exit(1);
      file.write(std::string(1 << 20, 'x'));
      ::kill(::getpid(), SIGKILL);
    });
    EXPECT_EQ(readBytes(target), "older");
    if (unnamed) {
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"run.lvb"});
    } else {
      EXPECT_EQ(namesIn(dir.path()).size(), 2u);  // the killed writer's temporary
    }

    const std::string stale = ".run.lvb." + std::to_string(endedProcess()) + "-7.tmp";
    const std::string live = ".run.lvb." + std::to_string(::getpid()) + "-999999.tmp";
    const std::vector<std::string> others{".run.lvb.notes", ".run.lvb.1-2.tmp.keep", ".zzz.lvb.1-2.tmp"};
    for (const std::string& name : {stale, live}) writeFile(dir.file(name), "partial");
    for (const std::string& name : others) writeFile(dir.file(name), "mine");
    ASSERT_TRUE(SafeOutputFile::writeWhole(target, "newer"));
    EXPECT_EQ(readBytes(target), "newer");
    std::vector<std::string> expected = others;
    expected.push_back(live);
    expected.push_back("run.lvb");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
  }
  SafeOutputFile::allowUnnamedTemporaries(true);
}

TEST(SafeOutputFile, LinkedTargetIsWrittenThroughAndTheLinkStays) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    SafeOutputFile::allowUnnamedTemporaries(unnamed);
    ScratchFolder dir;
    std::filesystem::create_directories(dir.path() / "store");
    writeFile(dir.file("store/real.csv"), "old");
    // out.csv -> middle.csv -> store/real.csv, the last link relative to
    // the folder of its link.
    std::filesystem::create_symlink("store/real.csv", dir.path() / "middle.csv");
    std::filesystem::create_symlink(dir.file("middle.csv"), dir.path() / "out.csv");
    ASSERT_TRUE(SafeOutputFile::writeWhole(dir.file("out.csv"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "out.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "middle.csv"));
    EXPECT_EQ(readBytes(dir.file("store/real.csv")), "new");
    EXPECT_EQ(namesIn(dir.path() / "store"), std::vector<std::string>{"real.csv"});

    // A link to a file that does not exist yet makes that file.
    std::filesystem::create_symlink("store/later.csv", dir.path() / "dangling.csv");
    ASSERT_TRUE(SafeOutputFile::writeWhole(dir.file("dangling.csv"), "made"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "dangling.csv"));
    EXPECT_EQ(readBytes(dir.file("store/later.csv")), "made");

    // A loop of links is no file.
    std::filesystem::create_symlink("loop.csv", dir.path() / "loop.csv");
    EXPECT_FALSE(SafeOutputFile::writeWhole(dir.file("loop.csv"), "x"));
    EXPECT_EQ(SafeOutputFile::problemWith(dir.file("loop.csv")), dir.file("loop.csv") + " is a loop of symbolic links");
  }
  SafeOutputFile::allowUnnamedTemporaries(true);
}

TEST(SafeOutputFile, ReplacedTargetKeepsItsPermissionBits) {
  const mode_t oldMask = ::umask(022);
  for (const bool unnamed : {true, false}) {
    SafeOutputFile::allowUnnamedTemporaries(unnamed);
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + std::to_string(mode));
      ScratchFolder dir;
      const std::string target = dir.file("out.lvj");
      writeFile(target, "old");
      ::chmod(target.c_str(), mode);
      ASSERT_TRUE(SafeOutputFile::writeWhole(target, "new"));
      EXPECT_EQ(readBytes(target), "new");
      EXPECT_EQ(modeOf(target), mode);
    }
    // A new file: the usual bits less the umask.
    ScratchFolder dir;
    ASSERT_TRUE(SafeOutputFile::writeWhole(dir.file("new.lvj"), "x"));
    EXPECT_EQ(modeOf(dir.file("new.lvj")), mode_t{0644});
  }
  SafeOutputFile::allowUnnamedTemporaries(true);
  ::umask(oldMask);
}

TEST(SafeOutputFile, LongTargetNamesGetTemporariesThatFit) {
  // "é" is two bytes: a cut name never ends inside it.
  std::string accented;
  while (accented.size() < 250) accented += "\xC3\xA9";
  for (const std::string& name : {std::string(244, 'n') + ".csv", std::string(251, 'n') + ".csv", accented}) {
    SCOPED_TRACE(name.size());
    const std::string temporary = SafeOutputFile::temporaryNameFor(name, 4194304, 4000000000u);
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_EQ(temporary.substr(temporary.size() - 23), ".4194304-4000000000.tmp");
    const std::string cut = temporary.substr(1, temporary.size() - 24);
    EXPECT_EQ(name.rfind(cut, 0), 0u);
    EXPECT_NE(static_cast<unsigned char>(name[cut.size()]) & 0xC0, 0x80u);
  }
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    SafeOutputFile::allowUnnamedTemporaries(unnamed);
    ScratchFolder dir;
    const std::string target = dir.file(std::string(251, 'n') + ".csv");
    EXPECT_EQ(SafeOutputFile::problemWith(target), "");
    ASSERT_TRUE(SafeOutputFile::writeWhole(target, "first"));
    ASSERT_TRUE(SafeOutputFile::writeWhole(target, "second"));  // replaced through a temporary name
    EXPECT_EQ(readBytes(target), "second");
    EXPECT_EQ(namesIn(dir.path()).size(), 1u);
  }
  SafeOutputFile::allowUnnamedTemporaries(true);
}

TEST(SafeOutputFile, ProblemsAreSeenBeforeAnythingIsWritten) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir.path() / "folder");
  writeFile(dir.file("file"), "x");
  std::filesystem::create_directories(dir.path() / "locked");
  std::filesystem::permissions(dir.path() / "locked",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string longName = dir.file(std::string(256, 'n'));
  struct Case {
    std::string target;
    std::string problem;
  };
  const std::vector<Case> cases{
      {dir.file("out.csv"), ""},
      {dir.file("folder"), dir.file("folder") + " is a folder"},
      {dir.file("missing/out.csv"),
       "the folder " + dir.file("missing") + " of " + dir.file("missing/out.csv") + " does not exist"},
      {dir.file("file/out.csv"), dir.file("file") + " (in " + dir.file("file/out.csv") + ") is not a folder"},
      {longName, "its file name is 256 bytes long, more than the 255 the file system takes"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeOutputFile::problemWith(c.target), c.problem) << c.target;
  if (::geteuid() != 0) {
    EXPECT_EQ(SafeOutputFile::problemWith(dir.file("locked/out.csv")),
              "the folder " + dir.file("locked") + " of " + dir.file("locked/out.csv") + " is not writable");
  }
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"file", "folder", "locked"}));
}
