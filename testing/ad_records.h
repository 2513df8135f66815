#ifndef QAV_TESTING_AD_RECORDS_H_
#define QAV_TESTING_AD_RECORDS_H_

// Ads and STATS.DAT as bytes, and what one night makes of them: shared by the tests of the
// nightly pass and the end-to-end runs of qavmaint, so both check the same night.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "testing/test_support.h"

namespace qav::test {

inline std::string AdBytes(const std::vector<AdRecord>& ads) {
  std::string bytes;
  for (const AdRecord& ad : ads)
    bytes.append(reinterpret_cast<const char*>(ad.bytes.data()), ad.kSize);
  return bytes;
}

/// What the night makes of a file's bytes: survivors aged by one day, a trailing part dropped;
/// the ads it drops are added to `dropped` when given.
inline std::string AgedBytes(std::string_view bytes, int* dropped = nullptr) {
  std::string out;
  for (std::size_t at = 0; at + AdRecord::kSize <= bytes.size(); at += AdRecord::kSize) {
    AdRecord ad;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), ad.kSize, ad.bytes.begin());
    auto days = OneLess(ad.DaysLeft());
    if (days > 0) {
      ad.SetDaysLeft(days);
      out += AdBytes({ad});
    } else if (dropped != nullptr) {
      ++*dropped;
    }
  }
  return out;
}

inline std::string StatsBytes(std::int16_t first, std::int16_t live, std::int16_t third) {
  StatsRecord record;
  StoreInt16(&record.bytes[0], first);
  record.SetLiveAdCount(live);
  StoreInt16(&record.bytes[4], third);
  return std::string(reinterpret_cast<const char*>(record.bytes.data()), record.kSize);
}

inline std::int16_t LiveAdCountIn(const std::filesystem::path& path) {
  std::string bytes = ReadFileBytes(path);
  return LoadInt16(reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                   StatsRecord::kLiveAdCountOffset);
}

}  // namespace qav::test

#endif  // QAV_TESTING_AD_RECORDS_H_
