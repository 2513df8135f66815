// Every ad file aged exactly once a day: the night record tells a second run what is done, and
// what a run cut short still owes LiveAdCount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "data/category.h"
#include "files/case_blind_names.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "night/night_record.h"
#include "process/program.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::AdBytes;
using test::AgedBytes;
using test::LiveAdCountIn;
using test::MakeAd;
using test::StatsBytes;

constexpr std::int64_t kFirstDay = 1798085700;  // 2026-12-24 04:15:00 UTC
constexpr std::int64_t kDay = 86400;
Instant FirstDay() { return {kFirstDay, 0}; }
Instant NextDay() { return {kFirstDay + kDay, 0}; }
// A clock the tests set.
std::int64_t g_now = kFirstDay;
Instant SetClock() { return {g_now, 0}; }

constexpr std::int16_t kLive = 500;

// Ads in every file, one of them expiring each night until its days run out.
std::map<std::string, std::string> WriteNight() {
  std::map<std::string, std::string> files;
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    files[name] = AdBytes({MakeAd(9, category.position), MakeAd(1, 100 + category.position),
                           MakeAd(2, 200 + category.position)});
    WriteFileBytes(name, files[name]);
  }
  WriteFileBytes("STATS.DAT", StatsBytes(1, kLive, 2));
  return files;
}

// The run's exit code and what it said on standard error, as RunWithConsole ends it.
struct Ended {
  int code = 0;
  std::string said;
};

Ended RunNight(Instant (*day)(), bool again = false) {
  NightOptions options;
  options.clock = day;
  options.again = again;
  TestConsole test;
  try {
    RunMaintenanceWith(test.console, HostFiles(), options);
  } catch (const RunRefused& refused) {
    return {refused.code, refused.message};
  } catch (const RunEnd& end) {
    return {end.code, ""};
  }
  return {};
}

// Every entry of the directory with its bytes, its identity and its change time.
// Where the doors are only heard (no leases), the night keeps the old files for the next run,
// which moves what came late and lets them go: the suite's own files change then, never the
// door's.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> entries;
  const bool leases = LeasesWork(".");
  for (const auto& entry : fs::directory_iterator(".")) {
    if (!leases && entry.path().filename().string().starts_with(".qav.")) continue;
    struct stat st;
    stat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] =
        std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
        std::to_string(st.st_ctim.tv_nsec) + ":" + ReadFileBytes(entry.path());
  }
  return entries;
}

void WriteRecord(const NightRecord& record) {
  NightRecordFile file(HostFiles());
  file.Read();
  file.Write(record);
}

int Drops(const std::map<std::string, std::string>& files, int nights) {
  int dropped = 0;
  for (const auto& [name, bytes] : files) {
    std::string aged = bytes;
    for (int night = 0; night < nights; ++night) aged = AgedBytes(aged, &dropped);
  }
  return dropped;
}

TEST(OnceADay, ASecondRunTheSameDayChangesNothingAndAgainAgesOnceMore) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  ASSERT_EQ(RunNight(FirstDay).code, 0);
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - Drops(before, 1));

  const std::map<std::string, std::string> done = Snapshot();
  Ended second = RunNight(FirstDay);
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.said,
            "qavmaint: tonight's night is done: every ad file was aged today, the last at " +
                TimeOfDayHere(kFirstDay) +
                "; nothing was changed (qavmaint --again ages every ad once more)");
  EXPECT_EQ(Snapshot(), done);

  ASSERT_EQ(RunNight(FirstDay, /*again=*/true).code, 0);
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(ReadFileBytes(name), AgedBytes(AgedBytes(bytes)));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - Drops(before, 2));

  ASSERT_EQ(RunNight(NextDay).code, 0) << "a new day ages every file";
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(ReadFileBytes(name), AgedBytes(AgedBytes(AgedBytes(bytes))));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - Drops(before, 3));
}

// A night that aged some files today (and then stopped) is finished by the next run: only the
// others are aged.
TEST(OnceADay, TheNextRunAgesOnlyTheFilesNotAgedToday) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  NightRecord record;
  for (int position = 1; position <= 5; ++position)
    record.File(CategoryAt(position).AdFileName).aged = FirstDay();
  record.File("PETS.DAT").aged = {kFirstDay - kDay, 0};
  WriteRecord(record);
  ASSERT_EQ(RunNight(FirstDay).code, 0);
  std::map<std::string, std::string> untouched;
  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    SCOPED_TRACE(name);
    const bool aged_already = category.position <= 5;
    EXPECT_EQ(ReadFileBytes(name), aged_already ? before.at(name) : AgedBytes(before.at(name)));
    if (!aged_already) untouched[name] = before.at(name);
  }
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - Drops(untouched, 1));
  NightRecord now = NightRecordFile::ReadOnly(HostFiles());
  for (int position = 6; position <= 16; ++position)
    EXPECT_EQ(now.File(CategoryAt(position).AdFileName).aged, FirstDay()) << position;
}

// A night like every other, after the first: among the BBS's other files it reads no listing of
// the directory (TEMP.DAT and the record go by their names alone), and the TEMP.DAT a killed
// night left is made afresh.
TEST(OnceADay, ANightAfterTheFirstReadsNoListingOfTheDirectory) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  for (int i = 0; i < 50; ++i) WriteFileBytes("upload" + std::to_string(i) + ".zip", "");
  ASSERT_EQ(RunNight(FirstDay).code, 0);
  WriteFileBytes("TEMP.DAT", "half an ad file of a killed night");
  const int reads = HostCaseBlindNames().reads();
  ASSERT_EQ(RunNight(NextDay).code, 0);
  EXPECT_EQ(HostCaseBlindNames().reads(), reads);
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(ReadFileBytes(name), AgedBytes(AgedBytes(bytes)));
  NightRecord now = NightRecordFile::ReadOnly(HostFiles());
  for (const Category& category : kCategoryTable)
    EXPECT_EQ(now.File(category.AdFileName).aged, NextDay()) << category.AdFileName;
}

FileIdentity IdentityOf(const char* name) {
  FileFacts facts;
  HostFiles().Examine(name, &facts);
  return FileIdentity::Of(facts);
}

// The door raises LiveAdCount as a door does, under its lock, in place.
void DoorAddsAnAd() {
  int fd = open("STATS.DAT", O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 6;
  ASSERT_EQ(fcntl(fd, F_SETLKW, &lock), 0);
  std::uint8_t bytes[6];
  ASSERT_EQ(pread(fd, bytes, 6, 0), 6);
  StoreInt16(bytes + 2, static_cast<std::int16_t>(LoadInt16(bytes + 2) + 1));
  ASSERT_EQ(pwrite(fd, bytes, 6, 0), 6);
  close(fd);
}

// What a night cut off left in the record is settled from the files alone, never from a change
// time or from STATS.DAT's bytes, which a door may set to anything between the two nights.
TEST(OnceADay, AnUnfinishedNightIsSettledFromTheFilesWhateverTheDoorWrote) {
  enum class Stats { kNotYet, kInPlace, kNeverInPlace };
  struct Case {
    const char* name;
    bool renamed;                      // FORSALE.DAT is the replacement's new file
    Stats stats;                       // how far STATS.DAT's change came, owing the 7
    std::function<void()> door;        // what the door did to STATS.DAT before the next run
    std::int16_t live_after_settling;  // before tonight's own drops come off
  };
  const Case kCases[] = {
      {"renamed, LiveAdCount not lowered yet, the door adds an ad", true, Stats::kNotYet,
       DoorAddsAnAd, kLive + 1 - 7},
      {"renamed, STATS.DAT's new file in place, the door adds an ad", true, Stats::kInPlace,
       DoorAddsAnAd, kLive - 7 + 1},
      {"renamed, STATS.DAT's new file never took the name, the door adds an ad", true,
       Stats::kNeverInPlace, DoorAddsAnAd, kLive + 1 - 7},
      {"STATS.DAT's new file in place, the door puts back the count of before the night", true,
       Stats::kInPlace, [] { WriteFileBytes("STATS.DAT", StatsBytes(1, kLive, 2)); }, kLive},
      {"never renamed: that night did not age it", false, Stats::kNotYet, DoorAddsAnAd, kLive + 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteNight();
    WriteFileBytes("TEMP.DAT", "");
    NightRecord record;
    record.night = {kFirstDay - 60, 0};
    record.File("FORSALE.DAT").aged = {kFirstDay - kDay, 0};
    record.File("FORSALE.DAT").replacing =
        AdFileEntry::Replacing{IdentityOf(c.renamed ? "FORSALE.DAT" : "TEMP.DAT"), 7};
    if (c.stats != Stats::kNotYet) {
      record.File("FORSALE.DAT").replacing.reset();
      record.File("FORSALE.DAT").aged = record.night;
      record.stats.owed = 7;
      if (c.stats == Stats::kInPlace) WriteFileBytes("STATS.DAT", StatsBytes(1, kLive - 7, 2));
      record.stats.replacing =
          StatsEntry::Replacing{IdentityOf(c.stats == Stats::kInPlace ? "STATS.DAT" : "TEMP.DAT"),
                                7, StatsRecord{}, false};
    }
    fs::remove("TEMP.DAT");
    WriteRecord(record);
    c.door();

    ASSERT_EQ(RunNight(FirstDay).code, 0);
    std::map<std::string, std::string> aged_tonight = before;
    if (c.renamed) aged_tonight.erase("FORSALE.DAT");
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"),
              c.renamed ? before["FORSALE.DAT"] : AgedBytes(before["FORSALE.DAT"]))
        << "a file that night renamed is aged once: that night did it";
    EXPECT_EQ(LiveAdCountIn("STATS.DAT"), c.live_after_settling - Drops(aged_tonight, 1));
    NightRecord now = NightRecordFile::ReadOnly(HostFiles());
    EXPECT_EQ(now.File("FORSALE.DAT").aged, c.renamed ? record.night : FirstDay());
    EXPECT_FALSE(now.File("FORSALE.DAT").replacing.has_value());
    EXPECT_EQ(now.stats.owed, 0u);
    EXPECT_FALSE(now.stats.replacing.has_value());
  }
}

// A day is the date in the zone in force, compared on instants: cron's night at 00:15 in
// Berlin and the sysop's run in a UTC shell a quarter of an hour later age every ad once.
TEST(OnceADay, ANightInOneZoneAndARunInAnotherAgeOnce) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  g_now = kFirstDay - 4 * 3600;  // 00:15 in Berlin (UTC+1): 23:15 the day before in UTC
  {
    ScopedZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_EQ(RunNight(SetClock).code, 0);
  }
  g_now += 15 * 60;
  {
    ScopedZone utc("UTC0");
    Ended second = RunNight(SetClock);
    EXPECT_EQ(second.code, 0);
    EXPECT_NE(second.said.find("tonight's night is done"), std::string::npos) << second.said;
  }
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  // The same the other way round, in a zone far from both: one night, one ageing.
  {
    ScopedZone kiribati("KIR-14");
    g_now += 10 * 60;
    EXPECT_NE(RunNight(SetClock).said.find("tonight's night is done"), std::string::npos);
  }
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
}

// A clock set back a day (a CMOS date after a power cut, a bad NTP answer) stops the night;
// set right again the same day, the night is done, not done twice.
TEST(OnceADay, AClockSetBackStopsTheNight) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  ScopedZone utc("UTC0");
  g_now = kFirstDay;
  ASSERT_EQ(RunNight(SetClock).code, 0);
  const std::map<std::string, std::string> done = Snapshot();
  g_now = kFirstDay - kDay + 300;
  Ended behind = RunNight(SetClock);
  EXPECT_EQ(behind.code, 75);
  EXPECT_NE(behind.said.find("the clock is behind"), std::string::npos) << behind.said;
  EXPECT_NE(behind.said.find("2026-12-24 04:15:00 +0000"), std::string::npos) << behind.said;
  EXPECT_EQ(Snapshot(), done);
  g_now = kFirstDay + 600;
  EXPECT_EQ(RunNight(SetClock).code, 0);
  EXPECT_EQ(Snapshot(), done);
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
}

// A night that runs past midnight is the night it began: every file it ages takes its start.
TEST(OnceADay, ANightPastMidnightIsTheNightItBegan) {
  ScopedTempDir dir;
  WriteNight();
  ScopedZone utc("UTC0");
  g_now = kFirstDay - 4 * 3600 - 16 * 60 + 59;  // 23:59:59
  ASSERT_EQ(RunNight(SetClock).code, 0);
  NightRecord record = NightRecordFile::ReadOnly(HostFiles());
  for (const AdFileEntry& entry : record.files) EXPECT_EQ(entry.aged.utc, g_now);
  g_now += 2;  // past midnight: a new day
  ASSERT_EQ(RunNight(SetClock).code, 0);
}

}  // namespace
}  // namespace qav
