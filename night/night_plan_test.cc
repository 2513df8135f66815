// Tonight's plan from what a look at the directory found: the rules of a second night, of a night
// cut short and of held files, as tables of on-disk states, with no files at all.
#include "night/night_plan.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "data/category.h"
#include "testing/test_support.h"

namespace qav {
namespace {

using qav::ScopedZone;

std::int64_t Utc(int year, int month, int day, int hour, int minute) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  return static_cast<std::int64_t>(timegm(&when));
}

const std::int64_t kTonight = Utc(2026, 12, 24, 4, 15);
const std::int64_t kLastNight = Utc(2026, 12, 23, 4, 15);

StatsRecord Stats(std::int16_t live) {
  StatsRecord stats;
  stats.bytes = {7, 0, 0, 0, 9, 0};
  stats.SetLiveAdCount(live);
  return stats;
}

FileFacts Facts(std::uint64_t inode) {
  FileFacts facts;
  facts.device = 2049;
  facts.inode = inode;
  return facts;
}

// Sixteen fit ad files of 10 ads, 2 expiring, each its own inode (100 + position); STATS.DAT
// inode 99 with LiveAdCount 160; every file aged last night; now is tonight.
DirectoryLook SixteenFiles() {
  DirectoryLook look;
  look.now = {kTonight, 0};
  look.record.night = {kLastNight, 0};
  for (const Category& category : kCategoryTable) {
    FileLook file{std::string(category.AdFileName)};
    file.facts = Facts(100 + static_cast<std::uint64_t>(category.position));
    file.count = AdCount{10, 2, 0};
    look.ad_files.push_back(file);
    look.record.File(category.AdFileName).aged = {kLastNight, 0};
  }
  look.stats = FileLook{"STATS.DAT"};
  look.stats.facts = Facts(99);
  look.stats_bytes = Stats(160);
  return look;
}

int Count(const NightPlan& plan, Tonight tonight) {
  int n = 0;
  for (const FilePlan& file : plan.files) n += file.tonight == tonight;
  return n;
}

TEST(NightPlan, AgesEachFileOnceADay) {
  struct Case {
    const char* name;
    std::function<void(DirectoryLook&)> set_up;
    bool again;
    int age, aged_today;
    std::int64_t live_after;
    std::string night;
  };
  const Case kCases[] = {
      {"every file aged last night", [](DirectoryLook&) {}, false, 16, 0, 160 - 32,
       "not run today"},
      {"no record yet", [](DirectoryLook& look) { look.record = {}; }, false, 16, 0, 128,
       "not run today"},
      {"every file aged tonight",
       [](DirectoryLook& look) {
         for (AdFileEntry& entry : look.record.files) entry.aged = {kTonight - 60, 0};
       },
       false, 0, 16, 160, "ran today at 04:14:00"},
      {"the same with --again",
       [](DirectoryLook& look) {
         for (AdFileEntry& entry : look.record.files) entry.aged = {kTonight - 60, 0};
       },
       true, 16, 0, 128, "ran today at 04:14:00"},
      {"one file of sixteen aged tonight",
       [](DirectoryLook& look) {
         look.record.File("FREE.DAT").aged = {kTonight - 5, 0};
       },
       false, 15, 1, 160 - 30, "ran today at 04:14:55 for 1 of 16 files"},
      {"fifteen of sixteen aged tonight",
       [](DirectoryLook& look) {
         for (AdFileEntry& entry : look.record.files) entry.aged = {kTonight - 5, 0};
         look.record.File("PETS.DAT").aged = {kLastNight, 0};
       },
       false, 1, 15, 158, "ran today at 04:14:55 for 15 of 16 files"},
  };
  ScopedZone utc("UTC0");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DirectoryLook look = SixteenFiles();
    c.set_up(look);
    NightPlan plan = PlanTonight(look, c.again);
    EXPECT_FALSE(plan.stop.has_value());
    EXPECT_EQ(Count(plan, Tonight::kAge), c.age);
    EXPECT_EQ(Count(plan, Tonight::kAgedToday), c.aged_today);
    EXPECT_EQ(plan.all_done, c.age == 0);
    EXPECT_EQ(plan.live_now, 160);
    EXPECT_EQ(plan.live_after, c.live_after);
    EXPECT_EQ(plan.NightText(look.now), c.night);
  }
}

// A day is the calendar date in the zone in force now, compared on instants: cron's night at
// 00:15 in one zone and a sysop's run a quarter of an hour later in another age once.
TEST(NightPlan, ADayIsTheDateInTheZoneInForce) {
  struct Case {
    const char* zone;
    std::int64_t aged, now;
    bool due;
  };
  const std::int64_t berlin_quarter_past = Utc(2026, 12, 23, 23, 15);  // 00:15 in Berlin
  const Case kCases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", berlin_quarter_past, berlin_quarter_past + 900, false},
      {"UTC0", berlin_quarter_past, berlin_quarter_past + 900, false},
      {"UTC0", berlin_quarter_past, berlin_quarter_past + 3600, true},        // 00:15 UTC next day
      {"KIR-14", Utc(2026, 12, 23, 9, 59), Utc(2026, 12, 23, 10, 1), true},   // midnight +14
      {"KIR-14", Utc(2026, 12, 23, 10, 1), Utc(2026, 12, 24, 9, 59), false},  // the same date
      {"BAK+12", Utc(2026, 12, 24, 11, 59), Utc(2026, 12, 24, 12, 1), true},  // midnight -12
      {"BAK+12", Utc(2026, 12, 23, 12, 1), Utc(2026, 12, 24, 11, 59), false},
  };
  for (const Case& c : kCases) {
    ScopedZone zone(c.zone);
    SCOPED_TRACE(std::string(c.zone) + " aged " + LocalText(c.aged) + " now " + LocalText(c.now));
    DirectoryLook look = SixteenFiles();
    look.now = {c.now, 0};
    for (AdFileEntry& entry : look.record.files) entry.aged = {c.aged, 0};
    NightPlan plan = PlanTonight(look, false);
    ASSERT_FALSE(plan.stop.has_value()) << plan.stop->refusal;
    EXPECT_EQ(Count(plan, Tonight::kAge), c.due ? 16 : 0);
  }
}

TEST(NightPlan, AClockBehindTheLastNightStopsIt) {
  ScopedZone utc("UTC0");
  DirectoryLook look = SixteenFiles();
  look.record.File("GARAGE.DAT").aged = {kTonight, 3600};
  look.now = {kTonight - 86400, 3600};  // set back a day
  NightPlan plan = PlanTonight(look, false);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->code, 75);
  EXPECT_EQ(plan.stop->refusal,
            "the clock reads 2026-12-23 04:15:00 +0000, earlier than the last night, which ran "
            "at 2026-12-24 04:15:00 +0000: the clock is behind; nothing was changed (qavmaint "
            "--again ages every ad once more)");
  EXPECT_EQ(Count(plan, Tonight::kStop), 16);
  EXPECT_EQ(plan.live_after, 160);
  // --again is the sysop's word that the clock is right.
  EXPECT_FALSE(PlanTonight(look, true).stop.has_value());
  // A minute past the last night is no clock behind: the file is aged today, the rest are due.
  look.now = {kTonight + 60, 0};
  plan = PlanTonight(look, false);
  EXPECT_FALSE(plan.stop.has_value());
  EXPECT_EQ(Count(plan, Tonight::kAgedToday), 1);
}

// What a night cut short left in the record is settled from the files as they stand: a new file
// that has its name was aged that night and owes its drops; STATS.DAT's change came through
// when the file under its name is the new one, or when its bytes are those written in place.
TEST(NightPlan, AnUnfinishedNightIsSettledFromTheFiles) {
  struct Case {
    const char* name;
    std::function<void(DirectoryLook&)> set_up;
    int aged_today;
    std::uint64_t owed;
    std::int64_t live_after;
    bool landed, uncertain;
  };
  auto replacing = [](DirectoryLook& look, const char* file, std::uint64_t new_inode) {
    look.record.night = {kTonight - 10, 0};
    look.record.File(file).replacing = AdFileEntry::Replacing{{2049, new_inode}, 3};
  };
  auto stats_replacing = [](DirectoryLook& look, std::uint64_t new_inode) {
    look.record.stats.owed = 5;
    look.record.stats.replacing = StatsEntry::Replacing{{2049, new_inode}, 5, Stats(165), false};
  };
  auto in_place = [](DirectoryLook& look, std::int16_t now) {
    look.record.stats.owed = 5;
    look.record.stats.in_place = StatsEntry::InPlace{5, Stats(165), Stats(160)};
    look.stats_bytes = Stats(now);
  };
  const Case kCases[] = {
      {"the new file took the name", [&](DirectoryLook& look) { replacing(look, "FREE.DAT", 103); },
       1, 3, 160 - 3 - 30, false, false},
      {"the new file never took it",
       [&](DirectoryLook& look) { replacing(look, "FREE.DAT", 7777); }, 0, 0, 128, false, false},
      {"drops owed from earlier files", [](DirectoryLook& look) { look.record.stats.owed = 4; }, 0,
       4, 160 - 4 - 32, false, false},
      {"STATS.DAT's new file has its name", [&](DirectoryLook& look) { stats_replacing(look, 99); },
       0, 0, 128, true, false},
      {"STATS.DAT's new file never got it", [&](DirectoryLook& look) { stats_replacing(look, 98); },
       0, 5, 160 - 5 - 32, false, false},
      {"written in place", [&](DirectoryLook& look) { in_place(look, 160); }, 0, 0, 128, true,
       false},
      {"the write in place never came", [&](DirectoryLook& look) { in_place(look, 165); }, 0, 5,
       165 - 5 - 32, false, false},
      {"a door wrote STATS.DAT in place since", [&](DirectoryLook& look) { in_place(look, 161); },
       0, 0, 161 - 32, false, true},
  };
  ScopedZone utc("UTC0");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DirectoryLook look = SixteenFiles();
    c.set_up(look);
    NightPlan plan = PlanTonight(look, false);
    ASSERT_FALSE(plan.stop.has_value());
    EXPECT_EQ(Count(plan, Tonight::kAgedToday), c.aged_today);
    EXPECT_EQ(plan.settled.stats.owed, c.owed);
    EXPECT_EQ(plan.live_after, c.live_after);
    EXPECT_EQ(plan.stats_change_landed, c.landed);
    EXPECT_EQ(plan.stats_change_uncertain, c.uncertain);
    EXPECT_FALSE(plan.settled.stats.replacing || plan.settled.stats.in_place);
    for (const AdFileEntry& entry : plan.settled.files) EXPECT_FALSE(entry.replacing);
  }
}

TEST(NightPlan, AKeptOldFileIsCopiedFromOrRemoved) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> kept_inode;
    bool copy, remove, still_kept;
  };
  const Case kCases[] = {
      {"kept, another file than the ad file", 5555, true, false, true},
      {"kept, the ad file itself under a second name", 111, false, true, false},
      {"gone", std::nullopt, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DirectoryLook look = SixteenFiles();
    look.record.File("GARAGE.DAT").kept = AdFileEntry::KeptOld{4320, 0, 0};
    if (c.kept_inode) look.ad_files[10].kept_old = Facts(*c.kept_inode);
    NightPlan plan = PlanTonight(look, false);
    EXPECT_EQ(plan.files[10].late_ads_to_copy, c.copy);
    EXPECT_EQ(plan.files[10].kept_to_remove, c.remove);
    EXPECT_EQ(plan.settled.File("GARAGE.DAT").kept.has_value(), c.still_kept);
  }
}

TEST(NightPlan, UnfitFilesAndHeldOnes) {
  DirectoryLook look = SixteenFiles();
  look.ad_files[3].writer = "door (process 12)";
  NightPlan plan = PlanTonight(look, false);
  EXPECT_EQ(plan.files[3].tonight, Tonight::kHeld);
  EXPECT_EQ(plan.live_after, 128) << "the held file's ads are counted: the night waits for it";

  look.ad_files[5].status = {kAccessDenied, "open", "/q/HLPWANTD.DAT", "read-only"};
  plan = PlanTonight(look, false);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->name, "HLPWANTD.DAT");
  EXPECT_EQ(plan.stop->code, 5);
  EXPECT_EQ(Count(plan, Tonight::kStop), 16);
  EXPECT_EQ(plan.live_after, 160);

  // A TEMP.DAT beside a missing ad file may hold its ads: that is the stop, before the rest.
  look.ad_files[9].status = {kFileNotFound, "open", "/q/L&F.DAT", "No such file or directory"};
  look.temp_present = true;
  plan = PlanTonight(look, false);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->name, "L&F.DAT");
  EXPECT_EQ(plan.stop->code, 2);
  EXPECT_EQ(plan.stop->failure.cause,
            "it is missing and TEMP.DAT is kept: it may hold the ads of L&F.DAT from an "
            "interrupted night");

  look = SixteenFiles();
  look.stats_bytes.reset();
  plan = PlanTonight(look, false);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->name, "STATS.DAT");
  EXPECT_EQ(plan.stop->code, 100);
}

TEST(NightPlan, LiveAdCountAfterWrapsAsTheDoorKeepsIt) {
  DirectoryLook look = SixteenFiles();
  look.stats_bytes = Stats(-32768 + 10);
  NightPlan plan = PlanTonight(look, false);
  EXPECT_EQ(plan.live_after, -32768 + 10 - 32);
}

}  // namespace
}  // namespace qav
