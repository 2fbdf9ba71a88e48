#include "platform/SafeOutputFile.h"

#include <gtest/gtest.h>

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
  // The temporary lives beside the target, hidden, and the target is untouched.
  EXPECT_EQ(std::filesystem::path(file.temporaryPath()).parent_path(), dir.path());
  EXPECT_EQ(file.temporaryPath().rfind(dir.file(".out.csv."), 0), 0u) << file.temporaryPath();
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
  // Over 8 MB (handed to the disk in steps while written), renamed over an
  // older file that a reader still holds open: the target is the new bytes,
  // the reader keeps the old ones, and nothing else is left in the folder.
  ScratchFolder dir;
  const std::string target = dir.file("out.lvb");
  writeFile(target, std::string(3 << 20, 'o'));
  std::ifstream reader(target, std::ios::binary);
  std::string expected;
  SafeOutputFile file;
  ASSERT_TRUE(file.open(target));
  for (int piece = 0; piece < 20; ++piece) {
    const std::string bytes(1 << 20, static_cast<char>('a' + piece));
    ASSERT_TRUE(file.write(bytes));
    expected += bytes;
  }
  ASSERT_TRUE(file.commit());
  EXPECT_TRUE(readBytes(target) == expected);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.lvb"});
  std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(old == std::string(3 << 20, 'o'));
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
  // /dev/full refuses every write: a failure, and the device stays.
  ASSERT_TRUE(file.open("/dev/full"));
  EXPECT_FALSE(file.write("x"));
  EXPECT_FALSE(file.commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}
