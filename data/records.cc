/*
 * Stores a category key behind its length byte, cutting it to fit and leaving the bytes after it
 * alone.
 */
#include "data/records.h"

#include <algorithm>

namespace qav {

void MessageRecord::SetCategoryKey(std::string_view key) {
  std::size_t length = std::min<std::size_t>(key.size(), 255);
  // The record has room for 768 - 63 - 1 = 704 characters, so 255 is the tighter limit.
  length = std::min(length, kSize - kCategoryKeyOffset - 1);
  bytes[kCategoryKeyOffset] = static_cast<std::uint8_t>(length);
  std::copy_n(key.begin(), length, bytes.begin() + kCategoryKeyOffset + 1);
}

}  // namespace qav
