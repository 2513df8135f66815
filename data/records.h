#ifndef QAV_DATA_RECORDS_H_
#define QAV_DATA_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/qav_directory.h"

namespace qav {

/// A 16-bit little-endian two's-complement integer at `at`, as the door stores its counters.
inline std::int16_t LoadInt16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}
inline void StoreInt16(std::uint8_t* at, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

/// One less, wrapping like the door's 16-bit integers: -32768 less one is 32767.
inline std::int16_t OneLess(std::int16_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) - 1u);
}

/// One ad as the door stores it: 432 bytes; only DaysLeft (int16 LE at 413) is ours.
struct AdRecord {
  static constexpr std::size_t kSize = 432;
  static constexpr std::size_t kDaysLeftOffset = 413;
  std::array<std::uint8_t, kSize> bytes{};

  std::int16_t DaysLeft() const { return LoadInt16(&bytes[kDaysLeftOffset]); }
  void SetDaysLeft(std::int16_t days) { StoreInt16(&bytes[kDaysLeftOffset], days); }
};

/// One message as the door stores it: 768 bytes; only CategoryKey (length byte at 63, then the
/// characters) is ours.
struct MessageRecord {
  static constexpr std::size_t kSize = 768;
  static constexpr std::size_t kCategoryKeyOffset = 63;
  std::array<std::uint8_t, kSize> bytes{};

  std::string_view CategoryKey() const { return CategoryKeyOf(bytes.data()); }
  void SetCategoryKey(std::string_view key);

  /// The key of a message whose 768 bytes start at `record`.
  static std::string_view CategoryKeyOf(const std::uint8_t* record) {
    std::size_t length = record[kCategoryKeyOffset];
    // A corrupt length byte cannot reach past the record.
    if (length > kSize - kCategoryKeyOffset - 1) length = kSize - kCategoryKeyOffset - 1;
    return {reinterpret_cast<const char*>(record + kCategoryKeyOffset + 1), length};
  }
};

/// The one record of STATS.DAT: three int16 LE counters; only LiveAdCount is ours.
struct StatsRecord {
  static constexpr std::size_t kSize = 6;
  static constexpr std::size_t kLiveAdCountOffset = 2;
  std::array<std::uint8_t, kSize> bytes{};

  std::int16_t FirstCount() const { return LoadInt16(&bytes[0]); }
  std::int16_t LiveAdCount() const { return LoadInt16(&bytes[kLiveAdCountOffset]); }
  std::int16_t ThirdCount() const { return LoadInt16(&bytes[4]); }
  void SetLiveAdCount(std::int16_t count) { StoreInt16(&bytes[kLiveAdCountOffset], count); }
};

static_assert(sizeof(AdRecord) == AdRecord::kSize);
static_assert(sizeof(MessageRecord) == MessageRecord::kSize);
static_assert(sizeof(StatsRecord) == StatsRecord::kSize);
static_assert(AdRecord::kDaysLeftOffset + 2 <= AdRecord::kSize);

}  // namespace qav

#endif  // QAV_DATA_RECORDS_H_
