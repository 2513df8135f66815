// Every ad file aged exactly once a day: the night record tells a second run what is done, and
// what a run cut short still owes LiveAdCount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "data/category.h"
#include "files/case_blind_names.h"
#include "maint/maintenance_run.h"
#include "maint/night_record.h"
#include "maint/night_test_fixture.h"
#include "process/program.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::AdBytes;
using test::AgedBytes;
using test::LiveAdCountIn;
using test::MakeAd;
using test::StatsBytes;

LocalMoment FirstDay() { return {"2026-12-24", "04:15:00"}; }
LocalMoment NextDay() { return {"2026-12-25", "04:15:00"}; }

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

Ended RunNight(LocalMoment (*day)(), bool again = false) {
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

// Every entry of the directory with its bytes and its change time.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(".")) {
    struct stat st;
    stat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] = std::to_string(st.st_ctim.tv_sec) + "." +
                                                std::to_string(st.st_ctim.tv_nsec) + ":" +
                                                ReadFileBytes(entry.path());
  }
  return entries;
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
            "qavmaint: tonight's night is done: every ad file was aged today, the last at "
            "04:15:00; nothing was changed (qavmaint --again ages every ad once more)");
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
    record.files[std::string(CategoryAt(position).AdFileName)].aged = FirstDay();
  record.files["PETS.DAT"].aged = {"2026-12-23", "04:15:00"};
  WriteNightRecord(HostFiles(), record);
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
  NightRecord now = ReadNightRecord(HostFiles());
  for (const Category& category : kCategoryTable)
    EXPECT_TRUE(now.AgedOn(category.AdFileName, FirstDay().date)) << category.AdFileName;
}

// A night like every other, after the first: among the BBS's other files it reads no listing of
// the directory (TEMP.DAT and the record's work file go by their names alone), and the work
// file a killed night left under the record's work name is made afresh.
TEST(OnceADay, ANightAfterTheFirstReadsNoListingOfTheDirectory) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  for (int i = 0; i < 50; ++i) WriteFileBytes("upload" + std::to_string(i) + ".zip", "");
  ASSERT_EQ(RunNight(FirstDay).code, 0);
  WriteFileBytes(std::string(kNightRecordWorkName), "half a record of a killed night");
  const int reads = HostCaseBlindNames().reads();
  ASSERT_EQ(RunNight(NextDay).code, 0);
  EXPECT_EQ(HostCaseBlindNames().reads(), reads);
  EXPECT_FALSE(fs::exists(kNightRecordWorkName));
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(ReadFileBytes(name), AgedBytes(AgedBytes(bytes)));
  NightRecord now = ReadNightRecord(HostFiles());
  for (const Category& category : kCategoryTable)
    EXPECT_TRUE(now.AgedOn(category.AdFileName, NextDay().date)) << category.AdFileName;
}

// A replacement an earlier run wrote into the record and never saw through is settled from the
// files alone: never from LiveAdCount's value, which the door may have set to anything.
TEST(OnceADay, AnUnfinishedReplacementIsSettledFromTheFiles) {
  struct Case {
    const char* name;
    bool renamed;     // FORSALE.DAT is the replacement's new file
    bool door_wrote;  // the door wrote STATS.DAT after the mark
    std::int16_t door_count;
    bool times_only;  // STATS.DAT's times moved on after the mark, not a byte of it written
    std::int16_t owes;
    std::int16_t live_after_settling;  // before tonight's own drops come off
  };
  const Case kCases[] = {
      {"renamed, STATS.DAT untouched since: the drops come off now", true, false, 0, false, 7,
       kLive - 7},
      {"renamed, the door wrote STATS.DAT since: they came off", true, true, 600, false, 7, 600},
      {"renamed, the door wrote the very count the night would", true, true, kLive - 7, false, 7,
       kLive - 7},
      // The kernel marks a file changed before it copies a write's bytes: a night killed there.
      {"renamed, STATS.DAT's times moved on with its bytes as they were: they come off now", true,
       false, 0, true, 7, kLive - 7},
      {"renamed with nothing owed", true, false, 0, false, 0, kLive},
      {"never renamed: that night did not age it", false, false, 0, false, 7, kLive},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteNight();
    FileFacts forsale, stats, other;
    ASSERT_TRUE(HostFiles().Examine("FORSALE.DAT", &forsale).ok());
    ASSERT_TRUE(HostFiles().Examine("STATS.DAT", &stats).ok());
    WriteFileBytes("TEMP.DAT", "");
    ASSERT_TRUE(HostFiles().Examine("TEMP.DAT", &other).ok());
    NightRecord record;
    AgedFile& entry = record.files["FORSALE.DAT"];
    entry.aged = {"2026-12-23", "04:15:00"};
    StatsRecord held;
    const std::string stats_bytes = ReadFileBytes("STATS.DAT");
    std::copy(stats_bytes.begin(), stats_bytes.end(), held.bytes.begin());
    entry.replacing = AgedFile::Replacing{FirstDay(), static_cast<std::uint64_t>(c.owes),
                                          c.renamed ? forsale : other, stats, StatsNumber(held)};
    WriteNightRecord(HostFiles(), record);
    if (c.times_only) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_EQ(utimensat(AT_FDCWD, "STATS.DAT", nullptr, 0), 0);
    }
    if (c.door_wrote) {
      // Past the tick of the mark's change time, as a door's write hours later is.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      WriteFileBytes("STATS.DAT", StatsBytes(1, c.door_count, 2));
    }

    ASSERT_EQ(RunNight(FirstDay).code, 0);
    std::map<std::string, std::string> aged_tonight = before;
    if (c.renamed) aged_tonight.erase("FORSALE.DAT");
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"),
              c.renamed ? before["FORSALE.DAT"] : AgedBytes(before["FORSALE.DAT"]));
    EXPECT_EQ(LiveAdCountIn("STATS.DAT"), c.live_after_settling - Drops(aged_tonight, 1));
    NightRecord now = ReadNightRecord(HostFiles());
    EXPECT_TRUE(now.AgedOn("FORSALE.DAT", FirstDay().date));
    EXPECT_FALSE(now.files["FORSALE.DAT"].replacing.has_value());
  }
}

}  // namespace
}  // namespace qav
