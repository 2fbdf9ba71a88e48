/*
 * Reads a text file, or bytes held in memory, one line at a time through a growable buffer, and
 * hands back each line as UTF-8. The constructor or fromBytes sets up the source, and readMark
 * picks the encoding from a byte-order mark. readLine scans for CR or LF, using fill to move
 * unread bytes to the front and read more. It remembers a trailing CR, so that skipPendingLineFeed
 * drops the LF of a CR LF pair on the next call. Lines are views into the buffer or into decoded_,
 * which the next call may move or overwrite.
 */
#include "platform/TextLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/Codepage.h"
#include "platform/Error.h"

namespace klio {

namespace {

// One in every byte, so kOnes * c repeats the byte c in all eight lanes; kHigh is bit 7 of every
// lane.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// Bit 7 of each byte is set where the byte of w is zero; exact for the lowest
// such byte (higher ones may be false hits after a real one).
inline std::uint64_t zeroBytes(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }

// Index of the first CR or LF in [p, p + n), or n.
std::size_t findLineEnd8(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // XOR turns every byte equal to LF (or CR) into zero, so hits marks the line ends among the
    // eight bytes.
    const std::uint64_t hits = zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
    // Example: with an LF at byte 3 of the word, its hit is bit 31; countr_zero gives 31, and 31 /
    // 8 gives index 3.
    if (hits) return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
  }
  // The last n mod 8 bytes are tested one at a time.
  for (; i < n; ++i)
    if (p[i] == '\n' || p[i] == '\r') return i;
  return n;
}

bool hasHighByte(const char* p, std::size_t n) {
  std::size_t i = 0;
  std::uint64_t acc = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Any byte with bit 7 set leaves bit 7 set in its lane of acc; pure ASCII text leaves every
    // lane's bit 7 clear.
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return (acc & kHigh) != 0;
}

inline unsigned unit16(const char* p, bool bigEndian) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  const auto b1 = static_cast<unsigned char>(p[1]);
  return bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0;
}

// Offset of the first CR or LF code unit in [p, p + n) (n even), or n.
std::size_t findLineEnd16(const char* p, std::size_t n, bool bigEndian) {
  // Steps by whole code units; readLine passes an even length, so no unit is split.
  for (std::size_t i = 0; i + 2 <= n; i += 2) {
    const unsigned u = unit16(p + i, bigEndian);
    if (u == '\n' || u == '\r') return i;
  }
  return n;
}

void appendUtf16(std::string& out, const char* p, std::size_t n, bool bigEndian) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const unsigned u = unit16(p + i, bigEndian);
    // A high surrogate followed by a low one forms one code point; i + 4 <= n keeps the second
    // unit inside the line.
    if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= n) {
      const unsigned low = unit16(p + i + 2, bigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D then DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate of either half becomes U+FFFD; any other unit is its own code point.
    appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (i < n) appendUtf8(out, 0xFFFD);  // an odd byte at the end of the file
}

}  // namespace

TextLineReader::TextLineReader(const std::string& path, std::size_t bufferSize)
    : name_(std::filesystem::path(path).filename().string()),
      nominalSize_(std::max<std::size_t>(bufferSize, 4)),
      capacity_(nominalSize_) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file, or a missing directory on the path, is reported as not existing; any other
    // failure, such as lacking permission, as unable to open.
    if (errno == ENOENT || errno == ENOTDIR) throw Error("File " + name_ + " does not exist.");
    throw Error("Unable to open file " + name_ + ".");
  }
  // Checked before open, so a FIFO or device found by the name is never opened.
  if (!S_ISREG(st.st_mode)) throw Error("Unable to open file " + name_ + ".");
  // Opened without blocking and checked again on the descriptor: a FIFO put
  // in the file's place after the check above must not hang the reader.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw Error("Unable to open file " + name_ + ".");
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw Error("Unable to open file " + name_ + ".");
  }
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  // The destructor does not run when a constructor throws, so the descriptor is closed here before
  // the error goes on.
  try {
    readMark();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

TextLineReader::TextLineReader(InMemory, std::string name, std::size_t bufferSize)
    : name_(std::move(name)), nominalSize_(std::max<std::size_t>(bufferSize, 4)), capacity_(nominalSize_) {}

std::unique_ptr<TextLineReader> TextLineReader::fromBytes(std::string_view bytes, std::string name,
                                                          std::size_t bufferSize) {
  // Built through the InMemory constructor, which opens nothing.
  std::unique_ptr<TextLineReader> reader(new TextLineReader(InMemory{}, std::move(name), bufferSize));
  // Only the view is kept, so the caller's bytes must stay alive while the reader is used; fill
  // copies from them as the buffer has room.
  reader->bytes_ = bytes;
  reader->fileSize_ = bytes.size();
  reader->readMark();
  return reader;
}

void TextLineReader::readMark() {
  // kPadding extra bytes lie past the capacity; fill never reads into them.
  buf_ = std::make_unique<char[]>(capacity_ + kPadding);
  // Fills until three bytes are present or the source ends, so a mark split across short reads is
  // still seen.
  while (end_ < 3 && fill()) {
  }
  const auto* b = reinterpret_cast<const unsigned char*>(buf_.get());
  std::size_t mark = 0;
  // Tests the UTF-8 mark first, then the two UTF-16 marks; with none, encoding_ keeps its initial
  // value.
  if (end_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    encoding_ = Encoding::Utf8;
    mark = 3;
  } else if (end_ >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    encoding_ = Encoding::Utf16LE;
    mark = 2;
  } else if (end_ >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    encoding_ = Encoding::Utf16BE;
    mark = 2;
  }
  // The mark is skipped as if read, so it never becomes part of the first line.
  begin_ = mark;
  consumed_ = mark;
}

TextLineReader::~TextLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Moves the unread bytes to the front (growing the buffer when they fill it,
// shrinking it back when a long line has gone) and reads more. Returns false at
// the end of the file.
bool TextLineReader::fill() {
  if (eof_) return false;
  const std::size_t pending = end_ - begin_;
  // Example: nominal size 4096 and capacity 8192 after a long line; with 1000 bytes left, below
  // 2048, the buffer goes back to 4096.
  if (capacity_ > nominalSize_ && pending < nominalSize_ / 2) {
    auto smaller = std::make_unique<char[]>(nominalSize_ + kPadding);
    std::memcpy(smaller.get(), buf_.get() + begin_, pending);
    buf_ = std::move(smaller);
    capacity_ = nominalSize_;
  } else if (pending == capacity_) {
    auto bigger = std::make_unique<char[]>(capacity_ * 2 + kPadding);
    std::memcpy(bigger.get(), buf_.get() + begin_, pending);
    buf_ = std::move(bigger);
    capacity_ *= 2;
  } else if (begin_ > 0) {
    // Otherwise the unread bytes move to the front, freeing the consumed part for the read.
    std::memmove(buf_.get(), buf_.get() + begin_, pending);
  }
  // begin_ is 0 after every fill, and offsets kept relative to begin_, such as scanned_, stay
  // valid.
  begin_ = 0;
  end_ = pending;
  if (fd_ < 0) {
    // The in-memory path copies as much as fits; when nothing is left, the end is marked.
    const std::size_t n = std::min(capacity_ - end_, bytes_.size());
    if (n == 0) {
      eof_ = true;
      return false;
    }
    std::memcpy(buf_.get() + end_, bytes_.data(), n);
    bytes_.remove_prefix(n);
    end_ += n;
    return true;
  }
  for (;;) {
    // One read per call; a short read returns at once, and readLine asks again when it needs more.
    const ssize_t n = ::read(fd_, buf_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    // A read interrupted by a signal is retried; any other error throws.
    if (errno != EINTR) throw Error("Unable to read file " + name_ + ".");
  }
}

// Drops the LF of a CR LF pair whose CR ended the previous line. Returns false
// when the file has ended.
bool TextLineReader::skipPendingLineFeed() {
  const std::size_t unit = unitSize();
  // A whole code unit is needed before it can be tested for LF.
  while (end_ - begin_ < unit && fill()) {
  }
  if (pendingLineFeed_ && end_ - begin_ >= unit) {
    const bool lf =
        unit == 1 ? buf_[begin_] == '\n' : unit16(buf_.get() + begin_, encoding_ == Encoding::Utf16BE) == '\n';
    if (lf) {
      begin_ += unit;
      consumed_ += unit;
    }
  }
  // Cleared even when no LF followed, since a lone CR is a complete line end.
  pendingLineFeed_ = false;
  // Dropping the LF may empty the buffer, so more is read before deciding whether the text has
  // ended.
  while (end_ - begin_ < unit && fill()) {
  }
  return end_ > begin_;
}

bool TextLineReader::lookAgainAtEnd() {
  // Only for a real file that reached its end right after a line break. Clearing eof_ makes the
  // next fill call read again, so bytes appended since are found. After an unterminated last line
  // has been returned, the end stays final.
  if (fd_ < 0 || endedInLine_ || !eof_) return false;
  eof_ = false;
  return true;
}

bool TextLineReader::endOfStream() {
  // Example: with a pending LF in UTF-8, two bytes must be buffered to show more text without
  // reading; a lone "\n" falls through and is dropped.
  if (end_ - begin_ >= unitSize() + (pendingLineFeed_ ? unitSize() : 0)) return false;
  return !skipPendingLineFeed();
}

bool TextLineReader::readLine(std::string_view& line) {
  // Drops the LF of a CR LF pair first, so the pair never yields an empty line.
  if (!skipPendingLineFeed()) return false;
  const std::size_t unit = unitSize();
  const bool bigEndian = encoding_ == Encoding::Utf16BE;
  for (;;) {
    const char* const start = buf_.get() + begin_;
    // Rounded down to whole units: with two-byte units, an odd trailing byte waits for the next
    // fill.
    const std::size_t avail = (end_ - begin_) & ~(unit - 1);
    // The first scanned_ bytes are known to hold no line end, so after each fill the search
    // resumes there instead of at the line's start.
    const std::size_t off = unit == 1 ? scanned_ + findLineEnd8(start + scanned_, avail - scanned_)
                                      : scanned_ + findLineEnd16(start + scanned_, avail - scanned_, bigEndian);
    if (off < avail) {
      // Checked at the line's end as well, since a line can fit in the buffer and still exceed
      // maxLineLength_.
      if (off > maxLineLength_) failLineLength();
      const bool cr = unit == 1 ? start[off] == '\r' : unit16(start + off, bigEndian) == '\r';
      begin_ += off + unit;
      consumed_ += off + unit;
      scanned_ = 0;
      // The LF after this CR may not be read yet; the next call drops it.
      pendingLineFeed_ = cr;
      // start is still valid here, since no fill has happened since it was taken.
      line = decode(start, start + off);
      return true;
    }
    scanned_ = avail;
    if (scanned_ > maxLineLength_) failLineLength();  // before the buffer grows further
    if (!fill()) {
      // The text after the last line end (possibly with an odd UTF-16 byte).
      const char* const rest = buf_.get() + begin_;
      const std::size_t n = end_ - begin_;
      if (n > maxLineLength_) failLineLength();
      begin_ = end_;
      consumed_ += n;
      scanned_ = 0;
      // Marks that the text ended inside a line, which stops lookAgainAtEnd from reopening the
      // end.
      endedInLine_ = true;
      line = decode(rest, rest + n);
      return true;
    }
  }
}

void TextLineReader::failLineLength() const {
  throw Error("A line of file " + name_ + " is longer than " + std::to_string(maxLineLength_) + " bytes.");
}

std::string_view TextLineReader::decode(const char* first, const char* last) {
  const auto n = static_cast<std::size_t>(last - first);
  switch (encoding_) {
    case Encoding::Ansi:
      // Pure ASCII or valid UTF-8 is returned as a view into the buffer without copying; otherwise
      // each byte is taken as code page 1252.
      if (!hasHighByte(first, n) || isValidUtf8({first, n})) return {first, n};
      decoded_.clear();
      appendCp1252AsUtf8(decoded_, {first, n});
      return paddedDecoded();
    case Encoding::Utf8:
      // With a UTF-8 mark, invalid sequences are replaced and the rest is kept as it is.
      if (!hasHighByte(first, n) || isValidUtf8({first, n})) return {first, n};
      decoded_.clear();
      appendUtf8Replacing(decoded_, {first, n});
      return paddedDecoded();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
      decoded_.clear();
      // UTF-16 is always converted, since its bytes are never UTF-8 text.
      appendUtf16(decoded_, first, n, encoding_ == Encoding::Utf16BE);
      return paddedDecoded();
  }
  // Reached only for an encoding_ outside the cases above.
  return {first, n};
}

std::string_view TextLineReader::paddedDecoded() {
  // Keeps kPadding spare bytes allocated past the text, as the read buffer has; the view's size
  // stays the text's length.
  if (decoded_.capacity() < decoded_.size() + kPadding) decoded_.reserve(decoded_.size() + kPadding);
  return decoded_;
}

}  // namespace klio
