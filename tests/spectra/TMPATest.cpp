/*
 * Exercises the TMPA table in several areas. These are its binary stream form (the current layout,
 * the 4097 variant with four-byte values, and the older version 1 text records, which are
 * converted in place), editing of columns, rows and per-row tag records, lookups, statistics,
 * comma text, CSV export, and file save and load. Byte images are built by ByteWriter in
 * little-endian order and passed through serialize and deserialize, which wrap TMPA's stream
 * methods around a BinaryStream. Damaged inputs must fail with Error. A derived table at the end
 * checks that overridden row methods run once per call.
 */
#include "spectra/TMPA.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "support/ScratchFolder.h"

namespace klio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds expected byte images; every multi-byte value goes out least significant byte first, so
// i32(6) gives 06 00 00 00, and f32 reuses i32 on the float's bit pattern.
struct ByteWriter {
  Bytes b;
  ByteWriter& u8(std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return *this;
  }
  ByteWriter& i32(std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  ByteWriter& f64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  ByteWriter& f32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(static_cast<std::int32_t>(u));
  }
  ByteWriter& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

// Copies the stream's whole contents, whatever its read position.
Bytes bytesOf(const BinaryStream& s) { return {s.bytes().begin(), s.bytes().end()}; }

Bytes serialize(const TMPA& t) {
  BinaryStream s;
  t.serializeToStream(s);
  return bytesOf(s);
}

// Starts from a default TMPA, so each test sees only what the stream sets.
TMPA deserialize(const Bytes& bytes) {
  auto s = BinaryStream::view(std::span<const std::uint8_t>(bytes));
  TMPA t;
  t.serializeFromStream(s);
  return t;
}

// Columns a and b, one row (1.5, -2), cleared tag.
TMPA smallTable() {
  TMPA t;
  t.Initialize({"a", "b"}, 1);
  t.setValue(0, 0, 1.5);
  t.setValue(1, 0, -2.0);
  return t;
}

// Current layout: version word 02 10, name block length 6, names each ended by CR LF, column count
// 2, row count 1, each row's values as doubles column by column, then a four-byte tag record per
// row, all zero here.
Bytes smallTableBytes() {
  return ByteWriter()
      .u8({0x02, 0x10})
      .u8({0x06, 0x00, 0x00, 0x00})
      .u8({0x61, 0x0D, 0x0A, 0x62, 0x0D, 0x0A})
      .u8({0x02, 0x00, 0x00, 0x00})
      .u8({0x01, 0x00, 0x00, 0x00})
      .f64(1.5)
      .f64(-2.0)
      .u8({0x00, 0x00, 0x00, 0x00})
      .b;
}

TEST(TMPAStream, WritesTheDocumentedBytes) {
  EXPECT_EQ(serialize(smallTable()), smallTableBytes());
  // An empty table still writes the version word and three zero counts: name block length, columns
  // and rows.
  EXPECT_EQ(serialize(TMPA()), ByteWriter().u8({0x02, 0x10}).i32(0).i32(0).i32(0).b);

  TMPA t;
  t.Initialize({"x"}, 5);
  t.Tag(3, 4);
  t.SetValid(3, true);
  const Bytes out = serialize(t);
  // Start of the tag part for one column named x and five rows: 2 + 4 + 3 + 4 + 4 + 40 = 57,
  // followed by 5 records of 4 bytes each.
  const std::size_t tagStart = 2 + 4 + 3 + 4 + 4 + 5 * 8;
  ASSERT_EQ(out.size(), tagStart + 5 * 4);
  // Row 3's record sits 12 bytes in: SetValid set the first byte, Tag set the second byte and
  // reason 4 in the last two; row 0's record stays all zero.
  EXPECT_EQ(Bytes(out.begin() + tagStart + 12, out.begin() + tagStart + 16), (Bytes{0xFF, 0xFF, 0x04, 0x00}));
  EXPECT_EQ(Bytes(out.begin() + tagStart, out.begin() + tagStart + 4), (Bytes{0, 0, 0, 0}));
}

TEST(TMPAStream, ReadsTheDocumentedBytes) {
  Bytes bytes = smallTableBytes();
  // Patches the only tag record: its first byte as the valid flag, its third as the low byte of
  // the reason.
  bytes[bytes.size() - 4] = 0x01;  // any non-zero byte reads as true
  bytes[bytes.size() - 2] = 0x05;
  const TMPA t = deserialize(bytes);
  EXPECT_EQ(t.getHeaders(), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(t.cols(), 2);
  ASSERT_EQ(t.rows(), 1);
  EXPECT_EQ(t.value(0, 0), 1.5);
  EXPECT_EQ(t.value(1, 0), -2.0);
  EXPECT_TRUE(t.IsValid(0));
  EXPECT_FALSE(t.IsTagged(0));
  EXPECT_EQ(t.GetReason(0), 5);
  // The raw tag bytes survive a round trip.
  EXPECT_EQ(serialize(t), bytes);
}

// Version word 01 10 is read as 4097; it carries the same counts but four-byte floats, and
// value(0,1) is the second row of the single column.
TEST(TMPAStream, Version4097HoldsFourByteValues) {
  const Bytes bytes = ByteWriter()
                          .u8({0x01, 0x10})
                          .i32(3)
                          .text("v\r\n")
                          .i32(1)
                          .i32(2)
                          .f32(0.25f)
                          .f32(-3.0f)
                          .u8({0xFF, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00, 0x00})
                          .b;
  // Tag records here: FF 00 02 00 gives a valid, untagged row with reason 2; 00 FF 00 00 gives an
  // invalid, tagged row.
  ASSERT_EQ(bytes.size(), 2u + 4 + 3 + 4 + 4 + 8 + 8);
  const TMPA t = deserialize(bytes);
  EXPECT_EQ(t.value(0, 0), 0.25);
  EXPECT_EQ(t.value(0, 1), -3.0);
  EXPECT_TRUE(t.IsValid(0));
  EXPECT_EQ(t.GetReason(0), 2);
  EXPECT_FALSE(t.IsValid(1));
  EXPECT_TRUE(t.IsTagged(1));
}

TEST(TMPAStream, MissingTagPartGivesValidRows) {
  Bytes bytes = smallTableBytes();
  // cut is how many tag bytes are missing: 4 drops the record, 2 leaves half of it, and 0 restores
  // a full zero record, which reads as an invalid row.
  for (std::size_t cut : {4u, 2u, 0u}) {  // the tag part missing, or partly present
    Bytes b(bytes.begin(), bytes.end() - 4);
    b.insert(b.end(), 4 - cut, 0x00);
    const TMPA t = deserialize(b);
    ASSERT_EQ(t.rows(), 1) << cut;
    if (cut > 0) {
      EXPECT_TRUE(t.IsValid(0));
      EXPECT_FALSE(t.IsTagged(0));
      EXPECT_EQ(t.GetReason(0), 0);
    } else {
      EXPECT_FALSE(t.IsValid(0));
    }
  }
}

TEST(TMPAStream, NameBlockLineBreaksAndCodePage) {
  // An 8-byte block in which CR, LF or CR LF each end a name, and the last name needs no
  // terminator; byte B5 from a one-byte code page is read as UTF-8 C2 B5 and written back as B5.
  const Bytes bytes = ByteWriter().u8({0x02, 0x10}).i32(8).text("A\rB\nC\r\n\xB5").i32(4).i32(0).b;
  const TMPA t = deserialize(bytes);
  EXPECT_EQ(t.getHeaders(), (std::vector<std::string>{"A", "B", "C", "\xC2\xB5"}));
  TMPA u;
  u.Initialize({"\xC2\xB5"}, 0);
  EXPECT_EQ(serialize(u), ByteWriter().u8({0x02, 0x10}).i32(3).text("\xB5\r\n").i32(1).i32(0).b);
}

TEST(TMPAStream, VersionWordMissing) {
  const klio::testing::ScratchFolder scratch;
  TMPA t;
  // SaveAs gives the table a file name, and the file is then removed, so the error text can name
  // it without the file existing.
  t.SaveAs(scratch.file("v"));
  std::filesystem::remove(t.Filename());
  // One byte is too short for the two-byte version word.
  auto s = BinaryStream::view(std::string_view("\x02", 1));
  try {
    t.serializeFromStream(s);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read objectversion of MPA file: " + t.Filename());
  }
}

TEST(TMPAStream, DamagedStreamsFailCleanly) {
  // Every truncation before the tag part fails with an error.
  const Bytes good = smallTableBytes();
  // Stops before the tag part, because a short tag part is accepted, as the previous test shows.
  for (std::size_t len = 0; len < good.size() - 4; ++len) {
    const Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_THROW(deserialize(b), Error) << "length " << len;
  }

  struct Case {
    const char* name;
    std::size_t offset;  // where to patch a 4-byte count into the good bytes
    std::int32_t value;
  };
  // Offsets 2, 12 and 16 are the name block length, the column count and the row count in
  // smallTableBytes; each patched value is either larger than the data left or negative.
  const Case cases[] = {
      {"name length too large", 2, 1000}, {"name length huge", 2, 0x7FFFFFFF},
      {"name length negative", 2, -1},    {"columns too many", 12, 3},
      {"columns huge", 12, 0x7FFFFFFF},   {"columns negative", 12, -2},
      {"rows too many", 16, 2},           {"rows huge", 16, 0x7FFFFFFF},
      {"rows negative", 16, -1},          {"rows min", 16, std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) {
    Bytes b = good;
    const Bytes v = ByteWriter().i32(c.value).b;
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_THROW(deserialize(b), Error) << c.name;
  }

  // Without rows, every column needs a name; without columns the tags must be there.
  EXPECT_THROW(deserialize(ByteWriter().u8({0x02, 0x10}).i32(0).i32(0x7FFFFFFF).i32(0).b), Error);
  EXPECT_THROW(deserialize(ByteWriter().u8({0x02, 0x10}).i32(0).i32(0).i32(0x7FFFFFFF).b), Error);
  // A zero row count with the names present is valid.
  const TMPA noRows = deserialize(ByteWriter().u8({0x02, 0x10}).i32(6).text("a\r\nb\r\n").i32(2).i32(0).b);
  EXPECT_EQ(noRows.cols(), 2);
  EXPECT_EQ(noRows.rows(), 0);
}

// --- version 1

Bytes version1Bytes() {
  // Version 1 layout: 01 00 00 00, six counts, three skipped bytes, then records each made of a
  // length, one flag byte and CR LF separated text. The first name and each row's first field are
  // not kept, and flag 1 tags the row.
  const std::string names = "title\r\nA\r\nB\r\n";
  const std::string row0 = "0\r\n1.5\r\n-2\r\n";
  const std::string row1 = "1\r\n 3 \r\nxyz";
  return ByteWriter()
      .u8({0x01, 0x00, 0x00, 0x00})
      .i32(2)                  // L1
      .i32(1)                  // L2
      .i32(0)                  // L3
      .i32(3)                  // rows + 1
      .i32(3)                  // cols + 1
      .i32(0)                  // L4
      .u8({0xEE, 0xEE, 0xEE})  // skipped blocks
      .i32(static_cast<std::int32_t>(names.size()))
      .u8({0x00})
      .text(names)
      .i32(static_cast<std::int32_t>(row0.size()))
      .u8({0x00})
      .text(row0)
      .i32(static_cast<std::int32_t>(row1.size()))
      .u8({0x01})
      .text(row1)
      .b;
}

TEST(TMPAVersion1, ReadsAndConvertsInPlace) {
  const Bytes v1 = version1Bytes();
  // A stream that owns its bytes, so the reader can replace them with the converted table.
  BinaryStream s{Bytes(v1)};
  TMPA t;
  t.serializeFromStream(s);
  EXPECT_EQ(t.getHeaders(), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(t.rows(), 2);
  EXPECT_EQ(t.value(0, 0), 1.5);
  EXPECT_EQ(t.value(1, 0), -2.0);
  EXPECT_EQ(t.value(0, 1), 3.0);
  // ' 3 ' reads as 3 despite the spaces; xyz does not parse and comes back as the float nearest
  // 1e38, widened to double.
  EXPECT_EQ(t.value(1, 1), 9.999999680285692E37);
  EXPECT_TRUE(t.IsValid(0));
  EXPECT_FALSE(t.IsTagged(0));
  EXPECT_TRUE(t.IsTagged(1));
  EXPECT_EQ(t.GetReason(1), 0);
  // The stream now holds the table in the current form.
  EXPECT_EQ(bytesOf(s), serialize(t));
  EXPECT_EQ(s.bytes()[0], 0x02);

  TMPA other;
  BinaryStream cur{serialize(t)};
  // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the Error.
  EXPECT_THROW(
      {
        try {
          other.readVersion1MPAfile(cur);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "This is not a version 1 MPA file");
          throw;
        }
      },
      Error);
}

TEST(TMPAVersion1, LoadFromFileRewritesTheFile) {
  const klio::testing::ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  const std::string path = (dir / "old.mpa").string();
  // Writes a version 1 file; LoadFromFile converts it and writes the current form back to the same
  // path.
  BinaryStream(version1Bytes()).saveToFile(path);
  TMPA t;
  t.LoadFromFile(path);
  EXPECT_EQ(t.Filename(), path);
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(bytesOf(BinaryStream::fromFile(path)), serialize(t));
}

TEST(TMPAVersion1, DamagedHeadersFailCleanly) {
  const Bytes good = version1Bytes();
  // Every third length, from empty up to the full size, must throw, including cuts inside the text
  // records.
  for (std::size_t len = 0; len < good.size(); len += 3) {
    EXPECT_THROW(deserialize(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len))), Error) << len;
  }
  // Offsets 4 to 24 are the six header counts after the leading field; a negative or huge value in
  // any one of them must be rejected.
  for (std::size_t offset : {4u, 8u, 12u, 16u, 20u, 24u}) {
    for (std::int32_t v : {-5, 0x7FFFFFFF}) {
      Bytes b = good;
      const Bytes p = ByteWriter().i32(v).b;
      std::copy(p.begin(), p.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
      EXPECT_THROW(deserialize(b), Error) << offset << " " << v;
    }
  }
}

// --- editing

TEST(TMPAEdit, ColumnsAndRows) {
  TMPA t;
  t.Initialize({"a", "b"}, 3);
  // addCol returns the new column's index and fills it with -1 in every existing row.
  EXPECT_EQ(t.addCol("c"), 2);
  EXPECT_EQ(t.getColumn(2), (TMPA_Column{-1.0, -1.0, -1.0}));
  t.Tag(1, 2);
  // A new row is all zeros and its tag record is cleared, so it is neither valid nor tagged.
  t.addRow();
  EXPECT_EQ(t.rows(), 4);
  EXPECT_EQ(t.getRow(3), (TMPA_Row{0.0, 0.0, 0.0}));
  EXPECT_FALSE(t.IsValid(3));
  EXPECT_FALSE(t.IsTagged(3));

  // InsertCol returns -1 here, yet still inserts at 0 and fills the column with -1.
  EXPECT_EQ(t.InsertCol(0, "x"), -1);
  EXPECT_EQ(t.getHeaders(), (std::vector<std::string>{"x", "a", "b", "c"}));
  EXPECT_EQ(t.getColumn(0), (TMPA_Column{-1.0, -1.0, -1.0, -1.0}));

  TMPA d;
  d.Initialize({"DEPTH"}, 1);
  // Names are compared without regard to case, so Depth and depth clash with DEPTH, and the column
  // count stays 1.
  EXPECT_THROW(d.addCol("Depth"), Error);
  EXPECT_THROW(d.InsertCol(0, "depth"), Error);
  try {
    d.addCol("Depth");
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "A column with name Depth already exists");
  }
  EXPECT_EQ(d.cols(), 1);
  // Header lookup ignores case and matches a leading part, so dep finds DEPTH; no match gives -1.
  EXPECT_EQ(d.HeaderToColumnIndex("dep"), 0);
  EXPECT_EQ(d.HeaderToColumnIndex("x"), -1);

  // addCols skips names already present, returns the index of the first added column and fills new
  // columns with the given value; an empty list adds nothing and returns -1.
  EXPECT_EQ(d.addCols({"k", "DEPTH", "u"}, 7.0), 1);
  EXPECT_EQ(d.getHeaders(), (std::vector<std::string>{"DEPTH", "k", "u"}));
  EXPECT_EQ(d.getColumn(2), (TMPA_Column{7.0}));
  EXPECT_EQ(d.addCols({}, 1.0), -1);
  // Removes two columns starting at 0; setHeaderText then ignores an index past the last column.
  d.removeCol(0, 2);
  EXPECT_EQ(d.getHeaders(), (std::vector<std::string>{"u"}));
  d.setHeaderText(0, "v");
  d.setHeaderText(5, "ignored");
  EXPECT_EQ(d.getHeaders(), (std::vector<std::string>{"v"}));
}

TEST(TMPAEdit, RowOperationsKeepTagsInStep) {
  TMPA t;
  t.Initialize({"v"}, 5);
  for (int r = 0; r < 5; ++r) {
    t.setValue(0, r, r);
    t.SetTag(r, false, static_cast<std::uint16_t>(r));
  }
  // Removes rows 1 and 2: values 0..4 with reasons 0..4 leave values 0, 3, 4 and reason 3 at index
  // 1.
  t.removeRow(1, 2);  // tags move with their rows
  EXPECT_EQ(t.getColumn(0), (TMPA_Column{0, 3, 4}));
  EXPECT_EQ(t.GetReason(1), 3);
  EXPECT_EQ(t.getTags().size(), 3u);

  // InsertRow shifts values but not tag records, so index 1 keeps reason 3, and the record added
  // at the end is cleared.
  EXPECT_EQ(t.InsertRow(1), 0);  // tags stay in place, one cleared record at the end
  EXPECT_EQ(t.getColumn(0), (TMPA_Column{0, 0, 3, 4}));
  EXPECT_EQ(t.GetReason(1), 3);
  EXPECT_EQ(t.GetReason(3), 0);

  // With one column, only the first value, 9, lands in the new row; pasteRow with no values sets
  // row 0 to 0.
  t.appendRow({9, 8});
  EXPECT_EQ(t.value(0, 4), 9);
  t.pasteRow(0, {});
  EXPECT_EQ(t.value(0, 0), 0);
  t.DeleteRow(0);
  EXPECT_EQ(t.rows(), 4);

  TMPA m;
  m.Initialize({"w"}, 2);
  m.SetAllValid(true);
  // Merging a table with the same column count appends its rows but not their validity; a
  // different column count returns false and changes nothing.
  EXPECT_TRUE(t.MergeMPA(m));
  EXPECT_EQ(t.rows(), 6);
  EXPECT_FALSE(t.IsValid(5));
  TMPA two;
  two.Initialize({"a", "b"}, 1);
  EXPECT_FALSE(t.MergeMPA(two));
  EXPECT_EQ(t.rows(), 6);
}

TEST(TMPAEdit, CellAccessOutsideTheTable) {
  TMPA t = smallTable();
  try {
    t.value(2, 0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Index out of range error in TMPA.value");
  }
  try {
    t.setValue(0, 1, 1.0);
    FAIL();
  } catch (const Error& e) {
    // The message gives the table's column and row counts, then the requested cell.
    EXPECT_STREQ(e.what(), "Index out of range error in TMPA.setValue, \rcol, row = (2 1) and cl = 0, rw = 1 ");
  }
  EXPECT_THROW(t.getRow(-1), Error);
  EXPECT_THROW(t.IsValid(1), Error);
}

TEST(TMPAEdit, TagsAndReasons) {
  TMPA t;
  t.Initialize({"v"}, 2);
  t.Tag(0, 4);
  EXPECT_TRUE(t.IsTagged(0));
  // SetReason adds bits to the reason, 4 | 1 = 5; ClearReason removes them again, leaving 1.
  t.SetReason(0, 1);
  EXPECT_EQ(t.GetReason(0), 5);
  t.ClearReason(0, 4);
  EXPECT_EQ(t.GetReason(0), 1);
  // Inverting a tagged row untags it and keeps the reason; inverting again tags it with reason 8,
  // replacing the old bits.
  t.InvertTag(0, 8);
  EXPECT_FALSE(t.IsTagged(0));
  EXPECT_EQ(t.GetReason(0), 1);
  t.InvertTag(0, 8);
  EXPECT_EQ(t.GetReason(0), 8);
  t.ClearAllTags();
  EXPECT_FALSE(t.IsTagged(0));
  t.SetAllReasons(2);
  EXPECT_EQ(t.GetReason(1), 2);
  // Index n maps to bit 1 << n, with 17 wrapping to index 1 and so to 2; 0x8000 maps back to 15.
  EXPECT_EQ(TMPA::IndexToInvalidConstant(3), 8);
  EXPECT_EQ(TMPA::IndexToInvalidConstant(17), 2);
  EXPECT_EQ(TMPA::InvalidConstantToIndex(8), 3);
  EXPECT_EQ(TMPA::InvalidConstantToIndex(0x8000), 15);
}

// --- lookups and statistics

TMPA columnTable(const TMPA_Column& values) {
  TMPA t;
  t.Initialize({"v"}, static_cast<int>(values.size()));
  for (std::size_t r = 0; r < values.size(); ++r) t.setValue(0, static_cast<int>(r), values[r]);
  return t;
}

TEST(TMPALookup, LookupValueWalks) {
  const TMPA t = columnTable({1, 2, 3, 4});
  struct Case {
    double v;
    bool lessOrEqual, up;
    int expected;
  };
  // Each case fixes the row expected for a value, comparison direction and walk direction over
  // rows holding 1 to 4, including results outside 0..3.
  const Case cases[] = {
      {2.5, true, true, 1},  {0.5, true, true, 0}, {9, true, true, 3},     {2.5, false, true, 0},
      {2.5, true, false, 4}, {9, true, false, 1},  {2.5, false, false, 2}, {0, false, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.lookupValue(0, c.v, c.lessOrEqual, c.up), c.expected) << c.v << " " << c.lessOrEqual << " " << c.up;
  }
  // Only exact matches count: 3.0 is at row 2, 2.5 is absent, and 4.0 lies beyond the searched
  // rows 0..2.
  EXPECT_EQ(t.findRowSorted(3.0f, 0, 0, 3), 2);
  EXPECT_EQ(t.findRowSorted(2.5f, 0, 0, 3), -1);
  EXPECT_EQ(t.findRowSorted(4.0f, 0, 0, 2), -1);
}

TEST(TMPALookup, Statistics) {
  const TMPA t = columnTable({1, 2, 3, 10});
  // End -1 covers rows 0..2 here, averaging 1, 2, 3 to 2; end 4 takes all four rows, 16 / 4 = 4; a
  // start past the end throws.
  EXPECT_EQ(t.getAve(0, 0, -1), 2.0);
  EXPECT_EQ(t.getAve(0, 0, 4), 4.0);
  EXPECT_THROW(t.getAve(0, 2, 0), Error);
  EXPECT_EQ(t.getMin(0, 1, 3), 2.0);
  // An empty range gives 1e38 as the minimum; the maximum starts at 0, so all-negative values give
  // 0.
  EXPECT_EQ(t.getMin(0, 1, 0), 1e38);
  EXPECT_EQ(t.getMax(0, 0, -1), 3.0);
  EXPECT_EQ(columnTable({-5, -3}).getMax(0, 0, 2), 0.0);
  // A reversed range gives -1; the values 1, 2, 3 have a sample deviation of 1.
  EXPECT_EQ(t.getSdv(0, 2, 1), -1.0);
  EXPECT_DOUBLE_EQ(t.getSdv(0, 0, 3), 1.0);

  TMPA two;
  two.Initialize({"t", "v"}, 3);
  for (int r = 0; r < 3; ++r) {
    two.setValue(0, r, 100 + r);
    two.setValue(1, r, 2 * r);
  }
  // Column 1 averages rows 1 and 2 (2 and 4 give 3), while column 0 comes out as 101, not 101.5; a
  // one-row range returns that row.
  EXPECT_EQ(two.getRowsAsAverage(1, 2), (TMPA_Row{101, 3}));
  EXPECT_EQ(two.getRowsAsAverage(1, 1), (TMPA_Row{101, 2}));
}

// --- text forms

TEST(TMPAText, CommaTextAndGeneralNumbers) {
  // Fields with a space, comma or quote are quoted, with inner quotes doubled; an empty field is
  // left bare unless it is the only one.
  EXPECT_EQ(TMPA::commaText({"a", "b c", "d,e", "f\"g", ""}), "a,\"b c\",\"d,e\",\"f\"\"g\",");
  EXPECT_EQ(TMPA::commaText({""}), "\"\"");
  EXPECT_EQ(TMPA::commaText({}), "");

  TMPA t;
  t.Initialize({"a", "b"}, 2);
  t.setValue(0, 0, 1.5);
  t.setValue(1, 0, 1e38);
  t.setValue(0, 1, 0.1 + 0.2);
  t.setValue(1, 1, 1.5e-7);
  // true puts the row index in front; 1e38 prints as 1E38, 0.1 + 0.2 as 0.3 and 1.5e-7 as 1.5E-7.
  EXPECT_EQ(t.getRowAsCommaText(0, true), "0,1.5,1E38");
  EXPECT_EQ(t.getRowAsCommaText(1, false), "0.3,1.5E-7");
  // With true, the header comes before the column values.
  EXPECT_EQ(t.getColumnAsCommaText(1, true), "b,1E38,1.5E-7");
  std::vector<std::string> lines{"old"};
  // Both paste methods replace the whole list: with the header then the values, or with the row
  // index then the values.
  t.pasteColumnIntoStrings(lines, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "1.5", "0.3"}));
  t.pasteRowIntoStrings(lines, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "0.3", "1.5E-7"}));
}

TEST(TMPAText, CsvExport) {
  const klio::testing::ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  const std::string path = (dir / "t.csv").string();
  TMPA t;
  t.Initialize({"a", "b \xC2\xB5"}, 3);
  for (int r = 0; r < 3; ++r) {
    t.setValue(0, r, r);
    t.setValue(1, r, r + 0.5);
  }
  t.SetReason(1, 4);
  // Reason 4 on row 1 keeps that row out of the export; each line starts with the row index and
  // ends in CR LF, and the header is written in the one-byte code page, quoted because of its
  // space.
  t.ExportToCSV(path, 4);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "a,\"b \xB5\"\r\n0,0,0.5\r\n2,2,2.5\r\n");

  // Appending with no excluded reason adds all three rows and no header line.
  t.AppendToCSV(path, 0);
  std::ifstream in2(path, std::ios::binary);
  const std::string text2((std::istreambuf_iterator<char>(in2)), {});
  EXPECT_EQ(text2.size(), text.size() + std::string("0,0,0.5\r\n1,1,1.5\r\n2,2,2.5\r\n").size());

  const std::string missing = (dir / "missing.csv").string();
  try {
    t.AppendToCSV(missing, 0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "File " + missing + " does not exist");
  }
  // A failed export leaves the older file as it was and nothing beside it.
  std::filesystem::create_directories(dir / "folder" / "inside");
  // A folder in place of the file and a missing parent folder both throw; afterwards only t.csv
  // and folder remain in the scratch folder.
  EXPECT_THROW(t.ExportToCSV((dir / "folder").string(), 0), Error);
  EXPECT_THROW(t.ExportToCSV((dir / "no" / "t.csv").string(), 0), Error);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

TEST(TMPAFile, SaveAsAndLoad) {
  const klio::testing::ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  const std::string path = (dir / "t.mpa").string();
  TMPA t = smallTable();
  t.SaveAs(path);
  EXPECT_EQ(bytesOf(BinaryStream::fromFile(path)), smallTableBytes());
  TMPA back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.getRow(0), t.getRow(0));
}

}  // namespace
}  // namespace klio

namespace klio {
namespace {

// A derived table that keeps something in step with its rows, as the binary
// project container does with its spectra.
class CountingTable : public TMPA {
 public:
  // Kept in step with the row count by each overridden row method.
  int extra = 0;
  void addRow() override {
    TMPA::addRow();
    ++extra;
  }
  void addRows(int count) override {
    TMPA::addRows(count);
    extra += count;
  }
  void removeRow(int index, int count) override {
    TMPA::removeRow(index, count);
    extra -= count;
  }
};

// extra ends equal to the row count only if addRows does not also call the derived addRow and
// DeleteRow calls the derived removeRow exactly once.
TEST(TMPAEdit, DerivedRowOperationsAreCalledOnce) {
  CountingTable t;
  t.Initialize({"v"}, 0);
  t.addRow();
  t.addRows(3);
  EXPECT_EQ(t.rows(), 4);
  EXPECT_EQ(t.extra, 4);
  t.DeleteRow(0);  // goes through the derived removeRow
  EXPECT_EQ(t.rows(), 3);
  EXPECT_EQ(t.extra, 3);
}

}  // namespace
}  // namespace klio
