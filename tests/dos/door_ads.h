#ifndef QAV_TESTS_DOS_DOOR_ADS_H_
#define QAV_TESTS_DOS_DOOR_ADS_H_

// The ads of the tests' DOS door (DOOR.COM) as they come out of the nights that ran beside it:
// each told by its number, so a lost, doubled, moved, torn or wrongly aged ad shows.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qav::test {

/// How the door dates its ads: ad n gets DaysLeft = days + n % spread.
struct DoorDays {
  std::int16_t days;
  std::uint32_t spread;
  std::int16_t For(std::uint32_t number) const {
    return static_cast<std::int16_t>(days + number % spread);
  }
};

/// Ad `number` as DOOR.COM writes it, with DaysLeft `days_left`.
std::string DoorAd(std::uint32_t number, std::int16_t days_left);

/// How many of the door's ads the file holds a look shows to be written: one more than the
/// highest number among its whole door ads (the door writes them in order, one at a time).
std::uint32_t DoorAdsKnownWritten(std::string_view file);

/// What is wrong with the door's ads in one ad file.
struct DoorAdCounts {
  int lost = 0;          // written, not in the file, and not expired by the nights
  int doubled = 0;       // copies beyond the first
  int out_of_order = 0;  // ads behind an ad the door wrote later
  int torn = 0;          // records (or a trailing part) that are no whole door ad
  int misaged = 0;       // aged more or less than the nights that can have read them
  bool operator==(const DoorAdCounts&) const = default;
  DoorAdCounts& operator+=(const DoorAdCounts& other);
};
std::ostream& operator<<(std::ostream& out, const DoorAdCounts& counts);

/// Checks the door's file (it holds the door's ads alone) after the nights: `written` ads
/// dated by `dates`; `known[k]` is DoorAdsKnownWritten before night k + 1, and the last entry
/// after the last night. An ad is aged once by each night that began after it was known
/// written, not by one that ended before it was, and by the one night between as it fell,
/// always less for a later ad.
DoorAdCounts CheckDoorAds(std::string_view file, std::uint32_t written, DoorDays dates,
                          const std::vector<std::uint32_t>& known);

}  // namespace qav::test

#endif  // QAV_TESTS_DOS_DOOR_ADS_H_
