#include "model/DataArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace klio {

namespace {

// Blocks from this size on are mapped from the system.
constexpr std::size_t kMappedBlockSize = std::size_t{2} << 20;

}  // namespace

DataArena::~DataArena() {
  for (const Block& b : blocks_) freeBlock(b);
}

// Large blocks come straight from the system with their pages mapped in one
// go: a project of hundreds of megabytes then costs a few system calls instead
// of one page fault per 4 kB page.
// Mapped memory comes zeroed, and a block is never handed out twice (reset
// unmaps it), so that what it hands out needs no clearing.
DataArena::Block DataArena::allocateBlock(std::size_t size) {
#if defined(__linux__) && defined(MAP_POPULATE)
  if (size >= kMappedBlockSize) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    // Huge pages where the system gives them on request: a block then costs a
    // few faults and TLB entries instead of one per 4 kB page.
    if (void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); p != MAP_FAILED) {
      ::madvise(p, size, MADV_HUGEPAGE);
      if (::madvise(p, size, MADV_POPULATE_WRITE) == 0) return Block{static_cast<std::byte*>(p), size, true};
      ::munmap(p, size);
    }
#endif
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return Block{static_cast<std::byte*>(p), size, true};
  }
#endif
  return Block{static_cast<std::byte*>(::operator new(size)), size, false};
}

void DataArena::freeBlock(const Block& block) {
#if defined(__linux__) && defined(MAP_POPULATE)
  if (block.mapped) {
    ::munmap(block.data, block.size);
    return;
  }
#endif
  ::operator delete(block.data);
}

void* DataArena::allocate(std::size_t bytes, std::size_t align) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (current_ < blocks_.size()) {
      Block& b = blocks_[current_];
      std::size_t start = (offset_ + align - 1) & ~(align - 1);
      if (start + bytes <= b.size) {
        used_ += start + bytes - offset_;
        offset_ = start + bytes;
        return b.data + start;
      }
      if (current_ + 1 < blocks_.size()) {  // a kept block after a reset
        ++current_;
        offset_ = 0;
        continue;
      }
    }
    const std::size_t grown = std::min(kMaxBlockSize, std::max(kBlockSize, reserved_));
    // Room for an oversized request; mapped blocks in whole 2 MB steps.
    std::size_t size = std::max(grown, bytes + align);
    if (size >= kMappedBlockSize) size = (size + kMappedBlockSize - 1) & ~(kMappedBlockSize - 1);
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(allocateBlock(size));
    reserved_ += size;
    current_ = blocks_.size() - 1;
    offset_ = 0;
  }
}

void* DataArena::allocateZeroed(std::size_t bytes, std::size_t align) {
  void* p = allocate(bytes, align);
  if (!blocks_[current_].mapped) std::memset(p, 0, bytes);
  return p;
}

void DataArena::reset() {
  if (blocks_.size() > 1) {
    for (std::size_t i = 1; i < blocks_.size(); ++i) freeBlock(blocks_[i]);
    blocks_.resize(1);
    reserved_ = blocks_.front().size;
  }
  current_ = 0;
  offset_ = 0;
  used_ = 0;
}

}  // namespace klio
