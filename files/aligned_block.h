#ifndef QAV_FILES_ALIGNED_BLOCK_H_
#define QAV_FILES_ALIGNED_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace qav {

/// Memory for the large reads of a data file, starting on a page boundary. The kernel copies a
/// file's pages into such a block at full speed; into a block from the heap, which malloc puts
/// 16 bytes past a boundary, the same read costs it several times as much.
class AlignedBlock {
 public:
  static constexpr std::size_t kAlignment = 4096;

  /// `size` bytes (not zeroed); std::bad_alloc when the memory is not to be had.
  explicit AlignedBlock(std::size_t size);

  std::span<std::uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(std::uint8_t* data) const { std::free(data); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_;
};

}  // namespace qav

#endif  // QAV_FILES_ALIGNED_BLOCK_H_
