/*
 * Tests TextLineReader, which splits a file or an in-memory byte string into lines and hands them
 * out as UTF-8. Every read goes through readAll. It reads the file once with the file reader and
 * once through fromBytes at the same buffer size, and requires equal lines, encoding and size.
 * linesOf requires that every byte has been consumed when readLine first returns false. The cases
 * cover line ends, byte order marks, unmarked bytes above seven bits, positions, the end-of-stream
 * test, the line length limit and opening errors.
 */
#include "platform/TextLineReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "support/ScratchFolder.h"

namespace klio {
namespace {

namespace fs = std::filesystem;

class TextReaderTest : public ::testing::Test {
 protected:
  klio::testing::ScratchFolder scratch_;
  // dir_ must stay declared after scratch_, since members are initialized in declaration order.
  const fs::path& dir_ = scratch_.path();

  // Writes the bytes in binary mode so no line end is translated, and returns the full path. The
  // temporary stream is closed at the end of the statement, before any reader opens the file. The
  // same name again replaces the file.
  std::string write(const std::string& bytes, const std::string& name = "in.json") {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Copies each view into a string before the next read. Once readLine returns false, the position
  // must equal the file size and endOfStream must hold, so no byte is left unread.
  static std::vector<std::string> linesOf(TextLineReader& reader) {
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.readLine(line)) lines.emplace_back(line);
    EXPECT_EQ(reader.position(), reader.fileSize());
    EXPECT_TRUE(reader.endOfStream());
    return lines;
  }

  // The lines of the file; its bytes read from memory must give the same
  // lines in the same encoding.
  static std::vector<std::string> readAll(const std::string& path, std::size_t bufferSize) {
    TextLineReader reader(path, bufferSize);
    const std::vector<std::string> lines = linesOf(reader);
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator keeps every byte, including zero bytes and CRs, so the memory copy
    // equals the file.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The in-memory reader gets "in.json", the same default name that write uses.
    const std::unique_ptr<TextLineReader> fromMemory = TextLineReader::fromBytes(bytes, "in.json", bufferSize);
    EXPECT_EQ(linesOf(*fromMemory), lines) << "from memory, buffer " << bufferSize;
    EXPECT_EQ(fromMemory->encoding(), reader.encoding());
    EXPECT_EQ(fromMemory->fileSize(), reader.fileSize());
    return lines;
  }
};

using Lines = std::vector<std::string>;

// Every case is read with buffers small enough to split lines, line ends and
// UTF-16 code units at every offset, and with the default buffer.
const std::size_t kBufferSizes[] = {4, 5, 6, 7, 8, 9, 13, 64, TextLineReader::kDefaultBufferSize};

// CR, LF and CR LF each end one line, and a CR directly followed by LF is a single end. A final
// line end adds no empty line, so "a\r\r\nb" gives "a", "" and "b". The thousand-byte lines span
// many refills of the small buffers.
TEST_F(TextReaderTest, SplitsAtCrLfAndCrLf) {
  const std::string longLine(1000, 'x');
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},  // an empty last line
      {"abc\r\ndefg\rhij\nklmnopq\r\n\n", {"abc", "defg", "hij", "klmnopq", ""}},
      {"[1]\r\n" + longLine + "\r\n[2]\r" + longLine, {"[1]", longLine, "[2]", longLine}},
      {longLine + "\n" + longLine + longLine + "\n", {longLine, longLine + longLine}},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.bytes);
    for (const std::size_t size : kBufferSizes) {
      // Only the first 40 bytes of the text go into the message, so the long-line cases stay
      // readable.
      EXPECT_EQ(readAll(path, size), c.lines) << "buffer " << size << ", text " << c.bytes.substr(0, 40);
    }
  }
}

TEST_F(TextReaderTest, ByteOrderMarks) {
  // "aä" CR LF "😀" LF "z" in each encoding.
  const struct {
    // The UTF-16 strings are built with an explicit length of 18 because they contain zero bytes,
    // where construction from a plain C string would stop.
    std::string bytes;
    TextLineReader::Encoding encoding;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "a\xC3\xA4\r\n\xF0\x9F\x98\x80\nz",
       TextLineReader::Encoding::Utf8},
      {std::string("\xFF\xFE"
                   "a\0\xE4\0\r\0\n\0\x3D\xD8\x00\xDE\n\0z\0",
                   18),
       TextLineReader::Encoding::Utf16LE},
      {std::string("\xFE\xFF\0a\0\xE4\0\r\0\n\xD8\x3D\xDE\x00\0\n\0z", 18), TextLineReader::Encoding::Utf16BE},
  };
  // For every encoding the mark is dropped and the same three UTF-8 lines come out.
  const Lines expected = {"a\xC3\xA4", "\xF0\x9F\x98\x80", "z"};
  for (const auto& c : cases) {
    const std::string path = write(c.bytes);
    // The encoding is known right after construction, before any line is read.
    EXPECT_EQ(TextLineReader(path).encoding(), c.encoding);
    for (const std::size_t size : kBufferSizes) EXPECT_EQ(readAll(path, size), expected) << "buffer " << size;
  }
}

TEST_F(TextReaderTest, Utf16FaultsBecomeReplacementCharacters) {
  // A lone high surrogate, then an odd byte at the end of the file.
  const std::string path =
      write(std::string("\xFF\xFE\x3D\xD8"
                        "a\0\n\0b",
                        9));
  // The 9 bytes are the two-byte mark, the surrogate, "a", LF and a single byte "b" with no
  // partner. Each fault gives one replacement, and the odd byte alone forms the last line.
  EXPECT_EQ(readAll(path, 4), (Lines{"\xEF\xBF\xBD"
                                     "a",
                                     "\xEF\xBF\xBD"}));
}

TEST_F(TextReaderTest, BytesAboveSevenBitsWithoutAMark) {
  // Valid UTF-8 stays, anything else is Windows-1252; a UTF-8 marked file
  // replaces a bad sequence.
  const std::string path = write("M\xFCller\r\nM\xC3\xBCller\r\n\x80 5\r\nplain");
  // The file reports Ansi even though two of its lines decode as valid UTF-8, so valid UTF-8
  // sequences pass unchanged while other bytes are read as Windows-1252.
  EXPECT_EQ(TextLineReader(path).encoding(), TextLineReader::Encoding::Ansi);
  for (const std::size_t size : kBufferSizes) {
    EXPECT_EQ(readAll(path, size), (Lines{"M\xC3\xBCller", "M\xC3\xBCller", "\xE2\x82\xAC 5", "plain"}));
  }
  // Behind a UTF-8 mark the same lone byte is replaced instead of being read as Windows-1252.
  EXPECT_EQ(readAll(write("\xEF\xBB\xBFM\xFCller"), 64), Lines{"M\xEF\xBF\xBDller"});
}

TEST_F(TextReaderTest, ReportsSizeAndPosition) {
  const std::string path = write("ab\ncd\r\n\r\nefg");
  TextLineReader reader(path, 4);
  EXPECT_EQ(reader.fileSize(), 12u);
  EXPECT_EQ(reader.position(), 0u);
  std::string_view line;
  // Trace of the positions: "ab" with its LF ends at 3, and "cd" stops after its CR at 6. The next
  // read takes the pending LF and the lone CR, giving an empty line at 8. "efg" takes the last LF
  // and ends at 12.
  std::vector<std::uint64_t> positions;
  while (reader.readLine(line)) positions.push_back(reader.position());
  // The LF of a CR LF pair is counted with the next read.
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{3, 6, 8, 12}));
  // A file holding only a mark starts at position 3, so the mark is consumed at construction.
  EXPECT_EQ(TextLineReader(write("\xEF\xBB\xBF")).position(), 3u);
}

TEST_F(TextReaderTest, EndOfStreamAgreesWithReadLine) {
  // endOfStream must stay false exactly as long as readLine still returns a line. After "a\r" or a
  // final "\r\n", it must already be true.
  for (const std::string bytes : {"", "a", "a\r", "a\r\n", "a\r\nb", "\r\n\r\n"}) {
    const std::string path = write(bytes);
    for (const std::size_t size : {4, 64}) {
      TextLineReader reader(path, size);
      Lines lines;
      std::string_view line;
      while (!reader.endOfStream()) {
        ASSERT_TRUE(reader.readLine(line));
        lines.emplace_back(line);
      }
      // Once endOfStream holds, readLine returns false.
      EXPECT_FALSE(reader.readLine(line));
      EXPECT_EQ(lines, readAll(path, size)) << bytes;
    }
  }
}

TEST_F(TextReaderTest, MaxLineLengthBoundsTheBuffer) {
  // Lines up to the limit are read at any buffer size; the first longer one
  // fails, also when it never ends.
  for (const std::size_t size : {4, 64, 4096}) {
    SCOPED_TRACE(size);
    TextLineReader ok(write(std::string(100, 'a') + "\r\n" + std::string(100, 'b')), size);
    ok.setMaxLineLength(100);
    std::string_view line;
    ASSERT_TRUE(ok.readLine(line));
    // A line of exactly 100 bytes passes, so the limit is inclusive.
    EXPECT_EQ(line.size(), 100u);
    ASSERT_TRUE(ok.readLine(line));
    EXPECT_EQ(line, std::string(100, 'b'));

    // The 10000-byte line is longer than every buffer here, and the short line before it must
    // still be read first.
    TextLineReader tooLong(write("short\n" + std::string(10000, 'c') + "\n", "long.json"), size);
    tooLong.setMaxLineLength(100);
    ASSERT_TRUE(tooLong.readLine(line));
    try {
      tooLong.readLine(line);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The message names only the file, not its full path, and states the limit.
      EXPECT_STREQ(e.what(), "A line of file long.json is longer than 100 bytes.");
    }
  }
}

TEST_F(TextReaderTest, OpeningFailures) {
  try {
    TextLineReader reader((dir_ / "missing.json").string());
    FAIL() << "no error";
  } catch (const Error& e) {
    // The message names only the file, not the folder it is in.
    EXPECT_STREQ(e.what(), "File missing.json does not exist.");
  }
  // A folder with a file-like name exists but cannot be opened, which gives a different message
  // than a missing path.
  fs::create_directories(dir_ / "folder.json");
  try {
    TextLineReader reader((dir_ / "folder.json").string());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unable to open file folder.json.");
  }
}

}  // namespace
}  // namespace klio
