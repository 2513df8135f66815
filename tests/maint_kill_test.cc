// qavmaint killed outright (SIGKILL, as a crash or a sysop's kill -9 would) at random moments:
// every ad file is whole each time, either as it was before the night or as the night makes it,
// and the next run finishes the night exactly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "testing/test_support.h"
#include "tests/maint_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char* const kAdFiles[] = {"COMMLST.DAT",  "EVENTS.DAT",   "FREE.DAT",   "FORSALE.DAT",
                                "PERSONAL.DAT", "HLPWANTD.DAT", "MISC.DAT",   "COMPUTER.DAT",
                                "SERVICES.DAT", "L&F.DAT",      "GARAGE.DAT", "FORRENT.DAT",
                                "WANTED.DAT",   "AUTO.DAT",     "FLEA.DAT",   "PETS.DAT"};

// The sixteen ad files' bytes: `ads` ads each of random door bytes, one to three days left.
std::vector<std::string> RandomNight(unsigned seed, int ads) {
  std::mt19937 random(seed);
  std::vector<std::string> files;
  for (std::size_t file = 0; file < std::size(kAdFiles); ++file) {
    std::string bytes;
    for (int i = 0; i < ads; ++i) {
      AdRecord ad;
      for (auto& byte : ad.bytes) byte = static_cast<std::uint8_t>(random());
      ad.SetDaysLeft(static_cast<std::int16_t>(1 + random() % 3));
      bytes.append(reinterpret_cast<const char*>(ad.bytes.data()), ad.kSize);
    }
    files.push_back(bytes);
  }
  return files;
}

TEST(MaintKilled, EveryAdFileIsOldOrNewAndTheNextRunFinishesTheNight) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path root = scratch.path();
  std::vector<std::string> before = RandomNight(20240601, 200);
  std::mt19937 random(20240601);  // the moments of the kills
  std::vector<std::string> aged;
  int drops = 0;
  for (const std::string& bytes : before) aged.push_back(AgedBytes(bytes, &drops));
  auto lay_out = [&](const fs::path& dir) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < before.size(); ++i) WriteFileBytes(dir / kAdFiles[i], before[i]);
    WriteFileBytes(dir / "STATS.DAT", std::string(6, '\0'));
  };

  // How long a whole night takes here (the quickest of a few), to spread the kills over it.
  lay_out(root / "timing");
  auto night = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitFor(StartAsCron("qavmaint", root / "timing")), 0);
    night = std::min(night, std::chrono::steady_clock::now() - start);
  }
  auto night_us = std::chrono::duration_cast<std::chrono::microseconds>(night).count();

  int killed_midway = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::path dir = root / std::to_string(trial);
    lay_out(dir);
    pid_t pid = StartAsCron("qavmaint", dir);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (night_us + 1)));
    kill(pid, SIGKILL);
    if (WaitFor(pid) == 128 + SIGKILL) ++killed_midway;

    std::vector<bool> aged_already;
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(kAdFiles[i]);
      ASSERT_TRUE(fs::exists(dir / kAdFiles[i]));
      std::string bytes = ReadFileBytes(dir / kAdFiles[i]);
      EXPECT_TRUE(bytes == before[i] || bytes == aged[i]);
      aged_already.push_back(bytes == aged[i]);
    }
    // Every other trial a caller adds an ad between the two runs, as the door does at any
    // moment: appended to GARAGE.DAT and counted in STATS.DAT under the door's lock.
    const bool door = trial % 2 == 1;
    const std::size_t garage = 10;
    const std::string caller_ad = TaggedAd(99, static_cast<std::uint32_t>(trial), 5);
    if (door) {
      ASSERT_TRUE(AppendFileBytes(dir / kAdFiles[garage], caller_ad));
      ASSERT_TRUE(DoorRaisesLiveAdCount(dir));
    }
    // The next run the same day finishes the night: each file aged exactly once in all, the
    // caller's ad aged only where its file was not aged yet, and LiveAdCount lowered once for
    // every ad dropped, the door's count kept.
    ASSERT_EQ(WaitFor(StartAsCron("qavmaint", dir)), 0);
    EXPECT_FALSE(fs::exists(dir / "TEMP.DAT"));
    for (std::size_t i = 0; i < before.size(); ++i) {
      std::string expected = aged[i];
      if (door && i == garage)
        expected = aged_already[i] ? aged[i] + caller_ad : AgedBytes(before[i] + caller_ad);
      EXPECT_TRUE(ReadFileBytes(dir / kAdFiles[i]) == expected) << kAdFiles[i];
    }
    EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"), -drops + (door ? 1 : 0));
    fs::remove_all(dir);
  }
  // Most kills must land while the night runs, or the test shows nothing.
  EXPECT_GE(killed_midway, 60);
}

// kill -TSTP during a night under cron: the program stops (no processor time), and after
// SIGCONT the night completes as if nothing had happened.
TEST(MaintStopped, StopAndContinueCompleteTheNight) {
  ScopedTempDir dir(ScratchRoot());
  std::vector<std::string> before = RandomNight(20240602, 3000);
  for (std::size_t i = 0; i < std::size(kAdFiles); ++i) {
    WriteFileBytes(dir.path() / kAdFiles[i], before[i]);
  }
  WriteFileBytes(dir.path() / "STATS.DAT", std::string(6, '\0'));
  // A caller in the door holds the first ad file: once the night has replaced it, the night
  // waits for the door to let go of the old file, a second or more, and the stop lands in that
  // wait instead of racing the night's end.
  const fs::path first = dir.path() / kAdFiles[0];
  const int door = open(first.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(door, 0);
  struct stat held {};
  fstat(door, &held);
  auto replaced = [&] {
    struct stat now {};
    return stat(first.c_str(), &now) == 0 && now.st_ino != held.st_ino;
  };

  KilledAtEnd night(StartAsCron("qavmaint", dir.path()));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!replaced() && ReadProcess(night.pid()).state != 'Z' &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(replaced()) << "the night never replaced " << kAdFiles[0];
  ASSERT_EQ(kill(night.pid(), SIGTSTP), 0);
  while (ReadProcess(night.pid()).state != 'T' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ReadProcess(night.pid()).state, 'T') << "stopped before the night was over";
  long ticks = ReadProcess(night.pid()).cpu_ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadProcess(night.pid()).state, 'T');
  EXPECT_EQ(ReadProcess(night.pid()).cpu_ticks, ticks) << "a stopped program uses no processor";
  ASSERT_EQ(kill(night.pid(), SIGCONT), 0);
  close(door);
  EXPECT_EQ(night.Wait(), 0);
  for (std::size_t i = 0; i < std::size(kAdFiles); ++i) {
    EXPECT_TRUE(ReadFileBytes(dir.path() / kAdFiles[i]) == AgedBytes(before[i])) << kAdFiles[i];
  }
  EXPECT_FALSE(fs::exists(dir.path() / "TEMP.DAT"));
}

}  // namespace
}  // namespace qav::test
