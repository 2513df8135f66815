// The door as most sysops run it: a DOS door (DOOR.COM, of the tests' own) under the DOS emulator
// with the QAV directory as C:, while the built qavmaint runs beside it as cron runs it. The
// emulator keeps a file open from the door's open to its close and has no DOS record lock, so
// the door appends ad after ad by open, seek to the end, write, close; holds a file for a
// caller's session; and raises LiveAdCount with no lock at all.
//
// QAV_DOS_SWEEP=1 runs the long sweep: 24 runs of 15,000 ads for the appending door, three for
// the door that raises LiveAdCount. QAV_DOS_KEEP=DIR keeps the QAV directory of each run that
// went wrong there, for a look at what the night did.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "data/category.h"
#include "testing/ad_records.h"
#include "testing/test_support.h"
#include "tests/dos/door_ads.h"
#include "tests/dos/dosbox_run.h"
#include "tests/maint_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

constexpr char kDoorFile[] = "COMMLST.DAT";

// Where a run that went wrong is kept, if anywhere.
const char* KeptRuns() { return std::getenv("QAV_DOS_KEEP"); }

bool LongSweep() {
  const char* sweep = std::getenv("QAV_DOS_SWEEP");
  return sweep != nullptr && std::string(sweep) == "1";
}

std::uint32_t ResultNumber(const std::string& result, const char* key) {
  const auto words = ResultWords(result, key);
  return words && !words->empty() ? static_cast<std::uint32_t>(std::stoul(words->front())) : 0;
}

// A QAV directory whose files hold 20 ads each but the door's, which starts empty; LiveAdCount
// equal to the live ads. Returns the files by name.
std::map<std::string, std::string> LayOutForTheDoor(const fs::path& dir) {
  std::map<std::string, std::string> files = LayOut(dir, 20);
  files[kDoorFile] = "";
  WriteFileBytes(dir / kDoorFile, "");
  WriteFileBytes(dir / "STATS.DAT", StatsBytes(11, 15 * 20, 22));
  return files;
}

int LiveRecords(const fs::path& dir) {
  int records = 0;
  for (const Category& category : kCategoryTable)
    records += static_cast<int>(fs::file_size(dir / category.AdFileName) / AdRecord::kSize);
  return records;
}

// The other files after `nights` nights: each aged once a night; adds the ads they lost to
// `drops`.
void ExpectTheOtherFilesAged(const fs::path& dir, const std::map<std::string, std::string>& files,
                             int nights, int* drops) {
  for (const auto& [name, bytes] : files) {
    if (name == kDoorFile) continue;
    std::string aged = bytes;
    for (int night = 0; night < nights; ++night) aged = AgedBytes(aged, drops);
    EXPECT_TRUE(ReadFileBytes(dir / name) == aged) << name;
  }
}

// Nights run back to back, --again so each one ages, beside the door until one has begun after
// the door ended; what a look at the door's file knew written before each night and after the
// last.
std::vector<std::uint32_t> NightsBesideTheDoor(DosBoxRun& door, const fs::path& dir,
                                               const fs::path& err, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint32_t> known = {DoorAdsKnownWritten(ReadFileBytes(dir / kDoorFile))};
  for (bool ended = false; !ended;) {
    ended = door.Ended();  // before the look, so that the last look sees every ad
    const int code = WaitFor(StartAsCron("qavmaint", dir, err, {"--again"}));
    // Known once is known for good: the nights go on dropping what the door wrote long ago.
    known.push_back(std::max(known.back(), DoorAdsKnownWritten(ReadFileBytes(dir / kDoorFile))));
    if (code != 0) {
      ADD_FAILURE() << "night " << known.size() - 1 << " ended " << code << ": "
                    << ReadFileBytes(err);
      break;
    }
    if (SecondsSince(start) > seconds) {
      ADD_FAILURE() << "the door did not end within " << seconds << " s";
      break;
    }
  }
  return known;
}

// What one run of the door beside the nights came to.
struct DoorRun {
  std::uint32_t written = 0;
  int nights = 0;
  DoorAdCounts counts;
  int live_ad_count_off = 0;  // LiveAdCount less what it should be
  std::string door_said;      // its retried opens and its lock calls
  double seconds = 0;
};

std::string DoorArgs(char style, std::uint32_t ads, DoorDays dates) {
  return std::string(1, style) + " " + std::to_string(ads) + " " + kDoorFile + " " +
         std::to_string(dates.days) + " " + std::to_string(dates.spread) + " 0";
}

std::string DoorSaid(const std::string& result) {
  const std::string lock = ResultText(result, "LOCK").value_or("?");
  return std::to_string(ResultNumber(result, "RETRIES")) + " opens tried again, DOS lock call " +
         (lock == "65535" ? "not made"
          : lock == "0"   ? "locked"
                          : "error " + lock);
}

// What LiveAdCount should be: the live ads beside a door that counts them (L), the starting
// count less the night's drops beside one that does not.
int LiveAdCountOff(const fs::path& dir, char style, int drops) {
  return LiveAdCountIn(dir / "STATS.DAT") - (style == 'L' ? LiveRecords(dir) : 15 * 20 - drops);
}

void KeepIfWrong(const fs::path& dir, const DoorRun& run) {
  if (KeptRuns() == nullptr || (run.counts == DoorAdCounts{} && run.live_ad_count_off == 0)) return;
  const fs::path kept = fs::path(KeptRuns()) / dir.filename();
  fs::create_directories(kept);
  fs::copy(dir, kept, fs::copy_options::recursive);
  std::cout << "kept in " << kept.string() << std::endl;
}

// DOOR.COM in `style` (A or L) writing `ads` ads dated by `dates` to the door's file while
// nights run beside it; what it came to, the other files checked on the way.
DoorRun RunTheDoorBesideNights(char style, std::uint32_t ads, DoorDays dates) {
  const auto start = std::chrono::steady_clock::now();
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOutForTheDoor(dir);
  const fs::path d = scratch.Beside("d"), err = scratch.Beside("err");
  fs::create_directory(d);
  DosBoxRun door(dir, "\\", d, DosProgramLine(d, "DOOR", DoorArgs(style, ads, dates)));
  const std::vector<std::uint32_t> known = NightsBesideTheDoor(door, dir, err, 60 + ads / 50.0);
  EXPECT_TRUE(door.Wait(10)) << door.Log();
  const std::string result = door.Result();
  EXPECT_EQ(ResultText(result, "ERROR"), std::nullopt) << result;
  DoorRun run;
  run.written = ResultNumber(result, "WRITTEN");
  EXPECT_EQ(run.written, ads) << result;
  run.nights = static_cast<int>(known.size()) - 1;
  run.counts = CheckDoorAds(ReadFileBytes(dir / kDoorFile), run.written, dates, known);
  int drops = 0;
  ExpectTheOtherFilesAged(dir, files, run.nights, &drops);
  run.live_ad_count_off = LiveAdCountOff(dir, style, drops);
  run.door_said = DoorSaid(result);
  run.seconds = SecondsSince(start);
  KeepIfWrong(dir, run);
  return run;
}

void Report(int number, const DoorRun& run) {
  std::cout << "run " << number << ": " << run.written << " ads, " << run.nights << " nights, "
            << static_cast<int>(run.seconds + 0.5) << " s: " << run.counts << ", LiveAdCount "
            << std::showpos << run.live_ad_count_off << std::noshowpos << " off; " << run.door_said
            << std::endl;
}

// A caller's session: the door holds its file open and adds an ad a second. The night ages every
// other file, names the emulator as the holder and ends 75; the next night, after the caller
// has left, ages that file alone, the door's ads with it, once.
TEST(DosDoor, ACallersSessionIsWaitedForThenItsFileAgedOnce) {
  if (!DosBoxUnavailable().empty()) GTEST_SKIP() << DosBoxUnavailable();
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  const fs::path d = scratch.Beside("d"), err = scratch.Beside("err");
  fs::create_directory(d);
  DosBoxRun door(dir, "\\", d, DosProgramLine(d, "DOOR", "S 6 COMMLST.DAT 30000 1 100"));
  const std::string own = files.at(kDoorFile);
  const auto start = std::chrono::steady_clock::now();
  while (ReadFileBytes(dir / kDoorFile).size() == own.size() && SecondsSince(start) < 30)
    usleep(10000);
  ASSERT_GT(ReadFileBytes(dir / kDoorFile).size(), own.size()) << door.Log();

  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err, {"--busy-wait=1"})), 75);
  EXPECT_EQ(ReadFileBytes(err), std::string("qavmaint: ") + kDoorFile +
                                    " is held open for writing by dosbox (process " +
                                    std::to_string(door.pid()) +
                                    "); it was not aged tonight, and the next run ages it\n");
  EXPECT_FALSE(door.Ended()) << "the session ended before the night did";
  ASSERT_TRUE(door.Wait(30)) << door.Log();
  EXPECT_EQ(ResultNumber(door.Result(), "WRITTEN"), 6u) << door.Result();
  std::string door_ads;
  for (std::uint32_t n = 0; n < 6; ++n) door_ads += DoorAd(n, 30000);
  EXPECT_TRUE(ReadFileBytes(dir / kDoorFile) == own + door_ads) << "left as the door wrote it";

  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 0) << ReadFileBytes(err);
  int drops = 0;
  for (const auto& [name, bytes] : files) {
    const std::string expected = AgedBytes(name == kDoorFile ? bytes + door_ads : bytes, &drops);
    EXPECT_TRUE(ReadFileBytes(dir / name) == expected) << name;
  }
  EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"), 30000 - drops);
}

// A door's seek to the end must never read a size from before or amid the night's move of late
// ads into the new file (it would write over moved ads, or put the file out of step by part of
// a record), nor a moved ad land behind ads written later: four runs of a few seconds each
// catch one of these nearly always where the night lets a door at the new file too soon.
TEST(DosDoor, AnAdPerOpenBesideNightsEveryAdOnceInOrderAgedExactly) {
  if (!DosBoxUnavailable().empty()) GTEST_SKIP() << DosBoxUnavailable();
  const int runs = LongSweep() ? 24 : 4;
  DoorAdCounts total;
  for (int run = 1; run <= runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const DoorRun door = RunTheDoorBesideNights('A', 15000, {30000, 1});
    Report(run, door);
    EXPECT_EQ(door.live_ad_count_off, 0);
    total += door.counts;
  }
  std::cout << runs << " runs of 15000 ads: " << total << std::endl;
  EXPECT_EQ(total, DoorAdCounts{});
}

// The night's change of STATS.DAT keeps out a door that takes no lock (the emulator gives
// none): where the two interleave, LiveAdCount ends hundreds off the live ads in every run.
TEST(DosDoor, ADoorRaisingLiveAdCountWithoutALockBesideNightsKeepsItExact) {
  if (!DosBoxUnavailable().empty()) GTEST_SKIP() << DosBoxUnavailable();
  const int runs = LongSweep() ? 3 : 1;
  int off = 0;
  DoorAdCounts total;
  for (int run = 1; run <= runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Ads of one to three days, so that every night drops some while the door counts.
    const DoorRun door = RunTheDoorBesideNights('L', LongSweep() ? 15000 : 5000, {1, 3});
    Report(run, door);
    EXPECT_EQ(door.live_ad_count_off, 0);
    off += std::abs(door.live_ad_count_off);
    total += door.counts;
  }
  std::cout << runs << " runs: LiveAdCount off by " << off << " in all; " << total << std::endl;
  EXPECT_EQ(total, DoorAdCounts{});
}

}  // namespace
}  // namespace qav::test
