// qavmaint on a live BBS, with real processes: a second run started while the first works, the
// door appending ads through the night, the door rewriting STATS.DAT, a directory held by
// another program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/test_support.h"
#include "tests/maint_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// The door appending as it does, in a process of its own: open, one record written at the end,
// close, a pause; `count` ads spread over the sixteen files, ad n to file n % 16 with DaysLeft
// 30000, tagged 200 + its file.
pid_t StartAppender(const fs::path& dir, std::uint32_t count) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::mt19937 random(99);
  for (std::uint32_t n = 0; n < count; ++n) {
    const Category& category = kCategoryTable[n % 16];
    std::string ad = TaggedAd(static_cast<std::uint8_t>(200 + category.position), n, 30000);
    int fd = open((dir / category.AdFileName).c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || write(fd, ad.data(), ad.size()) != static_cast<ssize_t>(ad.size())) _exit(1);
    close(fd);
    usleep(100 + random() % 400);
  }
  _exit(0);
}

TEST(LiveNight, NoAdTheDoorAppendsDuringTheNightsIsLost) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  std::map<std::string, std::string> files = LayOut(dir, 200);
  const std::uint32_t kAppended = 1500;
  pid_t door = StartAppender(dir, kAppended);
  int nights = 0;
  int door_status = -1;
  while (true) {
    // Night after night while the door appends: each ages every file once more.
    ASSERT_EQ(WaitFor(StartAsCron("qavmaint", dir, "/dev/null", {"--again"})), 0);
    ++nights;
    if (door_status < 0 && waitpid(door, &door_status, WNOHANG) == door) {
      ASSERT_TRUE(WIFEXITED(door_status) && WEXITSTATUS(door_status) == 0);
      break;
    }
  }
  std::vector<int> seen(kAppended, 0);
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    SCOPED_TRACE(name);
    std::string bytes = ReadFileBytes(dir / name);
    ASSERT_EQ(bytes.size() % AdRecord::kSize, 0u);
    std::string expected = files[name];
    for (int night = 0; night < nights; ++night) expected = AgedBytes(expected);
    // The night's own ads first, aged once a night; then the door's, as their nights aged them.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_TRUE(bytes.compare(0, expected.size(), expected) == 0);
    for (std::size_t at = expected.size(); at < bytes.size(); at += AdRecord::kSize) {
      const auto* ad = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
      ASSERT_EQ(ad[0], 200 + category.position) << "an ad in another category's file";
      std::uint32_t number;
      std::memcpy(&number, ad + 1, sizeof number);
      ASSERT_LT(number, kAppended);
      ++seen[number];
      EXPECT_GE(LoadInt16(ad + AdRecord::kDaysLeftOffset), 30000 - nights);
    }
  }
  int lost = 0, doubled = 0;
  for (int times : seen) lost += times == 0, doubled += times > 1;
  EXPECT_EQ(lost, 0) << "of " << kAppended << " over " << nights << " nights";
  EXPECT_EQ(doubled, 0);
  std::printf("%u ads appended over %d nights\n", kAppended, nights);
}

std::string OwnName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Every entry of a directory with its bytes and its change times, to see that nothing was touched.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st;
    lstat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] =
        std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_ctim.tv_nsec) + "/" +
        (entry.is_regular_file() ? ReadFileBytes(entry.path()) : std::string());
  }
  return entries;
}

TEST(LiveNight, AProgramFindingItsDirectoryInUseStopsAtOnceAndTouchesNothing) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  LayOut(dir, 3);
  fs::remove(dir / "PETS.DAT");  // qavcfg would create it, qavmaint would stop at it
  WriteFileBytes(dir / "QAV.CFG", "C:\\QAV\\\r\n1\r\n2\r\n3\r\n4\r\nQAV.ANS\r\nQAV.ASC\r\n");
  int held = open((dir / ".qav.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::map<std::string, std::string> before = Snapshot(dir);
  const fs::path err = scratch.Beside("err");
  const std::string holder = OwnName() + " (process " + std::to_string(getpid()) + ")";
  for (const char* program : {"qavmaint", "qavbull", "qavcfg"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(WaitFor(StartAsCron(program, dir, err)), 75);
    const std::string said = ReadFileBytes(err);
    EXPECT_NE(said.find(std::string(program) + ": the QAV directory " + dir.string() +
                        " is in use by " + holder),
              std::string::npos)
        << said;
    EXPECT_EQ(Snapshot(dir), before);
  }
  close(held);
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 2) << "the lock gone, the night runs";
}

// Two nights started a few milliseconds apart, as a sysop's run by hand beside cron's: one
// does the night, the other stops with 75 naming it and changes nothing, so every ad is in its
// own file, aged exactly once, and LiveAdCount lowered once.
TEST(LiveNight, ASecondNightStartedMeanwhileStopsAndChangesNothing) {
  const int kDelaysMs[] = {0, 1, 2, 3, 4, 6};
  int overlapped = 0;
  for (int delay : kDelaysMs) {
    SCOPED_TRACE("second run " + std::to_string(delay) + " ms after the first");
    ScopedTempDir scratch(ScratchRoot());
    const fs::path dir = scratch.path();
    std::map<std::string, std::string> files = LayOut(dir, 5000);
    const fs::path err[] = {scratch.Beside("1"), scratch.Beside("2")};
    pid_t first = StartAsCron("qavmaint", dir, err[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    pid_t second = StartAsCron("qavmaint", dir, err[1]);
    const int codes[] = {WaitFor(first), WaitFor(second)};
    const pid_t pids[] = {first, second};
    int nights = 0;
    for (int i = 0; i < 2; ++i) {
      const std::string said = ReadFileBytes(err[i]);
      if (codes[i] == 0) {
        ++nights;
        continue;
      }
      ASSERT_EQ(codes[i], 75) << said;
      ++overlapped;
      // The kernel's lock table can take milliseconds to read: a holder that finished meanwhile
      // is no longer named.
      const std::string holder = "in use by qavmaint (process " + std::to_string(pids[1 - i]);
      EXPECT_TRUE(said.find(holder) != std::string::npos ||
                  said.find("in use by another program") != std::string::npos)
          << said;
    }
    // Runs that did not meet each other both ran, one after the other: each night whole.
    ASSERT_GE(nights, 1);
    int dropped = 0;
    for (auto& [name, bytes] : files) {
      SCOPED_TRACE(name);
      std::string expected = bytes;
      for (int night = 0; night < nights; ++night) expected = AgedBytes(expected, &dropped);
      EXPECT_TRUE(ReadFileBytes(dir / name) == expected);
    }
    EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"), 30000 - dropped);
    EXPECT_FALSE(fs::exists(dir / "TEMP.DAT"));
  }
  // Most second runs start while the first still works, or the test shows nothing.
  EXPECT_GE(overlapped, 3);
}

volatile sig_atomic_t door_stops = 0;

// The door rewrites STATS.DAT the usual way, cut to nothing and written again, over and over
// while nights run: each night ends well, and STATS.DAT stays one whole record.
TEST(LiveNight, TheDoorRewritingStatsDuringTheNightIsNoCrash) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  LayOut(dir, 400);
  pid_t door = fork();
  if (door == 0) {
    // Told to stop, the door finishes the rewrite it is in.
    signal(SIGTERM, [](int) { door_stops = 1; });
    const std::string record = StatsBytes(11, 30000, 22);
    const std::string path = (dir / "STATS.DAT").string();
    while (!door_stops) {
      int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd >= 0) {
        if (write(fd, record.data(), record.size()) < 0) _exit(1);
        close(fd);
      }
      usleep(50);
    }
    _exit(0);
  }
  for (int night = 0; night < 20; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, "/dev/null", {"--again"})), 0);
  }
  kill(door, SIGTERM);
  EXPECT_EQ(WaitFor(door), 0);
  EXPECT_EQ(fs::file_size(dir / "STATS.DAT"), StatsRecord::kSize);
}

// The sysop takes a night waiting for a held ad file for hung, removes ".qav.lock" and starts
// another: the second meets the first at the night record and stops with 75 naming it, changing
// nothing; the first, once the door lets go, does the night alone.
TEST(LiveNight, ALockFileRemovedUnderAWaitingNightNeverLetsASecondRun) {
  ScopedTempDir scratch(ScratchRoot());
  if (!LeasesWork(scratch.path())) GTEST_SKIP() << "no leases here: a holder is not seen";
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 30);
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  KilledAtEnd caller(RunAside([&] {
    char byte;
    if (open((dir / "GARAGE.DAT").c_str(), O_RDWR) < 0 || write(ready[1], "!", 1) != 1) return 1;
    return read(go[0], &byte, 1) == 1 ? 0 : 1;  // the file let go as the process ends
  }));
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const fs::path err[] = {scratch.Beside("1"), scratch.Beside("2")};
  KilledAtEnd first(StartAsCron("qavmaint", dir, err[0], {"--busy-wait=30"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(fs::remove(dir / ".qav.lock"));
  const std::string garage = ReadFileBytes(dir / "GARAGE.DAT");
  const pid_t second = StartAsCron("qavmaint", dir, err[1], {"--again"});
  EXPECT_EQ(WaitFor(second), 75) << ReadFileBytes(err[1]);
  const std::string said = ReadFileBytes(err[1]);
  EXPECT_NE(said.find("in use by qavmaint (process " + std::to_string(first.pid()) + ")"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("holds the night record"), std::string::npos) << said;
  EXPECT_EQ(ReadFileBytes(dir / "GARAGE.DAT"), garage) << "the second run changed a file";
  ASSERT_EQ(write(go[1], "!", 1), 1);
  EXPECT_EQ(caller.Wait(), 0);
  EXPECT_EQ(first.Wait(), 0) << ReadFileBytes(err[0]);
  int dropped = 0;
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(ReadFileBytes(dir / name), AgedBytes(bytes, &dropped)) << name;
  EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"), 30000 - dropped);
}

}  // namespace
}  // namespace qav::test
