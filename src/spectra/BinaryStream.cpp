/*
 * Implements BinaryStream: a byte buffer with one position for reading and writing, its bytes
 * either owned in buf_ or viewed through data_ in caller memory. data_ always points at the bytes
 * in use, so every step that may reallocate buf_ resets data_ from it, and makeOwned copies a view
 * into buf_ before anything changes it. Reads compare with bytesLeft before touching memory and
 * throw StreamReadError or Error; values are little-endian in the bytes and swapped by fromLittle
 * on a big-endian host. Writes go through reserveWrite, which can hand the buffer to a sink and
 * start empty again, so a long output leaves in chunks.
 */
#include "spectra/BinaryStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/Error.h"
#include "platform/SafeOutputFile.h"

namespace klio {

namespace {

// Reversing bytes is its own inverse, so the same function also turns a native value into
// little-endian for writing; e.g. the uint16 0x1234 is held as the bytes 34 12.
template <typename T>
T fromLittle(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(v);
    std::reverse(raw.begin(), raw.end());
    return std::bit_cast<T>(raw);
  } else {
    return v;
  }
}

}  // namespace

// data_ and size_ are taken from buf_ after the move, which relies on buf_ being declared before
// them in the class.
BinaryStream::BinaryStream(std::vector<std::uint8_t> bytes)
    : buf_(std::move(bytes)), data_(buf_.data()), size_(buf_.size()) {}

// A view leaves buf_ empty and owned_ false; the caller's bytes must outlive this stream and any
// stream it is moved into.
BinaryStream BinaryStream::view(std::span<const std::uint8_t> bytes) {
  BinaryStream s;
  s.owned_ = false;
  s.data_ = bytes.data();
  s.size_ = bytes.size();
  return s;
}

BinaryStream BinaryStream::view(std::string_view bytes) {
  return view(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

BinaryStream BinaryStream::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Error("Cannot open file " + path);
  const std::streamoff length = in.tellg();
  // tellg gives -1 when the size cannot be found.
  if (length < 0) throw Error("Cannot read file " + path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  in.seekg(0);
  // An empty file reads nothing and gives an empty owned stream.
  if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length)) {
    throw Error("Cannot read file " + path);
  }
  return BinaryStream(std::move(bytes));
}

// For an owned stream data_ is taken from the moved buffer, for a view the pointer is copied as
// is; the source's buffer, size and position are emptied and it counts as owned again.
BinaryStream::BinaryStream(BinaryStream&& other) noexcept
    : buf_(std::move(other.buf_)), data_(other.data_), size_(other.size_), pos_(other.pos_), owned_(other.owned_) {
  if (owned_) data_ = buf_.data();
  other.buf_.clear();
  other.data_ = nullptr;
  other.size_ = other.pos_ = 0;
  other.owned_ = true;
}

BinaryStream& BinaryStream::operator=(BinaryStream&& other) noexcept {
  if (this != &other) {
    buf_ = std::move(other.buf_);
    owned_ = other.owned_;
    data_ = owned_ ? buf_.data() : other.data_;
    size_ = other.size_;
    pos_ = other.pos_;
    other.buf_.clear();
    other.data_ = nullptr;
    other.size_ = other.pos_ = 0;
    other.owned_ = true;
  }
  return *this;
}

void BinaryStream::saveToFile(const std::string& path) const {
  // Written beside the target and renamed over it when complete, so a failed
  // save leaves an older file of that name as it was.
  if (!SafeOutputFile::writeWhole(path, std::string_view(reinterpret_cast<const char*>(data_), size_)))
    throw Error("Writing to file " + path + " failed.");
}

// Seeking to exactly size_ is allowed and leaves the stream at its end.
void BinaryStream::seek(std::size_t position) {
  if (position > size_) {
    throw Error("Stream seek error: position " + std::to_string(position) + " beyond the end (" +
                std::to_string(size_) + " bytes)");
  }
  pos_ = position;
}

// After this buf_ holds a copy of exactly size_ bytes and the viewed memory is no longer read.
void BinaryStream::makeOwned() {
  if (owned_) return;
  buf_.assign(data_, data_ + size_);
  data_ = buf_.data();
  owned_ = true;
}

// resize fills new bytes with zeros and may reallocate, hence data_ is reset.
void BinaryStream::setSize(std::size_t newSize) {
  makeOwned();
  buf_.resize(newSize);
  data_ = buf_.data();
  size_ = newSize;
  if (pos_ > size_) pos_ = size_;
}

// With a sink set, reserving would keep memory that the sink is there to spare.
void BinaryStream::reserve(std::size_t bytes) {
  if (sink_) return;
  makeOwned();
  buf_.reserve(bytes);
  data_ = buf_.data();
}

// A view is copied first, so the caller always receives a vector it owns; the stream is left empty
// and owned.
std::vector<std::uint8_t> BinaryStream::takeBytes() {
  makeOwned();
  std::vector<std::uint8_t> out = std::move(buf_);
  buf_.clear();
  data_ = nullptr;
  size_ = pos_ = 0;
  return out;
}

// --- checks

void BinaryStream::failRead(std::size_t needed, std::string_view what) const {
  std::string msg = kReadError;
  if (!what.empty()) {
    msg += " reading ";
    msg += what;
  }
  msg += ": " + std::to_string(needed) + " bytes needed at offset " + std::to_string(pos_) + ", " +
         std::to_string(bytesLeft()) + " left";
  throw StreamReadError(msg);
}

// Tested as n > left / elementSize instead of n * elementSize > left so a huge count cannot
// overflow the product: with 10 bytes left and 4-byte elements, a count of 2 passes and 3 fails. A
// negative count is a plain Error, not a StreamReadError; an elementSize of 0 checks only the
// sign.
void BinaryStream::checkAvailable(std::int64_t count, std::size_t elementSize, std::string_view what) const {
  if (count < 0) {
    std::string msg = kReadError;
    msg += " reading ";
    msg += what.empty() ? std::string_view("a count") : what;
    msg += ": negative count " + std::to_string(count) + " at offset " + std::to_string(pos_);
    throw Error(msg);
  }
  const auto n = static_cast<std::uint64_t>(count);
  const std::size_t left = bytesLeft();
  if (elementSize == 0) return;
  if (n > left / elementSize) {
    std::string msg = kReadError;
    msg += " reading ";
    msg += what.empty() ? std::string_view("data") : what;
    msg += ": count " + std::to_string(count) + " of " + std::to_string(elementSize) + "-byte elements at offset " +
           std::to_string(pos_) + " exceeds the " + std::to_string(left) + " bytes left";
    throw StreamReadError(msg);
  }
}

// The check comes before the cast, so a negative count never turns into a huge size.
std::size_t BinaryStream::checkedCount(std::int64_t count, std::size_t elementSize, std::string_view what) const {
  checkAvailable(count, elementSize, what);
  return static_cast<std::size_t>(count);
}

// --- reading

void BinaryStream::readBytes(void* dest, std::size_t count, std::string_view what) {
  // The copy is skipped for zero bytes, where dest may be null.
  if (count > bytesLeft()) failRead(count, what);
  if (count > 0) std::memcpy(dest, data_ + pos_, count);
  pos_ += count;
}

void BinaryStream::skip(std::size_t count, std::string_view what) {
  if (count > bytesLeft()) failRead(count, what);
  pos_ += count;
}

std::uint8_t BinaryStream::readByte(std::string_view what) {
  if (bytesLeft() < 1) failRead(1, what);
  return data_[pos_++];
}

namespace {
template <typename T>
T readScalar(BinaryStream& s, std::string_view what) {
  T v;
  s.readBytes(&v, sizeof(T), what);
  return fromLittle(v);
}
}  // namespace

std::uint16_t BinaryStream::readWord(std::string_view what) { return readScalar<std::uint16_t>(*this, what); }
std::int32_t BinaryStream::readInteger(std::string_view what) { return readScalar<std::int32_t>(*this, what); }
float BinaryStream::readSingle(std::string_view what) { return readScalar<float>(*this, what); }
double BinaryStream::readDouble(std::string_view what) { return readScalar<double>(*this, what); }
std::int64_t BinaryStream::readInt64(std::string_view what) { return readScalar<std::int64_t>(*this, what); }

// The length is checked against the bytes left after the 4-byte count, then the string is copied
// straight from data_ without another check.
std::string BinaryStream::readByteString(std::string_view what) {
  const std::int32_t n = readInteger(what);
  const std::size_t count = checkedCount(n, 1, what);
  std::string out(reinterpret_cast<const char*>(data_ + pos_), count);
  pos_ += count;
  return out;
}

// Dividing before multiplying keeps count * sizeof(float) from overflowing in the check; readBytes
// then checks the byte count again.
void BinaryStream::readSingles(float* dest, std::size_t count, std::string_view what) {
  if (count > bytesLeft() / sizeof(float)) failRead(count * sizeof(float), what);
  readBytes(dest, count * sizeof(float), what);
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) dest[i] = fromLittle(dest[i]);
  }
}

// Same checks as readSingles, for 8-byte values.
void BinaryStream::readDoubles(double* dest, std::size_t count, std::string_view what) {
  if (count > bytesLeft() / sizeof(double)) failRead(count * sizeof(double), what);
  readBytes(dest, count * sizeof(double), what);
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) dest[i] = fromLittle(dest[i]);
  }
}

// --- writing

void BinaryStream::setSink(Sink sink, std::size_t chunk) {
  // chunk_ is at least 1, and a new sink starts without an earlier failure.
  sink_ = std::move(sink);
  chunk_ = std::max<std::size_t>(chunk, 1);
  sinkFailed_ = false;
}

// Without a sink nothing happens and the answer is true. After a failed hand-over later bytes are
// dropped, yet the buffer is still emptied so memory stays bounded.
bool BinaryStream::flushToSink() {
  if (!sink_) return true;
  if (size_ > 0 && !sinkFailed_) sinkFailed_ = !sink_(std::span<const std::uint8_t>(data_, size_));
  buf_.clear();
  data_ = buf_.data();
  size_ = pos_ = 0;
  return !sinkFailed_;
}

// The buffer is handed over only while appending (position at the end) and once at least chunk_
// bytes have gathered, before the new write; a write larger than chunk_ still goes whole into the
// buffer. Capacity at least doubles when it runs out, e.g. capacity 100 and end 101 reserve 200,
// so appends stay cheap.
std::uint8_t* BinaryStream::reserveWrite(std::size_t count) {
  if (sink_ && pos_ == size_ && size_ >= chunk_) flushToSink();
  makeOwned();
  const std::size_t end = pos_ + count;
  if (end > size_) {
    if (end > buf_.capacity()) buf_.reserve(std::max(end, buf_.capacity() * 2));
    buf_.resize(end);
    data_ = buf_.data();
    size_ = end;
  }
  std::uint8_t* out = buf_.data() + pos_;
  pos_ = end;
  return out;
}

void BinaryStream::writeBytes(const void* src, std::size_t count) {
  // A zero-byte write neither flushes to the sink nor copies a view.
  if (count == 0) return;
  std::uint8_t* out = reserveWrite(count);
  std::memcpy(out, src, count);
}

namespace {
template <typename T>
void writeScalar(BinaryStream& s, T v) {
  v = fromLittle(v);
  s.writeBytes(&v, sizeof(T));
}
}  // namespace

void BinaryStream::writeWord(std::uint16_t v) { writeScalar(*this, v); }
void BinaryStream::writeInteger(std::int32_t v) { writeScalar(*this, v); }
void BinaryStream::writeSingle(float v) { writeScalar(*this, v); }
void BinaryStream::writeDouble(double v) { writeScalar(*this, v); }
void BinaryStream::writeInt64(std::int64_t v) { writeScalar(*this, v); }

void BinaryStream::writeByteString(std::string_view bytes) {
  // Length prefix then bytes, the form readByteString reads back.
  writeInteger(static_cast<std::int32_t>(bytes.size()));
  writeBytes(bytes.data(), bytes.size());
}

void BinaryStream::writeSingles(const float* src, std::size_t count) {
  // On a big-endian host each value is swapped and written alone; on a little-endian host the
  // array is copied in one go.
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) writeSingle(src[i]);
  } else {
    writeBytes(src, count * sizeof(float));
  }
}

void BinaryStream::writeDoubles(const double* src, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) writeDouble(src[i]);
  } else {
    writeBytes(src, count * sizeof(double));
  }
}

}  // namespace klio
