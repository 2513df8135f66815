// Every file operation of a night, made to fail in turn: the run ends with that operation's code
// and the run-time error message, every ad file is as before the night or as after it and never
// missing, LiveAdCount is lowered for exactly the ads dropped so far, and the next night, run
// without a fault, leaves every file aged once more.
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
#include "maint/ad_fixtures.h"
#include "maint/expiry_pass.h"
#include "maint/maintenance_run.h"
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

// What the sixteen ad files hold before the night, by name. `stranded` names an ad file that a
// night cut short before this one left missing, its ads only in TEMP.DAT.
struct Night {
  std::map<std::string, std::string> ads;
  std::string stranded;
};

// A few ads in most files, of every kind the night tells apart: some that expire (1, 0, -5),
// some that live on (2, 5, 32767, -32768), a file where all go, empty files and a file with a
// trailing part-record.
Night SmallNight(std::string stranded) {
  const std::int16_t kDays[] = {1, 2, 0, 5, -32768, -5, 3, 1, 32767, 2, 4};
  Night night{{}, std::move(stranded)};
  int at = 0;
  for (std::size_t i = 0; i < CategoryTable.size(); ++i) {
    std::vector<AdRecord> ads;
    if (i == 3) {
      ads = {MakeAd(1, 300), MakeAd(0, 301), MakeAd(-1, 302)};
    } else if (i % 5 != 0) {
      for (std::size_t n = 0; n < i % 4 + 1; ++n, ++at) ads.push_back(MakeAd(kDays[at % 11], at));
    }
    std::string bytes = AdBytes(ads);
    if (i == 7) bytes += std::string(100, '\x5a');
    night.ads[std::string(CategoryTable[i].AdFileName)] = bytes;
  }
  return night;
}

void WriteNight(const Night& night) {
  for (const auto& [name, bytes] : night.ads) {
    WriteFileBytes(name == night.stranded ? kTemp : name, bytes);
  }
  WriteFileBytes("STATS.DAT", StatsBytes(7, kLiveAtStart, 9));
}

int Dropped(const std::string& bytes) {
  int dropped = 0;
  AgedBytes(bytes, &dropped);
  return dropped;
}

// The operations of `trace` before the failing one (index `failed`) that brought `name` its new
// file: "Replace TEMP.DAT <name>".
int ReplacesBefore(const std::vector<std::string>& trace, int failed, const std::string& name) {
  const std::string replace = std::string("Replace ") + kTemp + " " + name;
  return static_cast<int>(std::count(trace.begin(), trace.begin() + failed, replace));
}

// How many of the ad file's drops were in STATS.DAT when operation `failed` of `trace` failed,
// the ad file being worked on then being `name`: none up to its block of ads read, all once it
// is closed, and in between one for each write of STATS.DAT that went through.
int LoweredSoFar(const std::vector<std::string>& trace, int failed, const std::string& name,
                 int drops) {
  auto begin = std::find(trace.begin(), trace.begin() + failed, "Open " + name);
  if (begin == trace.begin() + failed) return 0;
  auto closed = std::find(begin, trace.end(), "Close");
  if (closed - trace.begin() <= failed) return drops;
  return static_cast<int>(std::count(begin, trace.begin() + failed, "Write"));
}

// The night's files after a run stopped at operation `n`: each ad file old or new as its
// replacement went through or not, STATS.DAT lowered for the files done and the drops so far.
void ExpectLeftAfterFault(const Night& night, const std::vector<std::string>& trace, int n) {
  const int failed = n - 1;
  int lowered = 0;
  int lowered_at_least = 0;
  int lowered_at_most = 0;
  for (const auto& [name, before] : night.ads) {
    SCOPED_TRACE(name);
    const std::string after = AgedBytes(before);
    const int drops = Dropped(before);
    int stage = ReplacesBefore(trace, failed, name) - (name == night.stranded ? 1 : 0);
    if (stage < 0) {
      // The earlier night's leftover is still the only copy of these ads.
      EXPECT_FALSE(fs::exists(name));
      EXPECT_EQ(ReadFileBytes(kTemp), before);
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(name)) << "an ad file went missing";
    const std::string now = ReadFileBytes(name);
    EXPECT_TRUE(now == before || now == after) << "neither the old nor the new ads";
    EXPECT_EQ(now, stage == 0 ? before : after);
    if (stage == 1) {
      lowered += drops;
      lowered_at_least += drops;
      lowered_at_most += drops;
    } else {
      lowered += LoweredSoFar(trace, failed, name, drops);
      lowered_at_most += drops;
    }
  }
  const int live = kLiveAtStart - LiveAdCountIn("STATS.DAT");
  EXPECT_GE(live, lowered_at_least);
  EXPECT_LE(live, lowered_at_most);
  EXPECT_EQ(live, lowered);
  // The door's other two counters are written back as read.
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, LiveAdCountIn("STATS.DAT"), 9));
}

// The next night, with no fault: it ends well and ages every file once more from where the
// stopped one left it, lowering LiveAdCount for what it drops.
void ExpectNextNightCompletes(const Night& night) {
  std::map<std::string, std::string> expected;
  int drops = 0;
  for (const auto& [name, before] : night.ads) {
    const std::string left = fs::exists(name) ? ReadFileBytes(name) : ReadFileBytes(kTemp);
    expected[name] = AgedBytes(left);
    drops += Dropped(left);
  }
  const std::int16_t live = LiveAdCountIn("STATS.DAT");
  TestConsole console;
  FaultedRun next = test::RunUnderFault(console.console, HostFiles(), 0, kOk, RunMaintenance);
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.output, "");
  for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadFileBytes(name), bytes) << name;
  EXPECT_FALSE(fs::exists(kTemp));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), live - drops);
}

TEST(FaultInjection, EveryFileOperationOfTheNight) {
  struct Case {
    const char* name;
    bool can_map;
    std::string stranded;
  };
  const Case kCases[] = {
      {"STATS.DAT mapped", true, ""},
      {"STATS.DAT read and written per ad", false, ""},
      {"FREE.DAT left in TEMP.DAT by a night cut short", true, "FREE.DAT"},
  };
  // Each night puts every file it replaces on the disk; on a memory file system the sweep's
  // hundreds of nights cost no disk flushes.
  const bool in_memory = access("/dev/shm", W_OK) == 0;
  ScopedEnv scratch("TMPDIR", in_memory ? "/dev/shm" : std::getenv("TMPDIR"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Night night = SmallNight(c.stranded);
    test::FaultyFiles host;  // the host's files, STATS.DAT mapped or not
    host.can_map = c.can_map;
    std::vector<std::string> clean;
    {
      ScopedTempDir dir;
      WriteNight(night);
      TestConsole console;
      FaultedRun run = test::RunUnderFault(console.console, host, 0, kOk, RunMaintenance);
      ASSERT_EQ(run.exit_code, 0);
      clean = run.trace;
    }
    test::ForEveryOperation(clean, [&](int n, DosError code) {
      ScopedTempDir dir;
      WriteNight(night);
      TestConsole console;
      FaultedRun run = test::RunUnderFault(console.console, host, n, code, RunMaintenance);
      ASSERT_EQ(run.failed, clean[static_cast<std::size_t>(n - 1)]);
      if (run.failed == "MapShared") {
        // A STATS.DAT that cannot be mapped is read and written per ad instead.
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, "");
      } else {
        EXPECT_EQ(run.exit_code, code);
        EXPECT_TRUE(test::IsRunTimeErrorMessage(run.output, code));
      }
      // A run that went through did every operation, the clean run's last one included.
      const int stopped_at = run.exit_code == 0 ? static_cast<int>(clean.size()) + 1 : n;
      ExpectLeftAfterFault(night, clean, stopped_at);
      ExpectNextNightCompletes(night);
    });
  }
}

}  // namespace
}  // namespace qav
