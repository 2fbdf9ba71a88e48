/*
 * Tests a single gamma spectrum: sizing, clearing, total counts over a clamped channel range,
 * adding, and normalizing by live time. It also covers the binary stream form with its version and
 * length checks, and the text and CSV forms. Finally it tests `rebinSpectrum`, which maps channel
 * contents onto another channel count while keeping the total.
 */
#include "spectra/TGammaSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/Rebin.h"

namespace klio {
namespace {

std::vector<std::uint8_t> bytesOf(const BinaryStream& s) { return {s.bytes().begin(), s.bytes().end()}; }

// Appends the value's in-memory bytes, which serve as the expected little-endian encoding of the
// stream.
void putLE(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

TEST(TGammaSpectrum, CreateSizedAndClear) {
  TGammaSpectrum s(512);
  EXPECT_EQ(s.getLength(), 512);
  EXPECT_EQ(s.A1(), 0.0f);
  EXPECT_FALSE(s.stabValid());
  EXPECT_EQ(s.getTC(0, 511), 0.0f);
  EXPECT_EQ(TGammaSpectrum().getLength(), 0);

  s.setData(44000.5, 10.0f, std::vector<float>(512, 1.0f), 1.25f, true);
  s.clear();
  EXPECT_EQ(s.timeStamp(), 0.0);
  EXPECT_EQ(s.livetime(), 0.0f);
  EXPECT_FALSE(s.stabValid());
  // `clear` zeroes the timestamp, live time, flag and channels but leaves the gain as it was.
  EXPECT_EQ(s.A1(), 1.25f);  // the gain survives clear
  EXPECT_EQ(s.getTC(0, 511), 0.0f);
}

TEST(TGammaSpectrum, TotalCountsClampTheRange) {
  TGammaSpectrum s(512);
  std::vector<float> v(512);
  std::iota(v.begin(), v.end(), 1.0f);
  s.setSpectrum(v);
  // Channel i holds i+1. A negative start clamps to 0, so channels 0..10 sum to 1+…+11 = 66. An
  // end past the last channel clamps to 511, giving 512·513/2. A start after the end gives 0.
  EXPECT_EQ(s.getTC(-5, 10), s.getTC(0, 10));
  EXPECT_EQ(s.getTC(0, 10), 66.0f);
  EXPECT_EQ(s.getTC(0, 100000), 512.0f * 513.0f / 2.0f);
  EXPECT_EQ(s.getTC(10, 9), 0.0f);

  TGammaSpectrum neg(4);
  neg.setSpectrum(std::vector<float>{1.0f, -5.0f, 2.0f, 0.0f});
  // The sum 1 − 5 + 2 + 0 = −2 comes back as 0, while channels 2..3 give 2, so a negative total is
  // reported as zero.
  EXPECT_EQ(neg.getTC(0, 3), 0.0f);
  EXPECT_EQ(neg.getTC(2, 3), 2.0f);
  EXPECT_EQ(TGammaSpectrum().getTC(0, 10), 0.0f);
}

TEST(TGammaSpectrum, AddKeepsTheFirstSpectrumsIdentity) {
  TGammaSpectrum a(3), b(3);
  a.setData(100.0, 5.0f, std::vector<float>{1, 2, 3}, 1.5f, true);
  b.setData(200.0, 7.0f, std::vector<float>{10, 20, 30}, 2.5f, false);
  // `add` sums the live times and channel contents but keeps the first spectrum's timestamp, gain
  // and flag.
  a.add(b);
  EXPECT_EQ(a.timeStamp(), 100.0);
  EXPECT_EQ(a.A1(), 1.5f);
  EXPECT_TRUE(a.stabValid());
  EXPECT_EQ(a.livetime(), 12.0f);
  EXPECT_EQ(a.MCASpectrum(), (TMCASpectrum{11, 22, 33}));

  // Unlike `add`, `addData` replaces the timestamp with the one passed in.
  a.addData(300.0, 1.0f, std::vector<float>{1, 1, 1});
  EXPECT_EQ(a.timeStamp(), 300.0);
  EXPECT_EQ(a.livetime(), 13.0f);
  EXPECT_EQ(a.MCASpectrum(), (TMCASpectrum{12, 23, 34}));
}

TEST(TGammaSpectrum, NormalizeDividesByLiveTime) {
  TGammaSpectrum s(2);
  s.setData(0, 2.0f, std::vector<float>{4, 7}, 0, false);
  // Each channel is divided by the live time 2, giving 4/2 = 2 and 7/2 = 3.5, and the live time
  // becomes 1.
  s.normalize();
  EXPECT_EQ(s.MCASpectrum(), (TMCASpectrum{2.0f, 3.5f}));
  EXPECT_EQ(s.livetime(), 1.0f);
  EXPECT_EQ(s.getLastChannelContent(), 3.5f);
}

TEST(TGammaSpectrum, StreamFormBytes) {
  TGammaSpectrum s(2);
  s.setData(43831.5, 10.0f, std::vector<float>{1.0f, -2.0f}, 1.25f, true);
  BinaryStream out;
  s.serializeToStream(out);

  // Layout: 4-byte version, 8-byte timestamp, 4-byte live time, 4-byte gain, a 1-byte flag and a
  // 4-byte channel count, 25 bytes in all, then 4 bytes per channel.
  std::vector<std::uint8_t> expected = {0x2D, 0x05, 0x00, 0x00};  // 1325
  const double ts = 43831.5;
  const float lt = 10.0f, a1 = 1.25f, c0 = 1.0f, c1 = -2.0f;
  putLE(expected, &ts, 8);
  putLE(expected, &lt, 4);
  putLE(expected, &a1, 4);
  expected.push_back(0x01);
  expected.insert(expected.end(), {0x02, 0x00, 0x00, 0x00});
  putLE(expected, &c0, 4);
  putLE(expected, &c1, 4);
  ASSERT_EQ(expected.size(), 25u + 4u * 2u);
  EXPECT_EQ(bytesOf(out), expected);

  out.seek(0);
  TGammaSpectrum back;
  back.serializeFromStream(out);
  EXPECT_EQ(back.timeStamp(), 43831.5);
  EXPECT_EQ(back.livetime(), 10.0f);
  EXPECT_EQ(back.A1(), 1.25f);
  EXPECT_TRUE(back.stabValid());
  EXPECT_EQ(back.MCASpectrum(), s.MCASpectrum());
  // Reading consumes exactly the bytes written and nothing more.
  EXPECT_TRUE(out.atEnd());
}

TEST(TGammaSpectrum, EmptySpectrumIs25Bytes) {
  TGammaSpectrum s;
  BinaryStream out;
  s.serializeToStream(out);
  // An empty spectrum is just the 25 fixed bytes; reading it back shrinks a 7-channel spectrum to
  // none.
  EXPECT_EQ(out.size(), 25u);
  out.seek(0);
  TGammaSpectrum back(7);
  back.serializeFromStream(out);
  EXPECT_EQ(back.getLength(), 0);
}

TEST(TGammaSpectrum, VersionRules) {
  auto streamWithVersion = [](std::int32_t version) {
    BinaryStream s;
    // Writes a 1-channel spectrum, then overwrites its first four bytes with the version under
    // test.
    TGammaSpectrum(1).serializeToStream(s);
    s.seek(0);
    s.writeInteger(version);
    s.seek(0);
    return s;
  };
  for (std::int32_t v : {1, 1325}) {
    auto s = streamWithVersion(v);
    TGammaSpectrum g;
    g.serializeFromStream(s);
    EXPECT_EQ(g.getLength(), 1) << v;
  }
  // Version 1326 is refused before anything is changed: the target keeps its 3 channels and gain
  // 4.
  auto s = streamWithVersion(1326);
  TGammaSpectrum g(3);
  g.setA1(4.0f);
  try {
    g.serializeFromStream(s);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Error in TGammaspectrum.SerializeFromStream - OCF file object newer than code");
  }
  EXPECT_EQ(g.getLength(), 3);
  EXPECT_EQ(g.A1(), 4.0f);

  BinaryStream shortStream(std::vector<std::uint8_t>{0x2D, 0x05});
  try {
    g.serializeFromStream(shortStream);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot read objectversion in Unit_GammaSpectrum");
  }
}

TEST(TGammaSpectrum, DamagedChannelCountFailsCleanly) {
  for (std::int32_t n : {-1, 3, 0x7FFFFFFF}) {
    BinaryStream s;
    TGammaSpectrum(2).serializeToStream(s);
    // Offset 21 is the channel count (4+8+4+4+1). The values tried are negative, larger than the 2
    // channels stored, and huge; each must throw Error.
    s.seek(21);
    s.writeInteger(n);
    s.seek(0);
    TGammaSpectrum g;
    EXPECT_THROW(g.serializeFromStream(s), Error) << n;
  }
}

TEST(TGammaSpectrum, TextForms) {
  TGammaSpectrum s(2);
  // The live time shows two decimals (12.35), the gain three, and a true flag shows as −1.
  // Histogram channels show no decimals, so 1.5 prints as 2, while the CSV form keeps two
  // decimals.
  s.setData(43831.0, 12.345f, std::vector<float>{1.5f, 20.0f}, 1.0f, true);
  const auto lines = s.getDataAsStrings();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].rfind("Timestamp: \t", 0), 0u);
  // Skips the 12-character label and checks that no time part follows the date, since 43831.0 has
  // no fraction.
  EXPECT_EQ(lines[0].find(':', 12), std::string::npos);  // midnight: no time
  EXPECT_EQ(lines[1], "Livetime: \t12.35");
  EXPECT_EQ(lines[2], "Stabilization: \t1.000");
  EXPECT_EQ(lines[3], "StabValid: \t-1");
  EXPECT_EQ(lines[4], "Histogram channels:");
  EXPECT_EQ(lines[5], "0\t2");
  EXPECT_EQ(lines[6], "1\t20");
  EXPECT_EQ(s.getSpectrumAsCSV(), "1.50,20.00");
  EXPECT_EQ(TGammaSpectrum().getSpectrumAsCSV(), "");
}

TEST(TGammaSpectrum, TimestampBeyondTheCalendarIsShownAsItsNumber) {
  TGammaSpectrum s(1);
  s.setTimeStamp(2.7e154);  // as read from a damaged LVB file
  // A value beyond the calendar is printed as a number in exponent form; a fraction of .5 prints
  // as 12:00:00.
  EXPECT_EQ(s.getDataAsStrings()[0], "Timestamp: \t2.7E154");
  s.setTimeStamp(43831.5);
  EXPECT_EQ(s.getDataAsStrings()[0], "Timestamp: \t2020-01-01 12:00:00");
}

// --- rebinning

TEST(RebinSpectrum, PairsHalvesAndSums) {
  std::vector<float> src1024(1024);
  for (std::size_t i = 0; i < src1024.size(); ++i) src1024[i] = static_cast<float>(i % 17);
  // Halving the channel count sums each pair of neighbouring source channels.
  const auto r512 = rebinSpectrum(src1024, 512);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(r512[i], src1024[2 * i] + src1024[2 * i + 1]) << i;

  std::vector<float> src256(256);
  for (std::size_t i = 0; i < src256.size(); ++i) src256[i] = static_cast<float>(2 * i + 1);
  // Doubling the channel count splits each source channel equally over two target channels.
  const auto h512 = rebinSpectrum(src256, 512);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(h512[i], src256[i / 2] / 2.0f) << i;

  std::vector<float> same(512);
  std::iota(same.begin(), same.end(), 0.5f);
  EXPECT_EQ(rebinSpectrum(same, 512), same);
}

TEST(RebinSpectrum, KeepsTheTotalForUnevenLengths) {
  std::vector<float> src(1000);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>((i * 37) % 101);
  const double total = std::accumulate(src.begin(), src.end(), 0.0);
  // Uneven ratios, including 3 and 1999 channels, keep the total within a relative 1e-5 and give
  // only finite values.
  for (std::size_t m : {512u, 256u, 3u, 1999u}) {
    const auto t = rebinSpectrum(src, m);
    const double sum = std::accumulate(t.begin(), t.end(), 0.0);
    EXPECT_NEAR(sum, total, total * 1e-5) << m;
    for (float v : t) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(RebinSpectrum, EmptySourceGivesZeros) {
  std::vector<float> target(8, 5.0f);
  // An empty source zeroes every target channel, and a target length of 0 gives an empty result.
  rebinSpectrum(std::span<const float>(), std::span<float>(target));
  EXPECT_EQ(target, std::vector<float>(8, 0.0f));
  EXPECT_TRUE(rebinSpectrum(std::vector<float>{1, 2}, 0).empty());
}

}  // namespace
}  // namespace klio
