#include "model/DataArena.h"

#include <algorithm>

namespace klio {

void* DataArena::allocate(std::size_t bytes, std::size_t align) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (current_ < blocks_.size()) {
      Block& b = blocks_[current_];
      std::size_t start = (offset_ + align - 1) & ~(align - 1);
      if (start + bytes <= b.size) {
        used_ += start + bytes - offset_;
        offset_ = start + bytes;
        return b.data.get() + start;
      }
      if (current_ + 1 < blocks_.size()) {  // a kept block after a reset
        ++current_;
        offset_ = 0;
        continue;
      }
    }
    std::size_t size = std::max(kBlockSize, bytes + align);
    blocks_.push_back(Block{std::unique_ptr<std::byte[]>(new std::byte[size]), size});
    reserved_ += size;
    current_ = blocks_.size() - 1;
    offset_ = 0;
  }
}

void DataArena::reset() {
  if (blocks_.size() > 1) {
    blocks_.resize(1);
    reserved_ = blocks_.front().size;
  }
  current_ = 0;
  offset_ = 0;
  used_ = 0;
}

}  // namespace klio
