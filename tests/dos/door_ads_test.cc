// The check of the door's ads against the nights, on files made by hand: each fault a night
// can do to a door's ad shows in its own count, and a file the nights treated right shows none.

#include "tests/dos/door_ads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qav::test {
namespace {

// Ten ads over two nights: a look before night 1 saw none of them, one after night 1 saw 0 to 4,
// one after night 2 all ten. So 0 to 4 are aged once or twice, 5 to 9 at most once.
const std::vector<std::uint32_t> kKnown = {0, 5, 10};
constexpr DoorDays kLongLived{30000, 1};

struct Ad {
  std::uint32_t number;
  int age;
};
const std::vector<Ad> kRight = {{0, 2}, {1, 2}, {2, 2}, {3, 1}, {4, 1},
                                {5, 1}, {6, 1}, {7, 0}, {8, 0}, {9, 0}};

std::string FileOf(const std::vector<Ad>& ads, DoorDays dates) {
  std::string file;
  for (const Ad& ad : ads)
    file += DoorAd(ad.number, static_cast<std::int16_t>(dates.For(ad.number) - ad.age));
  return file;
}

std::vector<Ad> Changed(std::vector<Ad> ads, std::size_t at, Ad ad) {
  ads[at] = ad;
  return ads;
}

std::vector<Ad> Without(std::vector<Ad> ads, std::size_t at) {
  ads.erase(ads.begin() + static_cast<std::ptrdiff_t>(at));
  return ads;
}

TEST(DoorAds, EachFaultShowsInItsCount) {
  struct Case {
    const char* name;
    std::string file;
    DoorDays dates;
    DoorAdCounts expected;
  };
  std::vector<Ad> doubled = kRight, moved = kRight;
  doubled.push_back({3, 1});
  std::rotate(moved.begin() + 6, moved.begin() + 7, moved.begin() + 9);  // 7, 8, 6
  std::string torn = FileOf(kRight, kLongLived);
  torn.replace(4 * 432 + 200, 232, DoorAd(5, 30000 - 1).substr(200));
  // Dated 1 to 3 days: ads 0, 3, 4 and 6 may have run out; ad 5 (3 days, read by one night at
  // most) cannot have.
  constexpr DoorDays kShortLived{1, 3};
  const std::vector<Ad> short_lived = {{1, 1}, {2, 1}, {7, 1}, {8, 0}, {9, 0}};
  const Case kCases[] = {
      {"every ad once, in order, aged by the nights that read it",
       FileOf(kRight, kLongLived),
       kLongLived,
       {}},
      {"an ad lost", FileOf(Without(kRight, 6), kLongLived), kLongLived, {.lost = 1}},
      {"an ad written twice", FileOf(doubled, kLongLived), kLongLived, {.doubled = 1}},
      {"a late ad put behind later ones",
       FileOf(moved, kLongLived),
       kLongLived,
       {.out_of_order = 1}},
      {"an ad half written over by the next", torn, kLongLived, {.lost = 1, .torn = 1}},
      {"a part record at the end",
       FileOf(kRight, kLongLived) + std::string(100, 'x'),
       kLongLived,
       {.torn = 1}},
      {"an ad aged twice by one night",
       FileOf(Changed(kRight, 0, {0, 3}), kLongLived),
       kLongLived,
       {.misaged = 1}},
      {"an ad read by no night aged",
       FileOf(Changed(kRight, 9, {9, 2}), kLongLived),
       kLongLived,
       {.misaged = 1}},
      {"an ad that missed the night after it was seen",
       FileOf(Changed(kRight, 0, {0, 0}), kLongLived),
       kLongLived,
       {.misaged = 1}},
      {"a later ad aged more than an earlier one",
       FileOf(Changed(kRight, 4, {4, 2}), kLongLived),
       kLongLived,
       {.misaged = 1}},
      {"ads gone only where their days ran out",
       FileOf(short_lived, kShortLived),
       kShortLived,
       {.lost = 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckDoorAds(c.file, 10, c.dates, kKnown), c.expected);
  }
}

TEST(DoorAds, WhatALookKnowsWrittenIsTheHighestWholeAd) {
  std::string file = FileOf({{0, 0}, {2, 0}, {1, 0}}, kLongLived);
  EXPECT_EQ(DoorAdsKnownWritten(file), 3u);
  file.replace(432 + 10, 1, "?");  // ad 2 torn: it tells nothing
  EXPECT_EQ(DoorAdsKnownWritten(file), 2u);
  EXPECT_EQ(DoorAdsKnownWritten(file.substr(0, 431)), 0u);
}

}  // namespace
}  // namespace qav::test
