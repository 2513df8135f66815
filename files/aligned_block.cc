#include "files/aligned_block.h"

#include <new>

namespace qav {

AlignedBlock::AlignedBlock(std::size_t size) : size_(size) {
  // aligned_alloc takes whole multiples of the alignment only.
  std::size_t whole = (size + kAlignment - 1) / kAlignment * kAlignment;
  data_.reset(
      static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, whole == 0 ? kAlignment : whole)));
  if (!data_) throw std::bad_alloc();
}

}  // namespace qav
