#pragma once

// Little-endian binary stream over a byte buffer, used for every stored object
// form (tables, spectra, project log, calibration, LVB files).
//
// A stream either owns a growable buffer (writing, or a file read into memory)
// or views bytes it does not own (reading only; the first write copies them).
// It has one position for reading and writing, can seek and be truncated, so
// that a reader can rewrite what it read in place.
//
// Reading is defensive: every read checks the bytes left first, and every
// count read from a stream (lengths, rows, columns, spectra, ...) must be
// checked with checkAvailable() before anything is sized from it. A damaged
// or hostile stream therefore fails with a klio::Error naming what was being
// read, never with a crash or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace klio {

// The stream ended before the data being read (also raised when a count read
// from the stream needs more bytes than are left). Other damage, such as a
// negative count, is a plain Error.
class StreamReadError : public Error {
 public:
  using Error::Error;
};

class BinaryStream {
 public:
  // Message of every read past the end (followed by details when known).
  static constexpr const char* kReadError = "Stream read error";

  // Empty stream with an owned buffer, ready for writing.
  BinaryStream() = default;
  // Owned copy of the bytes.
  explicit BinaryStream(std::vector<std::uint8_t> bytes);
  // A view of bytes owned by the caller, who keeps them alive. Writing first
  // copies them into an owned buffer.
  static BinaryStream view(std::span<const std::uint8_t> bytes);
  static BinaryStream view(std::string_view bytes);
  // The whole file read into an owned buffer; fails with "Cannot open file " +
  // path or "Cannot read file " + path.
  static BinaryStream fromFile(const std::string& path);

  BinaryStream(BinaryStream&&) noexcept;
  BinaryStream& operator=(BinaryStream&&) noexcept;
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  // Writes the whole buffer to the file (through a temporary renamed over it
  // when complete, so a failure leaves an older file as it was); fails with
  // "Writing to file " + path + " failed.".
  void saveToFile(const std::string& path) const;

  // --- position and size
  std::size_t size() const { return size_; }
  std::size_t position() const { return pos_; }
  std::size_t bytesLeft() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool atEnd() const { return pos_ >= size_; }
  // Any position up to size() is allowed; beyond it fails.
  void seek(std::size_t position);
  // Cuts or grows (with zeros) the stream; the position is kept but clamped.
  void setSize(std::size_t newSize);
  // Room for `bytes` bytes in all without reallocating.
  void reserve(std::size_t bytes);
  // Empties the stream: size 0, position 0.
  void clear() {
    setSize(0);
    pos_ = 0;
  }

  // The bytes of the stream.
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  const std::uint8_t* data() const { return data_; }
  // The bytes as an owned vector (copied from a view).
  std::vector<std::uint8_t> takeBytes();

  // --- defensive count checks
  // Fails unless count elements of elementSize bytes are left after the
  // position. A negative count fails as well. `what` names the data.
  void checkAvailable(std::int64_t count, std::size_t elementSize, std::string_view what) const;
  // A count read from the stream: must not be negative and must fit into the
  // bytes left (elementSize bytes each). Returns it as a size.
  std::size_t checkedCount(std::int64_t count, std::size_t elementSize, std::string_view what) const;

  // --- reading (each fails with kReadError and `what` when the bytes run out)
  void readBytes(void* dest, std::size_t count, std::string_view what = {});
  void skip(std::size_t count, std::string_view what = {});
  std::uint8_t readByte(std::string_view what = {});
  std::uint16_t readWord(std::string_view what = {});
  std::int32_t readInteger(std::string_view what = {});
  float readSingle(std::string_view what = {});
  double readDouble(std::string_view what = {});
  std::int64_t readInt64(std::string_view what = {});
  // 4-byte count, then that many bytes.
  std::string readByteString(std::string_view what = {});
  // Bulk arrays of count values (the count was checked by the caller or is
  // checked here).
  void readSingles(float* dest, std::size_t count, std::string_view what = {});
  void readDoubles(double* dest, std::size_t count, std::string_view what = {});

  // --- writing (at the position; the stream grows as needed)
  void writeBytes(const void* src, std::size_t count);
  void writeByte(std::uint8_t v) { writeBytes(&v, 1); }
  void writeWord(std::uint16_t v);
  void writeInteger(std::int32_t v);
  void writeSingle(float v);
  void writeDouble(double v);
  void writeInt64(std::int64_t v);
  // 4-byte count, then the bytes.
  void writeByteString(std::string_view bytes);
  void writeSingles(const float* src, std::size_t count);
  void writeDoubles(const double* src, std::size_t count);

  // --- writing through to a destination
  // With a sink set, appended bytes are handed to it whenever at least
  // `chunk` bytes have gathered, and the stream starts empty again: a large
  // stored form (a whole LVB file) never needs its full size in memory. Only
  // appending is allowed meanwhile (no seek back into handed-over bytes);
  // reserve() does nothing. A hand-over that answers false is remembered and
  // nothing more is handed over.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;
  void setSink(Sink sink, std::size_t chunk = std::size_t{1} << 20);
  // Hands over what is left; false when any hand-over failed.
  bool flushToSink();

 private:
  [[noreturn]] void failRead(std::size_t needed, std::string_view what) const;
  void makeOwned();
  std::uint8_t* reserveWrite(std::size_t count);

  std::vector<std::uint8_t> buf_;  // owned storage (capacity may exceed size_)
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool owned_ = true;
  Sink sink_;
  std::size_t chunk_ = 0;
  bool sinkFailed_ = false;
};

}  // namespace klio
