// qavmaint under clocks and zones as a BBS machine has them: cron's night in the sysop's zone
// and a run by hand in a shell of another, a clock set back a day and forward again. Each run
// is the built program with the clock of the machine moved for it alone (libfaketime), so a day
// is told from the clock the program reads, in the zone it is given.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/maint_runs.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86400;

// Where Debian's libfaketime is; empty when it is not installed.
std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(path, R_OK) == 0) return path;
  }
  return "";
}

class MaintClock : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = FakeTimeLibrary();
    if (library_.empty()) GTEST_SKIP() << "libfaketime is not installed (apt install faketime)";
    files_ = LayOut(dir_.path(), 40);
  }

  // qavmaint run at the instant `utc` (seconds) in the zone `zone`, as cron or a shell runs it.
  PipeRun NightAt(std::int64_t utc, const char* zone, std::vector<std::string> args = {}) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
    const std::int64_t offset = utc - static_cast<std::int64_t>(std::time(nullptr));
    return RunWithPipes(
        "qavmaint", dir_.path().string(), "",
        {"LD_PRELOAD=" + library_,
         "FAKETIME=" + std::string(offset >= 0 ? "+" : "") + std::to_string(offset),
         "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=" + std::string(zone), "ASAN_OPTIONS=" + asan},
        args);
  }

  // Every ad file aged `nights` times, no more.
  void ExpectAged(int nights) {
    for (const auto& [name, bytes] : files_) {
      std::string aged = bytes;
      for (int night = 0; night < nights; ++night) aged = AgedBytes(aged);
      EXPECT_EQ(ReadFileBytes(dir_.path() / name), aged)
          << name << " aged otherwise than " << nights << " times";
    }
  }

  std::string library_;
  ScopedTempDir dir_;
  std::map<std::string, std::string> files_;
};

// Cron's night at 00:15 in Berlin, then the sysop's run by hand a quarter of an hour later in a
// shell with TZ=UTC, where it is still the day before: the files were aged today in either
// zone, and neither run ages them again. The next night does.
TEST_F(MaintClock, ACronNightInBerlinAndAHandRunInUtcAgeOnce) {
  const std::int64_t night = 1799104500;  // 2027-01-04 23:15:00 UTC, 00:15 the 5th in Berlin
  PipeRun cron = NightAt(night, kBerlin);
  ASSERT_EQ(cron.exit_code, 0) << cron.error;
  ExpectAged(1);
  for (const auto& [when, zone] :
       {std::pair{night + 15 * kMinute, "UTC0"}, std::pair{night + 20 * kMinute, kBerlin},
        std::pair{night + 40 * kMinute, "UTC0"}}) {
    SCOPED_TRACE(zone);
    PipeRun by_hand = NightAt(when, zone);
    EXPECT_EQ(by_hand.exit_code, 0) << by_hand.error;
    EXPECT_NE(by_hand.error.find("tonight's night is done"), std::string::npos) << by_hand.error;
    ExpectAged(1);
  }
  PipeRun next = NightAt(night + kDay, kBerlin);
  ASSERT_EQ(next.exit_code, 0) << next.error;
  ExpectAged(2);
}

// The clock set back a day after a night (a wrong CMOS date after a power cut, a bad time
// server) stops the next run with 75, saying when the last night ran, and changes nothing;
// set right again ten minutes on, the night is done already. --again runs even so.
TEST_F(MaintClock, AClockSetBackADayStopsTheNightAndSetRightAgesNothingTwice) {
  const std::int64_t night = 1799107200;  // 2027-01-05 00:00:00 UTC
  const char* zone = "HST10";             // where that is the afternoon before
  ASSERT_EQ(NightAt(night + 2 * kMinute, zone).exit_code, 0);
  ExpectAged(1);
  PipeRun behind = NightAt(night - kDay + 5 * kMinute, zone);
  EXPECT_EQ(behind.exit_code, 75);
  EXPECT_NE(behind.error.find("the clock is behind"), std::string::npos) << behind.error;
  EXPECT_NE(behind.error.find("2027-01-04 14:02:"), std::string::npos)
      << "the last night's local time, in the zone in force: " << behind.error;
  ExpectAged(1);
  PipeRun right = NightAt(night + 10 * kMinute, zone);
  EXPECT_EQ(right.exit_code, 0) << right.error;
  ExpectAged(1);
  PipeRun again = NightAt(night - kDay + 15 * kMinute, zone, {"--again"});
  EXPECT_EQ(again.exit_code, 0) << again.error;
  ExpectAged(2);
}

}  // namespace
}  // namespace qav::test
