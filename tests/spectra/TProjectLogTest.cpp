/*
 * Checks the project log's stream form and its queries. The form is a leading int32 and an entry
 * count, then per entry a double time stamp, an int32 event kind and two texts, each stored as a
 * code unit count L followed by only the first L bytes of the UTF-16 data. Reading back and
 * writing again gives the same bytes, and cut streams or bad counts must throw Error.
 */
#include "spectra/TProjectLog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/Utf16Text.h"

namespace klio {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const BinaryStream& s) { return {s.bytes().begin(), s.bytes().end()}; }

Bytes doubleBytes(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

TEST(TProjectLog, OneEntryIs35Bytes) {
  TProjectLog log;
  log.append(TLogRecord{44000.25, 0, u"Unknown", u""});
  BinaryStream s;
  log.serializeToStream(s);
  Bytes expected = {0x01, 0, 0, 0, 0x01, 0, 0, 0};
  const Bytes dt = doubleBytes(44000.25);
  expected.insert(expected.end(), dt.begin(), dt.end());
  expected.insert(expected.end(), {0, 0, 0, 0});                                // kind 0
  expected.insert(expected.end(), {0x07, 0, 0, 0});                             // L = 7
  // Unknown has seven code units, yet only seven bytes are stored: the first half of its
  // little-endian UTF-16 data.
  expected.insert(expected.end(), {0x55, 0x00, 0x6E, 0x00, 0x6B, 0x00, 0x6E});  // "Unkn" cut
  expected.insert(expected.end(), {0, 0, 0, 0});                                // empty text
  ASSERT_EQ(expected.size(), 35u);
  EXPECT_EQ(bytesOf(s), expected);

  // The reader fills the first L bytes of L code units; the rest stay zero.
  s.seek(0);
  TProjectLog back;
  back.serializeFromStream(s);
  ASSERT_EQ(back.eventCount(), 1);
  // Seven units come back with bytes 0..6 filled, giving U, n, k, n, then zeros.
  EXPECT_EQ(back.getLog()[0]._user, (std::u16string{u'U', u'n', u'k', u'n', 0, 0, 0}));
  EXPECT_EQ(back.getLog()[0]._eventDT, 44000.25);
  EXPECT_TRUE(back.getLog()[0]._event.empty());
  // Writing what was read gives the same bytes again.
  BinaryStream again;
  back.serializeToStream(again);
  EXPECT_EQ(bytesOf(again), expected);
}

TEST(TProjectLog, LogAndQueries) {
  TProjectLog log;
  EXPECT_EQ(log.locateEventText("x"), -1);
  // Log stamps the current time and uses Unknown as the user.
  log.Log(0, "Imported abc");
  log.Log(2, "failed: abc");
  log.Log(7, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(log.eventCount(), 3);
  EXPECT_EQ(log.getLog()[0].userText(), "Unknown");
  EXPECT_EQ(log.getLog()[2].eventText(), "\xC3\xA9t\xC3\xA9");
  EXPECT_GT(log.getLog()[0]._eventDT, 40000.0);
  // Kind 2 has no name of its own and gives Unknown event.
  EXPECT_EQ(log.eventID_asText(0), "Notification");
  EXPECT_EQ(log.eventID_asText(1), "Error");
  EXPECT_EQ(log.eventID_asText(2), "Unknown event");
  // The search is case-sensitive and returns the later entry, 1, when both entries contain abc.
  EXPECT_EQ(log.locateEventText("abc"), 1);
  EXPECT_EQ(log.locateEventText("ABC"), -1);
  EXPECT_EQ(log.locateEventText("Imported"), 0);
  // Removes entries 0 and 1, leaving the kind 7 entry.
  log.clear(0, 2);
  EXPECT_EQ(log.eventCount(), 1);
  EXPECT_EQ(log.getLog()[0]._eventID, 7);
  log.clearAll();
  EXPECT_EQ(log.eventCount(), 0);
}

TEST(TProjectLog, TextsKeepOnlyTheirFirstLBytes) {
  struct Case {
    std::u16string text;
    std::u16string readBack;
  };
  const Case cases[] = {
      {u"", u""},
      {u"A", u"A"},
      {u"\u00E9", u"\u00E9"},                  // high byte 0: nothing is lost
      {u"AB", std::u16string{u'A', 0}},        // second unit not stored
      {u"\u20AC", std::u16string{u'\u00AC'}},  // only the low byte survives
  };
  for (const auto& c : cases) {
    BinaryStream s;
    writeLBytesText(s, c.text);
    // Each text takes 4 bytes for the length plus one byte per code unit.
    EXPECT_EQ(s.size(), 4 + c.text.size());
    s.seek(0);
    EXPECT_EQ(readLBytesText(s, "text"), c.readBack);
  }
  // A four-byte UTF-8 character survives the trip through a surrogate pair; an invalid byte
  // becomes U+FFFD.
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("a\xF0\x9F\x98\x80z")), "a\xF0\x9F\x98\x80z");
  EXPECT_EQ(utf8ToUtf16("\xFF"), std::u16string(1, u'\uFFFD'));
}

TEST(TProjectLog, DamagedStreamsFailCleanly) {
  TProjectLog log;
  log.Log(1, "hello");
  log.Log(2, "world");
  BinaryStream full;
  log.serializeToStream(full);
  // Every proper prefix of a two-entry log must throw.
  for (std::size_t len = 0; len < full.size(); ++len) {
    BinaryStream s(Bytes(full.data(), full.data() + len));
    TProjectLog t;
    EXPECT_THROW(t.serializeFromStream(s), Error) << len;
  }
  // The entry count at offset 4 must throw when negative, larger than the entries stored, or huge.
  for (std::int32_t count : {-1, 3, 0x7FFFFFFF}) {
    Bytes b(full.data(), full.data() + full.size());
    std::memcpy(b.data() + 4, &count, 4);
    BinaryStream s(b);
    TProjectLog t;
    EXPECT_THROW(t.serializeFromStream(s), Error) << count;
  }
  // Offset 20 = 4 + 4 + 8 + 4 lies past the two leading ints, the time stamp and the kind.
  for (std::int32_t l : {-7, 0x7FFFFFFF}) {
    Bytes b(full.data(), full.data() + full.size());
    std::memcpy(b.data() + 20, &l, 4);  // user text length of entry 0
    BinaryStream s(b);
    TProjectLog t;
    EXPECT_THROW(t.serializeFromStream(s), Error) << l;
  }
}

}  // namespace
}  // namespace klio
