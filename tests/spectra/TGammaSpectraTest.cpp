/*
 * Tests the collection of gamma spectra. Its stream form is a 12-byte header followed by each
 * spectrum's own stream form, in row order. Reading covers a longer older header as well as
 * truncated and damaged input. Summing takes consecutive spectra until both a count threshold and
 * a live-time threshold are met. Copying, creating, removing and appending spectra are also
 * covered. The `collection` helper builds 4-channel spectra whose gain and timestamp follow the
 * row, so expected values can be worked out from the row index.
 */
#include "spectra/TGammaSpectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"

namespace klio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the stream's bytes into a vector so gtest can compare and print whole byte sequences.
Bytes bytesOf(const BinaryStream& s) { return {s.bytes().begin(), s.bytes().end()}; }

// count spectra of 4 channels, each with 250 counts per channel (1000 in all),
// live time 10 and timestamp = row.
TGammaSpectra collection(int count) {
  TGammaSpectra g;
  g.InitSpectra(4, count);
  for (int i = 0; i < count; ++i) {
    // Row i gets timestamp i, live time 10, four channels of 250, gain 1+i, and a stabilization
    // flag that is true only on even rows; row 2 therefore has gain 3.
    g.Spectrum(i).setData(i, 10.0f, std::vector<float>(4, 250.0f), 1.0f + static_cast<float>(i), i % 2 == 0);
  }
  return g;
}

TEST(TGammaSpectra, EmptyCollectionIs12Bytes) {
  TGammaSpectra g;
  g.InitSpectra(512, 0);
  BinaryStream s;
  g.serializeToStream(s);
  EXPECT_EQ(bytesOf(s), (Bytes{0xEA, 0x04, 0, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0}));
}

TEST(TGammaSpectra, StreamRoundTripAndLayout) {
  TGammaSpectra g = collection(3);
  BinaryStream s;
  g.serializeToStream(s);
  // A 4-channel spectrum takes 25 fixed bytes plus 4 per channel, or 41 bytes, so three rows after
  // the 12-byte header give 12 + 3·41 = 135 bytes.
  ASSERT_EQ(s.size(), 12u + 3u * (25u + 16u));
  // The spectra follow the header one after another, row 0 first.
  BinaryStream first;
  g.Spectrum(0).serializeToStream(first);
  EXPECT_TRUE(std::equal(first.bytes().begin(), first.bytes().end(), s.bytes().begin() + 12));

  s.seek(0);
  TGammaSpectra back;
  // Sizing the target to 8 channels and 5 rows first shows that reading replaces both the channel
  // count and the row count.
  back.InitSpectra(8, 5);  // extra entries are destroyed
  back.serializeFromStream(s);
  EXPECT_EQ(back.MCAchannels(), 4);
  ASSERT_EQ(back.count(), 3);
  EXPECT_EQ(back.Spectrum(2).A1(), 3.0f);
  EXPECT_EQ(back.Spectrum(2).getLength(), 4);
}

TEST(TGammaSpectra, OldHeaderIsSkipped) {
  TGammaSpectra g = collection(1);
  BinaryStream cur;
  g.serializeToStream(cur);
  BinaryStream old;
  // Builds the older header: a different version, a count of 3 with three bytes after it, and one
  // more integer, followed by the current stream without its first four bytes.
  old.writeInteger(1257);
  old.writeInteger(3);
  old.writeBytes("xyz", 3);
  old.writeInteger(99);
  old.writeBytes(cur.data() + 4, cur.size() - 4);
  old.seek(0);
  TGammaSpectra back;
  back.serializeFromStream(old);
  EXPECT_EQ(back.count(), 1);
  EXPECT_EQ(back.MCAchannels(), 4);
  // Reaching the end shows that the reader skips exactly the extra header bytes and then reads the
  // single spectrum.
  EXPECT_TRUE(old.atEnd());
}

TEST(TGammaSpectra, ReadingFailures) {
  TGammaSpectra g = collection(5);
  BinaryStream full;
  g.serializeToStream(full);
  // Byte size of one 4-channel spectrum in the stream.
  const std::size_t each = 25 + 16;

  auto message = [](BinaryStream& s) {
    try {
      TGammaSpectra t;
      t.serializeFromStream(s);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };

  // Ends after the header and two of five spectra.
  BinaryStream two(Bytes(full.data(), full.data() + 12 + 2 * each));
  // The message gives the header's row count minus the spectra read: 5 − 2 = 3.
  EXPECT_EQ(message(two), "Amount of spectra in this LVB differs from the rowcount: 3");
  // Ends inside the third spectrum.
  BinaryStream partial(Bytes(full.data(), full.data() + 12 + 2 * each + 30));
  // A partly read third spectrum does not count as read, so the difference stays 3.
  EXPECT_EQ(message(partial), "Amount of spectra in this LVB differs from the rowcount: 3");
  // A spectrum newer than the code, with data after it.
  Bytes newer(full.data(), full.data() + full.size());
  // Offset 12 + 41 is the low byte of the second spectrum's version. The failure comes out as the
  // collection's own generic message, not the spectrum's.
  newer[12 + each] = 0x2E;  // 1326
  BinaryStream ns(newer);
  EXPECT_EQ(message(ns), "Unknown error reading spectra4");
  // A huge spectrum count allocates nothing ahead and fails in the same way.
  Bytes huge(full.data(), full.data() + full.size());
  // Bytes 8 to 11 hold the little-endian row count, here set to 0x7FFFFFFF. Five spectra are read
  // before the data ends, so the difference is 0x7FFFFFFF − 5.
  huge[8] = huge[9] = huge[10] = 0xFF;
  huge[11] = 0x7F;
  BinaryStream hs(huge);
  EXPECT_EQ(message(hs), "Amount of spectra in this LVB differs from the rowcount: " + std::to_string(0x7FFFFFFF - 5));
  // Negative count, missing version.
  Bytes neg(full.data(), full.data() + 12);
  // A count of −1 with nothing after the header; the test only checks that some Error is thrown.
  neg[8] = neg[9] = neg[10] = neg[11] = 0xFF;
  BinaryStream negs(neg);
  EXPECT_NE(message(negs), "no error");
  BinaryStream tiny(Bytes{0xEA, 0x04});
  EXPECT_EQ(message(tiny), "cannot read objectversion in Unit_GammaSpectra");
}

TEST(TGammaSpectra, SummingToThresholds) {
  const TGammaSpectra g = collection(20);
  int index = 3;
  // Starts at row 3 with a threshold of 10000 counts over channels 0..3 and 60 of live time. Each
  // row adds 1000 counts and 10 of live time, so the count threshold needs ten rows. The index
  // ends just past the last row summed. Timestamp, gain and flag come from row 3, which is odd, so
  // the flag is false.
  auto s = g.getSpectrumSummedTC(index, 10000.0f, 0, 3, 60.0f);
  EXPECT_EQ(index, 13);  // 10 spectra give 10000 counts
  EXPECT_EQ(s->getTC(0, 3), 10000.0f);
  EXPECT_EQ(s->livetime(), 100.0f);
  EXPECT_EQ(s->timeStamp(), 3.0);
  EXPECT_EQ(s->A1(), 4.0f);
  EXPECT_FALSE(s->stabValid());

  index = 0;
  s = g.getSpectrumSummedTC(index, 100.0f, 0, 3, 60.0f);
  // 100 counts are reached after one row, but 60 of live time only after six, so both thresholds
  // must be met before summing stops.
  EXPECT_EQ(index, 6);  // the live time decides

  index = 19;
  // Only row 19 remains, so summing stops at the end of the collection with 1000 counts.
  s = g.getSpectrumSummedTC(index, 10000.0f, 0, 3, 60.0f);
  EXPECT_EQ(index, 20);
  EXPECT_EQ(s->getTC(0, 3), 1000.0f);

  index = 0;
  // Every comparison with NaN is false, so the threshold is never met and summing runs to the last
  // row.
  s = g.getSpectrumSummedTC(index, std::nanf(""), 0, 3, 0.0f);  // NaN is never reached
  EXPECT_EQ(index, 20);

  // The collection is unchanged.
  EXPECT_EQ(g.Spectrum(0).livetime(), 10.0f);
  EXPECT_EQ(g.count(), 20);
}

TEST(TGammaSpectra, CopyCreateAndRemove) {
  TGammaSpectra g = collection(10);
  // A length of 1 copies row 4 alone. A length of 3 sums rows 4..6, giving 30 of live time and row
  // 4's timestamp.
  auto one = g.copySpectrum(4, 1);
  EXPECT_EQ(one->MCASpectrum(), g.Spectrum(4).MCASpectrum());
  EXPECT_EQ(one->A1(), 5.0f);
  auto three = g.copySpectrum(4, 3);
  EXPECT_EQ(three->livetime(), 30.0f);
  EXPECT_EQ(three->timeStamp(), 4.0);
  EXPECT_EQ(g.Spectrum(4).livetime(), 10.0f);

  // Without a source, the new spectrum is sized to the collection's 4 channels.
  auto blank = g.createNewGammaSpectrumObject();
  EXPECT_EQ(blank->getLength(), 4);
  TGammaSpectrum longer(6);
  longer.setData(7.0, 2.0f, std::vector<float>{1, 2, 3, 4, 5, 6}, 0.5f, true);
  // Only the first 4 of the 6 source channels are taken, along with the source's timestamp and
  // flag.
  auto copy = g.createNewGammaSpectrumObject(&longer);
  EXPECT_EQ(copy->MCASpectrum(), (TMCASpectrum{1, 2, 3, 4}));
  EXPECT_EQ(copy->timeStamp(), 7.0);
  EXPECT_TRUE(copy->stabValid());

  // Removes three rows starting at row 2, so the row with timestamp 5 moves to index 2 and 10 − 3
  // = 7 remain.
  g.removeSpectra(2, 3);
  EXPECT_EQ(g.count(), 7);
  EXPECT_EQ(g.Spectrum(2).timeStamp(), 5.0);

  // InitSpectra keeps existing spectra with their own channel counts.
  g.InitSpectra(8, 9);
  EXPECT_EQ(g.Spectrum(0).getLength(), 4);
  EXPECT_EQ(g.Spectrum(8).getLength(), 8);
  // Appended rows take the channel count set by the last InitSpectra call, 8.
  g.AddSpectra(2);
  EXPECT_EQ(g.count(), 11);
  EXPECT_EQ(g.Spectrum(10).getLength(), 8);
}

}  // namespace
}  // namespace klio
