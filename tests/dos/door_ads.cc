/*
 * Builds the numbered ads the DOS door writes, and audits an ad file after the nights have run
 * over it. Apart from DaysLeft, an ad's bytes follow from its number, so one decoder tells whole
 * ads from damaged ones both for a look between nights and for the final check. That check walks
 * the file once to find each ad's place and age, then goes through the numbers to hold each age
 * against the nights that can have read it.
 */
#include "tests/dos/door_ads.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "data/records.h"

namespace qav::test {
namespace {

constexpr std::size_t kSize = AdRecord::kSize;
constexpr char kMark[] = "DOOR";

// Neighbouring ads differ at each offset: at 200, ad 4 gives 228 and ad 5 gives 235. A record
// begun by one and finished by the other therefore fails the comparison.
std::uint8_t DoorByte(std::uint32_t number, std::size_t at) {
  return static_cast<std::uint8_t>(number * 7 + at);
}

// The number of a whole door ad, every byte but DaysLeft as the door made it; none for any
// other record.
std::optional<std::uint32_t> DoorAdNumber(std::string_view record) {
  // The reads below go up to kSize unchecked, so callers pass full-length slices only.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
  const std::uint32_t number =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  if (std::memcmp(bytes + 4, kMark, 4) != 0) return std::nullopt;
  for (std::size_t at = 8; at < kSize; ++at) {
    if (at == AdRecord::kDaysLeftOffset || at == AdRecord::kDaysLeftOffset + 1) continue;
    if (bytes[at] != DoorByte(number, at)) return std::nullopt;
  }
  return number;
}

std::int16_t DaysLeftOf(std::string_view record) {
  return LoadInt16(reinterpret_cast<const std::uint8_t*>(record.data()) +
                   AdRecord::kDaysLeftOffset);
}

// The nights among `known`'s that can have aged ad `number`: at least those that began after
// it was known written (`from` = 0), at most those that did not end before (`from` = 1).
int NightsAfter(const std::vector<std::uint32_t>& known, std::uint32_t number, std::size_t from) {
  int nights = 0;
  // With `known` = {0, 5, 10}, ad 0 gives 1 (entries 0 and 5) and 2 (entries 5 and 10), so its age
  // must be 1 or 2; ad 7 gives 0 and 1.
  for (std::size_t k = from; k + 1 - from < known.size(); ++k) nights += number < known[k];
  return nights;
}

}  // namespace

std::string DoorAd(std::uint32_t number, std::int16_t days_left) {
  std::string ad(kSize, '\0');
  for (std::size_t at = 0; at < 4; ++at) ad[at] = static_cast<char>(number >> (8 * at));
  std::memcpy(ad.data() + 4, kMark, 4);
  for (std::size_t at = 8; at < kSize; ++at) ad[at] = static_cast<char>(DoorByte(number, at));
  // Must follow the fill, which also covers these two bytes.
  StoreInt16(reinterpret_cast<std::uint8_t*>(ad.data()) + AdRecord::kDaysLeftOffset, days_left);
  return ad;
}

std::uint32_t DoorAdsKnownWritten(std::string_view file) {
  std::uint32_t known = 0;
  for (std::size_t at = 0; at + kSize <= file.size(); at += kSize) {
    if (std::optional<std::uint32_t> number = DoorAdNumber(file.substr(at, kSize)))
      known = std::max(known, *number + 1);
  }
  return known;
}

DoorAdCounts& DoorAdCounts::operator+=(const DoorAdCounts& other) {
  lost += other.lost;
  doubled += other.doubled;
  out_of_order += other.out_of_order;
  torn += other.torn;
  misaged += other.misaged;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const DoorAdCounts& counts) {
  return out << counts.lost << " lost, " << counts.doubled << " doubled, " << counts.out_of_order
             << " out of order, " << counts.torn << " torn, " << counts.misaged << " misaged";
}

DoorAdCounts CheckDoorAds(std::string_view file, std::uint32_t written, DoorDays dates,
                          const std::vector<std::uint32_t>& known) {
  DoorAdCounts counts;
  counts.torn += file.size() % kSize != 0;
  std::vector<int> copies(written, 0);
  std::vector<int> ages(written, 0);
  std::optional<std::uint32_t> latest;
  for (std::size_t at = 0; at + kSize <= file.size(); at += kSize) {
    const std::string_view record = file.substr(at, kSize);
    const std::optional<std::uint32_t> number = DoorAdNumber(record);
    // The bound also keeps the number a valid index into `copies` and `ages`.
    if (!number || *number >= written) {
      ++counts.torn;
    } else if (copies[*number]++ > 0) {
      ++counts.doubled;
    } else {
      // Measured against the highest number so far: in 7, 8, 6 only the 6 counts.
      counts.out_of_order += latest && *number < *latest;
      latest = std::max(latest.value_or(0), *number);
      ages[*number] = dates.For(*number) - DaysLeftOf(record);
    }
  }
  int earlier_age = std::numeric_limits<int>::max();
  for (std::uint32_t number = 0; number < written; ++number) {
    const int least = NightsAfter(known, number, 0), most = NightsAfter(known, number, 1);
    if (copies[number] == 0) {
      // Dated 3 days and read by at most 1 night, a missing ad is lost (1 < 3); dated 1 day, it
      // may have expired.
      counts.lost += most < dates.For(number);  // no night can have dropped it
      continue;
    }
    const int age = ages[number];
    const bool beside_the_nights = age < least || age > most || age >= dates.For(number);
    counts.misaged += beside_the_nights || age > earlier_age;
    // An age out of range must not lower the bar, or one ad left at age 0 would make later ads of
    // age 1 count too.
    if (!beside_the_nights) earlier_age = std::min(earlier_age, age);
  }
  return counts;
}

}  // namespace qav::test
