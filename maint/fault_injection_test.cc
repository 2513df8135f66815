// Every file operation of a night, made to fail in turn: the run ends with that operation's code
// and the run-time error message, the screen it leaves is the one a sysop watching every step
// would see, every ad file is as before the night or as after it and never missing, and the
// next run the same day, without a fault, leaves every file aged exactly once and LiveAdCount
// exact, as one night with no fault would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/category.h"
#include "maint/expiry_pass.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "testing/console_fakes.h"
#include "testing/fault_sweep.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::AdBytes;
using test::AgedBytes;
using test::FaultedRun;
using test::LiveAdCountIn;
using test::MakeAd;
using test::StatsBytes;

constexpr std::int16_t kLiveAtStart = 40;
constexpr const char* kTemp = "TEMP.DAT";

// What the sixteen ad files hold before the night, by name, and whether a night cut short
// before this one left a TEMP.DAT beside them.
struct Night {
  std::map<std::string, std::string> ads;
  bool stale_temp = false;
};

// A few ads in most files, of every kind the night tells apart: some that expire (1, 0, -5),
// some that live on (2, 5, 32767, -32768), a file where all go, empty files and a file with a
// trailing part-record.
Night SmallNight(bool stale_temp) {
  const std::int16_t kDays[] = {1, 2, 0, 5, -32768, -5, 3, 1, 32767, 2, 4};
  Night night{{}, stale_temp};
  int at = 0;
  for (std::size_t i = 0; i < kCategoryTable.size(); ++i) {
    std::vector<AdRecord> ads;
    if (i == 3) {
      ads = {MakeAd(1, 300), MakeAd(0, 301), MakeAd(-1, 302)};
    } else if (i % 5 != 0) {
      for (std::size_t n = 0; n < i % 4 + 1; ++n, ++at) ads.push_back(MakeAd(kDays[at % 11], at));
    }
    std::string bytes = AdBytes(ads);
    if (i == 7) bytes += std::string(100, '\x5a');
    night.ads[std::string(kCategoryTable[i].AdFileName)] = bytes;
  }
  return night;
}

void WriteNight(const Night& night) {
  for (const auto& [name, bytes] : night.ads) WriteFileBytes(name, bytes);
  if (night.stale_temp) WriteFileBytes(kTemp, AdBytes({MakeAd(9, 999)}));
  WriteFileBytes("STATS.DAT", StatsBytes(7, kLiveAtStart, 9));
}

int Dropped(const std::string& bytes) {
  int dropped = 0;
  AgedBytes(bytes, &dropped);
  return dropped;
}

// After a run stopped at any operation: every ad file whole, as it was before the night or as
// the night makes it, never missing.
void ExpectAdFilesWhole(const Night& night) {
  for (const auto& [name, before] : night.ads) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::is_regular_file(name)) << "an ad file went missing";
    const std::string now = ReadFileBytes(name);
    EXPECT_TRUE(now == before || now == AgedBytes(before)) << "neither the old nor the new ads";
  }
}

// The next run, the same day and with no fault, finishes the night the stopped one began: every
// ad file aged exactly once over the two runs, LiveAdCount lowered once for every ad dropped,
// whatever the stopped run had done of it, the door's other two counters as they were, no
// TEMP.DAT left; and a run after that changes nothing.
void ExpectNextRunFinishesTheNight(const Night& night) {
  int drops = 0;
  TestConsole console;
  FaultedRun next = test::RunUnderFault(console.console, HostFiles(), 0, kOk, RunMaintenance);
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.output, "");
  for (const auto& [name, before] : night.ads) {
    drops += Dropped(before);
    EXPECT_TRUE(ReadFileBytes(name) == AgedBytes(before)) << name;
  }
  EXPECT_FALSE(fs::exists(kTemp));
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, kLiveAtStart - drops, 9));
  const std::string stats = ReadFileBytes("STATS.DAT");
  TestConsole again;
  FaultedRun done = test::RunUnderFault(again.console, HostFiles(), 0, kOk, RunMaintenance);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), stats);
  for (const auto& [name, before] : night.ads)
    EXPECT_TRUE(ReadFileBytes(name) == AgedBytes(before));
}

// The screen as the sysop sees it: each row's characters, then each row's attributes, then the
// cursor.
std::vector<std::string> Picture(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= Screen::kRows; ++row) rows.push_back(screen.RowText(row));
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string attributes;
    for (int column = 1; column <= Screen::kColumns; ++column) {
      attributes += static_cast<char>('A' + screen.At(column, row).attribute % 32);
      attributes += static_cast<char>('A' + screen.At(column, row).attribute / 32);
    }
    rows.push_back(attributes);
  }
  rows.push_back(std::to_string(screen.CursorColumn()) + "," + std::to_string(screen.CursorRow()));
  return rows;
}

// The screen a night stopped at operation `n` leaves when somebody looks at every change, so
// that each status text is in the model the moment it is shown.
std::vector<std::string> WatchedPictureAfterFault(const Night& night, int n, DosError code) {
  ScopedTempDir dir;
  WriteNight(night);
  test::StatusConsole watched;
  test::RunUnderFault(watched.console, HostFiles(), n, code, RunMaintenance);
  return Picture(watched.screen());
}

TEST(FaultInjection, EveryFileOperationOfTheNight) {
  struct Case {
    const char* name;
    bool stale_temp;
  };
  const Case kCases[] = {
      {"a night", false},
      {"a stale TEMP.DAT left by a night cut short", true},
  };
  // Each night puts every file it replaces on the disk; on a memory file system the sweep's
  // hundreds of nights cost no disk flushes.
  const bool in_memory = access("/dev/shm", W_OK) == 0;
  ScopedEnv scratch("TMPDIR", in_memory ? "/dev/shm" : std::getenv("TMPDIR"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Night night = SmallNight(c.stale_temp);
    std::vector<std::string> clean;
    {
      ScopedTempDir dir;
      WriteNight(night);
      TestConsole console;
      FaultedRun run = test::RunUnderFault(console.console, HostFiles(), 0, kOk, RunMaintenance);
      ASSERT_EQ(run.exit_code, 0);
      clean = run.trace;
    }
    test::ForEveryOperation(clean, [&](int n, DosError code) {
      const std::vector<std::string> watched = WatchedPictureAfterFault(night, n, code);
      ScopedTempDir dir;
      WriteNight(night);
      TestConsole console;  // nobody looks before the end
      FaultedRun run = test::RunUnderFault(console.console, HostFiles(), n, code, RunMaintenance);
      ASSERT_EQ(run.failed, clean[static_cast<std::size_t>(n - 1)]);
      EXPECT_EQ(run.exit_code, code);
      EXPECT_TRUE(test::IsRunTimeErrorMessage(run.output, code));
      EXPECT_EQ(Picture(console.screen()), watched) << "the screen left standing differs";
      ExpectAdFilesWhole(night);
      ExpectNextRunFinishesTheNight(night);
    });
  }
}

}  // namespace
}  // namespace qav
