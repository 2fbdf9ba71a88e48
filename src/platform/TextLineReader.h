#pragma once

// Line-by-line reading of text files through a fixed-size buffer, with
// byte-order-mark detection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace klio {

// Reads a text file line by line in constant memory (the buffer grows only for
// a line longer than itself, and shrinks back afterwards).
//
// Encoding: a UTF-8 byte-order mark selects UTF-8 (an invalid sequence becomes
// U+FFFD), a UTF-16 LE or BE mark selects UTF-16 (converted to UTF-8). Without a
// mark the text is 7-bit; a line holding a byte above 127 is kept as it is when
// it is valid UTF-8 and otherwise read as Windows-1252. Lines are returned as
// UTF-8.
//
// Lines end at CR, LF or CR LF (also when the CR and the LF lie in different
// buffer fills). The text after the last line end is a last line when it is not
// empty, so "a\n" holds one line and "a\n\n" two, the second one empty.
class TextLineReader {
 public:
  enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;
  // Every line view is followed by at least this many readable bytes (of any
  // content), so that a parser reading ahead in blocks can take the line in
  // place, without a padded copy.
  static constexpr std::size_t kPadding = 64;

  // Opens the file. Failures are klio::Error with the messages
  // "File <name> does not exist." and "Unable to open file <name>.", where
  // <name> is the file name without its folder.
  explicit TextLineReader(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
  // Reads the bytes in memory (which must outlive the reader) through the
  // same buffer as a file of that content; `name` stands for the file name
  // in messages. For callers that hold the text already and for the fuzz
  // harnesses, which need neither a file nor its system calls.
  static std::unique_ptr<TextLineReader> fromBytes(std::string_view bytes, std::string name,
                                                   std::size_t bufferSize = kDefaultBufferSize);
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  // The next line without its line end, followed by kPadding readable bytes;
  // the view stays valid until the next call of readLine or endOfStream. Returns false at the end of the file.
  // A read failure is a klio::Error "Unable to read file <name>.".
  bool readLine(std::string_view& line);
  // True when no line is left.
  bool endOfStream();
  // After readLine answered false: lets the next readLine read what was
  // appended to the file since, as a readLine called only now would. False
  // (nothing changed) when the source is in memory or the file ended inside
  // a line (the rest was the last line).
  bool lookAgainAtEnd();
  // A line (in the file's bytes) longer than this fails readLine with the
  // klio::Error "A line of file <name> is longer than <bytes> bytes."; no
  // limit by default. Bounds the buffer for files that must not hold long
  // lines (a device or a file without line ends would grow it without end).
  void setMaxLineLength(std::size_t bytes) { maxLineLength_ = bytes; }

  Encoding encoding() const { return encoding_; }
  // The size of the file in bytes when it was opened.
  std::uint64_t fileSize() const { return fileSize_; }
  // Bytes of the file consumed by the lines read so far (mark and line ends
  // included).
  std::uint64_t position() const { return consumed_; }

 private:
  bool fill();
  bool skipPendingLineFeed();
  [[noreturn]] void failLineLength() const;
  std::string_view decode(const char* first, const char* last);
  std::string_view paddedDecoded();
  struct InMemory {};
  TextLineReader(InMemory, std::string name, std::size_t bufferSize);
  // Allocates the buffer and detects the byte-order mark (fd_ or bytes_ set).
  void readMark();
  std::size_t unitSize() const { return encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE ? 2 : 1; }

  std::string name_;
  int fd_ = -1;
  std::string_view bytes_;  // the source when fd_ is -1
  std::size_t nominalSize_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line end
  bool eof_ = false;
  bool endedInLine_ = false;      // the end came after a line without its line end
  bool pendingLineFeed_ = false;  // the last line ended with CR
  std::size_t maxLineLength_ = SIZE_MAX;
  std::uint64_t fileSize_ = 0;
  std::uint64_t consumed_ = 0;
  Encoding encoding_ = Encoding::Ansi;
  std::string decoded_;
};

}  // namespace klio
