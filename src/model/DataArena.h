#pragma once

// A monotonic block allocator for the measured values of a project: values
// and spectrum channels are carved from large blocks, with no heap allocation
// per value. Nothing is freed individually; reset() releases everything at
// once. Objects placed here must not own heap memory (their destructors are
// never run).

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace klio {

class DataArena {
 public:
  // The first block; each further block is as large as all before it
  // together, up to kMaxBlockSize, so that a large project needs few blocks.
  // Large blocks come with their pages mapped, so that the unused rest of the
  // last block counts in the resident memory: the cap keeps it small.
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::size_t kMaxBlockSize = std::size_t{8} << 20;

  DataArena() = default;
  ~DataArena();
  DataArena(const DataArena&) = delete;
  DataArena& operator=(const DataArena&) = delete;

  // `bytes` bytes aligned to `align` (a power of two, at most 16).
  void* allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t));

  // As allocate(), and the bytes are zero.
  void* allocateZeroed(std::size_t bytes, std::size_t align = alignof(std::max_align_t));

  template <class T, class... Args>
  T* make(Args&&... args) {
    return ::new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Frees every block but the first, which is kept for reuse.
  void reset();
  // Bytes handed out since the last reset (alignment padding included).
  std::size_t bytesUsed() const { return used_; }
  // Bytes held in blocks.
  std::size_t bytesReserved() const { return reserved_; }

 private:
  struct Block {
    std::byte* data;
    std::size_t size;
    bool mapped;  // from the system, zero until handed out
  };
  static Block allocateBlock(std::size_t size);
  static void freeBlock(const Block& block);

  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // index of the block being filled
  std::size_t offset_ = 0;   // fill position in it
  std::size_t used_ = 0;
  std::size_t reserved_ = 0;
};

}  // namespace klio
