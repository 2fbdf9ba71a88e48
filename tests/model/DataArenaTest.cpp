#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/DataArena.h"

using namespace klio;

// Spectrum-sized pieces across several growing blocks (the large ones mapped
// from the system), an oversized request, and a reset that reuses the first
// block: every piece is aligned, writable and kept apart from the others.
TEST(DataArena, PiecesStayApartAcrossBlocksAndResets) {
  DataArena arena;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<unsigned char*, std::size_t>> pieces;
    for (int i = 0; i < 3000; ++i) {  // about 12 MB
      const std::size_t size = 4096 + static_cast<std::size_t>(i % 7) * 8;
      auto* p = static_cast<unsigned char*>(arena.allocate(size, 16));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
      std::memset(p, i & 0xFF, size);
      pieces.emplace_back(p, size);
    }
    auto* big = static_cast<unsigned char*>(arena.allocate(std::size_t{3} << 20, 8));  // beyond a 2 MB block
    std::memset(big, 0xAB, std::size_t{3} << 20);
    pieces.emplace_back(big, std::size_t{3} << 20);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      const auto [p, size] = pieces[i];
      ASSERT_EQ(p[0], i & 0xFF);
      ASSERT_EQ(p[size - 1], i & 0xFF);
    }
    EXPECT_EQ(big[(std::size_t{3} << 20) - 1], 0xAB);
    EXPECT_GE(arena.bytesUsed(), 3000u * 4096u + (std::size_t{3} << 20));
    EXPECT_GE(arena.bytesReserved(), arena.bytesUsed());
    arena.reset();
    EXPECT_EQ(arena.bytesUsed(), 0u);
    EXPECT_EQ(arena.bytesReserved(), DataArena::kBlockSize);
  }
}

// Zeroed pieces are zero in the reused first block (dirtied before a reset)
// as well as in the blocks mapped from the system.
TEST(DataArena, ZeroedPiecesAreZeroInEveryBlock) {
  DataArena arena;
  std::memset(arena.allocate(DataArena::kBlockSize - 64, 8), 0x5A, DataArena::kBlockSize - 64);
  arena.reset();
  for (int i = 0; i < 2500; ++i) {  // through the first block into mapped ones
    const std::size_t n = 4096 + static_cast<std::size_t>(i % 5) * 4;
    auto* p = static_cast<unsigned char*>(arena.allocateZeroed(n, 4));
    for (std::size_t k = 0; k < n; k += 97) ASSERT_EQ(p[k], 0) << i;
    ASSERT_EQ(p[n - 1], 0);
    std::memset(p, 0xFF, n);
  }
}
