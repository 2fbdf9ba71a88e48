#include "platform/Cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace klio {
namespace {

// Worked by hand from the definition, key K1 = 0x4A3F, plain text "[{":
//   byte 1: p = 0x5B, k >> 8 = 0x4A, c = 0x5B ^ 0x4A = 0x11 -> "11"
//           k = ((0x11 + 0x4A3F) * 52845 + 22719) mod 65536
//             = (19024 * 52845 + 22719) mod 65536 = 1005345999 mod 65536 = 23759 = 0x5CCF
//   byte 2: p = 0x7B, k >> 8 = 0x5C, c = 0x7B ^ 0x5C = 0x27 -> "27"
TEST(Cipher, KnownVectorWorkedByHand) {
  EXPECT_EQ(encipher("[{", kCipherKey1), "1127");
  EXPECT_EQ(decipher("1127", kCipherKey1), std::optional<std::string>("[{"));
}

// Key K2 = 0x1C5D, plain "A": c = 0x41 ^ 0x1C = 0x5D.
TEST(Cipher, SecondKey) {
  EXPECT_EQ(encipher("A", kCipherKey2), "5D");
  EXPECT_EQ(encipher("", kCipherKey2), "");
}

TEST(Cipher, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const auto key : kCipherKeys) {
    const std::string text = encipher(all, key);
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(decipher(text, key), all);
  }
  // Lower-case digits are read as well.
  EXPECT_EQ(decipher("5d", kCipherKey2), std::optional<std::string>("A"));
}

TEST(Cipher, DecipherRejectsMalformedText) {
  EXPECT_FALSE(decipher("111", kCipherKey1).has_value());   // odd length
  EXPECT_FALSE(decipher("11G5", kCipherKey1).has_value());  // not a hexadecimal digit
  EXPECT_FALSE(decipher("[{}]", kCipherKey1).has_value());
  EXPECT_FALSE(decipher("11 5", kCipherKey1).has_value());
  EXPECT_TRUE(decipher("", kCipherKey1).has_value());
}

}  // namespace
}  // namespace klio
