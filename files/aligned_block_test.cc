#include "files/aligned_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qav {
namespace {

// Each block starts on a page boundary, whatever its size, and every byte of it can be written.
TEST(AlignedBlock, StartsOnAPageAndHoldsItsSize) {
  const std::size_t kSizes[] = {1, 768, 4096, 4097, 196608, 1 << 20};
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    AlignedBlock block(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.bytes().data()) % 4096, 0u);
    ASSERT_EQ(block.bytes().size(), size);
    std::memset(block.bytes().data(), 0x5a, size);
    EXPECT_EQ(block.bytes()[size - 1], 0x5a);
  }
}

}  // namespace
}  // namespace qav
