/*
 * Tests a growable byte buffer with one cursor for reading and writing. Fields are little-endian,
 * and a short read throws an Error that names the field and leaves the cursor where it was. Counts
 * are checked against the bytes left before anything is allocated, and availability checks must
 * not overflow. A view over borrowed bytes copies them on its first write. A stream can save to
 * and load from a file, or hand its bytes to a sink in chunks instead of gathering them.
 */
#include "spectra/BinaryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <unistd.h>

#include "platform/Error.h"
#include "support/ScratchFolder.h"

namespace klio {
namespace {

// Each int is cut to its low byte, so hex values and character literals can be mixed in one list.
std::vector<std::uint8_t> B(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

std::vector<std::uint8_t> bytesOf(const BinaryStream& s) { return {s.bytes().begin(), s.bytes().end()}; }

TEST(BinaryStream, WritesLittleEndianFields) {
  BinaryStream s;
  s.writeByte(0xAB);
  s.writeWord(0x1002);
  s.writeInteger(-1);
  s.writeInteger(1258);
  s.writeSingle(1.0f);
  s.writeDouble(-2.0);
  s.writeInt64(0x0102030405060708LL);
  s.writeByteString("ab");
  // 1258 is 0x04EA, so it is written EA 04 00 00. The single 1.0f is 00 00 80 3F, and the double
  // -2.0 is six zeros followed by 00 C0. The byte string is a 4-byte count of 2 and then the
  // bytes, with no terminator.
  EXPECT_EQ(bytesOf(s),
            B({0xAB, 0x02, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xEA, 0x04, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0, 0,   0,  0,
               0,    0,    0x00, 0xC0, 8,    7,    6,    5,    4,    3,    2,    1,    2,    0,    0,    0, 'a', 'b'}));

  s.seek(0);
  EXPECT_EQ(s.readByte(), 0xAB);
  EXPECT_EQ(s.readWord(), 0x1002);
  EXPECT_EQ(s.readInteger(), -1);
  EXPECT_EQ(s.readInteger(), 1258);
  EXPECT_EQ(s.readSingle(), 1.0f);
  EXPECT_EQ(s.readDouble(), -2.0);
  EXPECT_EQ(s.readInt64(), 0x0102030405060708LL);
  EXPECT_EQ(s.readByteString(), "ab");
  EXPECT_TRUE(s.atEnd());
}

TEST(BinaryStream, ShortReadsFailNamingTheField) {
  const auto data = B({1, 2, 3});
  auto s = BinaryStream::view(std::span<const std::uint8_t>(data));
  try {
    s.readInteger("the column count");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Stream read error"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("the column count"), std::string::npos);
  }
  // The failed 4-byte read consumed nothing, so the next word still starts at byte 0: 01 02 gives
  // 0x0201. That leaves one byte, so every later read of two or more bytes throws.
  EXPECT_EQ(s.position(), 0u);  // nothing consumed
  EXPECT_EQ(s.readWord(), 0x0201);
  EXPECT_THROW(s.readWord(), Error);
  EXPECT_THROW(s.readDouble(), Error);
  EXPECT_THROW(s.skip(2), Error);
}

TEST(BinaryStream, ByteStringCountsAreCheckedBeforeAllocating) {
  struct Case {
    std::vector<std::uint8_t> bytes;
  };
  // Each count must be rejected from the bytes left: 0x7FFFFFFF is far more than one byte,
  // 0xFFFFFFFF reads as -1, 2 is one more than the one byte there, and the last case cannot even
  // hold the 4-byte count.
  const Case cases[] = {
      {B({0xFF, 0xFF, 0xFF, 0x7F, 'a'})},  // huge count
      {B({0xFF, 0xFF, 0xFF, 0xFF, 'a'})},  // negative count
      {B({0x02, 0x00, 0x00, 0x00, 'a'})},  // one byte short
      {B({0x02, 0x00})},                   // count itself truncated
  };
  for (const auto& c : cases) {
    auto s = BinaryStream::view(std::span<const std::uint8_t>(c.bytes));
    EXPECT_THROW(s.readByteString("a name"), Error);
  }
}

TEST(BinaryStream, CheckAvailableHandlesOverflowAndNegatives) {
  BinaryStream s(std::vector<std::uint8_t>(16));
  EXPECT_NO_THROW(s.checkAvailable(2, 8, "values"));
  EXPECT_NO_THROW(s.checkAvailable(0, 8, "values"));
  // 3 × 8 = 24 bytes exceeds the 16 in the stream.
  EXPECT_THROW(s.checkAvailable(3, 8, "values"), Error);
  EXPECT_THROW(s.checkAvailable(-1, 1, "values"), Error);
  // The product overflows int64, so it must not wrap round to a small value that would pass.
  EXPECT_THROW(s.checkAvailable(std::numeric_limits<std::int64_t>::max(), 8, "values"), Error);
  // 4 × 4 = 16 fits exactly, and the count comes back unsigned.
  EXPECT_EQ(s.checkedCount(4, 4, "tags"), 4u);
}

TEST(BinaryStream, ViewCopiesOnWriteAndSupportsInPlaceRewrite) {
  const auto data = B({1, 2, 3, 4});
  auto s = BinaryStream::view(std::span<const std::uint8_t>(data));
  EXPECT_EQ(s.readWord(), 0x0201);
  // The view is over the caller's vector; the write goes into a private copy, so the data itself
  // keeps the byte 3.
  s.writeWord(0x0909);  // overwrites bytes 2..3 of the copy
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(bytesOf(s), B({1, 2, 9, 9}));
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  s.writeInteger(7);
  s.seek(0);
  EXPECT_EQ(s.readInteger(), 7);
  // The stream holds 4 bytes at this point; a seek past its size throws.
  EXPECT_THROW(s.seek(5), Error);
  // Shrinking below the cursor, which is at 4 after the read, pulls the cursor back to the new
  // end.
  s.setSize(2);
  EXPECT_EQ(s.position(), 2u);
}

TEST(BinaryStream, FileRoundTrip) {
  const klio::testing::ScratchFolder dir;
  const std::string path = dir.file("x.bin");
  BinaryStream s;
  s.writeInteger(42);
  s.saveToFile(path);
  auto r = BinaryStream::fromFile(path);
  EXPECT_EQ(r.readInteger(), 42);
  EXPECT_THROW(BinaryStream::fromFile(dir.file("missing.bin")), Error);
}

}  // namespace
}  // namespace klio

namespace klio {
namespace {

TEST(BinaryStream, SinkReceivesTheSameBytesInChunks) {
  auto fill = [](BinaryStream& s) {
    s.writeInteger(1242);
    for (int i = 0; i < 1000; ++i) {
      s.writeDouble(i * 0.5);
      const float f[3] = {1.0f * i, 2.0f, 3.0f};
      s.writeSingles(f, 3);
      s.writeByteString("row");
    }
  };
  BinaryStream whole;
  fill(whole);

  std::vector<std::uint8_t> received;
  int handovers = 0;
  BinaryStream through;
  through.setSink(
      [&](std::span<const std::uint8_t> b) {
        ++handovers;
        received.insert(received.end(), b.begin(), b.end());
        return true;
      },
      1000);
  // With a sink set, bytes are handed over once a chunk of 1000 fills, so a large reservation has
  // no effect.
  through.reserve(1 << 20);  // ignored: nothing is gathered beyond a chunk
  fill(through);
  EXPECT_TRUE(through.flushToSink());
  EXPECT_EQ(received, bytesOf(whole));
  // 4 bytes plus 1000 rows of 8 + 12 + 4 + 3 = 27 bytes is 27004 bytes, which is at least 27
  // chunks of 1000.
  EXPECT_GT(handovers, 20);
  EXPECT_EQ(through.size(), 0u);

  // A refused hand-over is remembered; nothing more is handed over.
  int calls = 0;
  BinaryStream refused;
  // The sink refuses the first hand-over and would accept later ones. Because calls stays 1, the
  // stream is shown to stop after the refusal, and the flush then reports failure.
  refused.setSink([&](std::span<const std::uint8_t>) { return ++calls > 1 ? true : false; }, 100);
  fill(refused);
  EXPECT_FALSE(refused.flushToSink());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace klio
