// qavmaint beside doors that behave as real ones do, with real processes: a caller who holds an
// ad file from before the night and appends to it later, a holder that never lets go, a holder
// and an appender over many nights, a door that updates STATS.DAT under its own lock, and
// callers who only read.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/test_support.h"
#include "testing/test_users.h"
#include "tests/maint_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name a forked door has in /proc: the test binary's own.
std::string Holder(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name + " (process " + std::to_string(pid) + ")";
}

bool Append(const fs::path& file, const std::string& bytes) {
  int fd = open(file.c_str(), O_WRONLY | O_APPEND);
  bool written =
      fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  return written;
}

// A caller in the door: COMMLST.DAT open for appending from before the night, an ad written
// after 1.3 s and another after 5 s, then the file let go. Returns once the file is open.
pid_t StartCaller(const fs::path& dir, const std::string& first, const std::string& second) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = RunAside([&] {
    int fd = open((dir / "COMMLST.DAT").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || write(ready[1], "!", 1) != 1) return 1;
    std::this_thread::sleep_for(1300ms);
    if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) return 1;
    std::this_thread::sleep_for(3700ms);
    if (write(fd, second.data(), second.size()) != static_cast<ssize_t>(second.size())) return 1;
    return close(fd) == 0 ? 0 : 1;
  });
  char byte;
  if (read(ready[0], &byte, 1) != 1) return -1;
  close(ready[0]);
  close(ready[1]);
  return pid;
}

// The caller's two ads are in COMMLST.DAT, aged once with the file, after its own ads aged once;
// every other file aged once.
void ExpectEverythingAgedOnce(const fs::path& dir, const std::map<std::string, std::string>& files,
                              const std::string& door_ads) {
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string expected = AgedBytes(name == "COMMLST.DAT" ? bytes + door_ads : bytes);
    EXPECT_TRUE(ReadFileBytes(dir / name) == expected);
  }
  int drops = 0;
  for (const auto& [name, bytes] : files) AgedBytes(bytes, &drops);
  EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"), 30000 - drops);
  EXPECT_FALSE(fs::exists(dir / "TEMP.DAT"));
  ExpectEveryFileAgedToday(dir);
}

// The night leaves COMMLST.DAT for after the others and waits for the caller to let go: the
// caller's ads are kept in their own file and aged with it, once.
TEST(MaintDoor, ACallerHoldingAFileFromBeforeTheNightIsWaitedFor) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  const std::string first = TaggedAd(201, 1, 10), second = TaggedAd(201, 2, 20);
  KilledAtEnd caller(StartCaller(dir, first, second));
  const fs::path err = scratch.Beside("err");
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 0) << ReadFileBytes(err);
  EXPECT_EQ(caller.Wait(), 0);
  ExpectEverythingAgedOnce(dir, files, first + second);
}

// Waited for only two seconds, the caller still holds COMMLST.DAT: it is left unaged and named;
// its first ad stands as written. The next run, once the caller has let go, ages it alone.
TEST(MaintDoor, ACallerHoldingAFilePastTheWaitLeavesItForTheNextRun) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  const std::string first = TaggedAd(201, 1, 10), second = TaggedAd(201, 2, 20);
  KilledAtEnd caller(StartCaller(dir, first, second));
  const fs::path err = scratch.Beside("err");
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err, {"--busy-wait=2"})), 75);
  EXPECT_EQ(ReadFileBytes(err), "qavmaint: COMMLST.DAT is held open for writing by " +
                                    Holder(caller.pid()) +
                                    "; it was not aged tonight, and the next run ages it\n");
  EXPECT_TRUE(ReadFileBytes(dir / "COMMLST.DAT") == files.at("COMMLST.DAT") + first);
  EXPECT_TRUE(ReadFileBytes(dir / "PETS.DAT") == AgedBytes(files.at("PETS.DAT")));
  EXPECT_EQ(caller.Wait(), 0);
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 0) << ReadFileBytes(err);
  ExpectEverythingAgedOnce(dir, files, first + second);
}

// A holder that never lets go: the night gives up on its file after --busy-wait, names it and
// ends 75; the run after it lets go ages that file once, and no other again.
TEST(MaintDoor, AHolderThatNeverLetsGoCostsOnlyItsFile) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  KilledAtEnd holder(RunAside([&] {
    if (open((dir / "GARAGE.DAT").c_str(), O_RDWR) < 0 || write(ready[1], "!", 1) != 1) return 1;
    pause();
    return 0;
  }));
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const fs::path err = scratch.Beside("err");
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err, {"--busy-wait=2"})), 75);
  EXPECT_EQ(ReadFileBytes(err), "qavmaint: GARAGE.DAT is held open for writing by " +
                                    Holder(holder.pid()) +
                                    "; it was not aged tonight, and the next run ages it\n");
  EXPECT_TRUE(ReadFileBytes(dir / "GARAGE.DAT") == files.at("GARAGE.DAT"));
  kill(holder.pid(), SIGKILL);
  holder.Wait();
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 0) << ReadFileBytes(err);
  ExpectEverythingAgedOnce(dir, files, "");
}

// Callers browsing every file, read-only, for the whole night: not one file is waited for (with
// no wait allowed, a file taken for held would end the night 75).
TEST(MaintDoor, CallersReadingEveryFileDelayNothing) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  KilledAtEnd callers(RunAside([&] {
    for (const Category& category : kCategoryTable) {
      if (open((dir / category.AdFileName).c_str(), O_RDONLY) < 0) return 1;
    }
    if (write(ready[1], "!", 1) != 1) return 1;
    pause();
    return 0;
  }));
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const fs::path err = scratch.Beside("err");
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err, {"--busy-wait=0"})), 0) << ReadFileBytes(err);
  ExpectEverythingAgedOnce(dir, files, "");
}

// Each ad of the doors (tag 200 + its file's position, its number) found once, in its own file,
// aged no more than the nights; returns how many were seen.
std::map<std::uint32_t, int> DoorAdsIn(const fs::path& dir,
                                       const std::map<std::string, std::string>& files,
                                       int nights) {
  std::map<std::uint32_t, int> seen;
  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    SCOPED_TRACE(name);
    const std::string bytes = ReadFileBytes(dir / name);
    EXPECT_EQ(bytes.size() % AdRecord::kSize, 0u);
    std::string own = files.at(name);
    for (int night = 0; night < nights; ++night) own = AgedBytes(own);
    EXPECT_TRUE(bytes.compare(0, own.size(), own) == 0) << "the file's own ads, aged each night";
    for (std::size_t at = own.size(); at + AdRecord::kSize <= bytes.size(); at += AdRecord::kSize) {
      const auto* ad = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
      EXPECT_EQ(ad[0], 200 + category.position) << "an ad in another category's file";
      std::uint32_t number;
      std::memcpy(&number, ad + 1, sizeof number);
      ++seen[number];
      EXPECT_GE(LoadInt16(ad + AdRecord::kDaysLeftOffset), 30000 - nights);
    }
  }
  return seen;
}

std::atomic<bool> doors_stop{false};

// Two doors over thirty nights: one holding COMMLST.DAT again and again and appending while it
// holds it (so it often waits in its open at a rename and writes to the old file), one
// appending by name with O_APPEND, half of its ads to COMMLST.DAT. No ad lost, none doubled.
TEST(MaintDoor, AHolderAndAnAppenderOverThirtyNightsLoseNothing) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 50);
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  // Numbers below 1,000,000 are the holder's, above them the appender's; each door tells how
  // many it wrote when it is stopped.
  auto door = [&](std::uint32_t first, bool holds) {
    return RunAside([&, first, holds] {
      signal(SIGTERM, [](int) { doors_stop = true; });
      std::uint32_t n = first;
      while (!doors_stop) {
        if (holds) {
          int fd = open((dir / "COMMLST.DAT").c_str(), O_WRONLY | O_APPEND);
          if (fd < 0) return 1;
          std::this_thread::sleep_for(2ms);
          std::string ad = TaggedAd(201, n++, 30000);
          if (write(fd, ad.data(), ad.size()) != static_cast<ssize_t>(ad.size())) return 1;
          close(fd);
          std::this_thread::sleep_for(1ms);
        } else {
          // Every other ad to COMMLST.DAT, where the holder keeps coming back.
          const Category& category = kCategoryTable[n % 2 == 0 ? 0 : n % 16];
          if (!Append(dir / category.AdFileName,
                      TaggedAd(static_cast<std::uint8_t>(200 + category.position), n++, 30000)))
            return 1;
          std::this_thread::sleep_for(300us);
        }
      }
      std::uint32_t written = n - first;
      return write(counts[1], &written, sizeof written) == sizeof written ? 0 : 1;
    });
  };
  KilledAtEnd holder(door(0, true));
  KilledAtEnd appender(door(1000000, false));
  const int kNights = 30;
  const fs::path err = scratch.Beside("err");
  for (int night = 0; night < kNights; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    ASSERT_EQ(WaitFor(StartAsCron("qavmaint", dir, err, {"--again", "--busy-wait=5"})), 0)
        << ReadFileBytes(err);
  }
  kill(holder.pid(), SIGTERM);
  kill(appender.pid(), SIGTERM);
  ASSERT_EQ(holder.Wait(), 0);
  ASSERT_EQ(appender.Wait(), 0);
  std::uint32_t written[2];
  ASSERT_EQ(read(counts[0], &written[0], sizeof written[0]), 4);
  ASSERT_EQ(read(counts[0], &written[1], sizeof written[1]), 4);
  const std::map<std::uint32_t, int> seen = DoorAdsIn(dir, files, kNights);
  int doubled = 0;
  for (const auto& [number, times] : seen) doubled += times > 1;
  EXPECT_EQ(seen.size(), written[0] + written[1]) << "ads lost";
  EXPECT_EQ(doubled, 0);
  std::printf("%u + %u door ads over %d nights\n", written[0], written[1], kNights);
}

// A door that adds to LiveAdCount in a read-modify-write of its own, under its own record lock
// as an emulator maps it, while nights run: no update of either is lost.
TEST(MaintDoor, ADoorUpdatingStatsUnderItsLockLosesNoCount) {
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 40);
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  KilledAtEnd door(RunAside([&] {
    signal(SIGTERM, [](int) { doors_stop = true; });
    int fd = open((dir / "STATS.DAT").c_str(), O_RDWR);
    if (fd < 0) return 1;
    std::uint32_t updates = 0;
    while (!doors_stop) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_len = StatsRecord::kSize;
      if (fcntl(fd, F_SETLKW, &range) != 0) continue;
      StatsRecord record;
      if (pread(fd, record.bytes.data(), record.kSize, 0) != 6) return 1;
      record.SetLiveAdCount(static_cast<std::int16_t>(record.LiveAdCount() + 1));
      std::this_thread::sleep_for(100us);  // the door thinks it over
      if (pwrite(fd, record.bytes.data(), record.kSize, 0) != 6) return 1;
      range.l_type = F_UNLCK;
      fcntl(fd, F_SETLK, &range);
      ++updates;
      std::this_thread::sleep_for(200us);
    }
    return write(counts[1], &updates, sizeof updates) == sizeof updates ? 0 : 1;
  }));
  const int kNights = 20;
  for (int night = 0; night < kNights; ++night) {
    ASSERT_EQ(WaitFor(StartAsCron("qavmaint", dir, "/dev/null", {"--again"})), 0);
  }
  kill(door.pid(), SIGTERM);
  ASSERT_EQ(door.Wait(), 0);
  std::uint32_t updates = 0;
  ASSERT_EQ(read(counts[0], &updates, sizeof updates), 4);
  int drops = 0;
  for (const auto& [name, bytes] : files) {
    std::string aged = bytes;
    for (int night = 0; night < kNights; ++night) aged = AgedBytes(aged, &drops);
  }
  EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"),
            static_cast<std::int16_t>(30000 + static_cast<int>(updates) - drops));
  std::printf("%u door updates over %d nights\n", updates, kNights);
}

// The night's wait is one allowance for all its files, however many doors hold one: two that
// never let go cost --busy-wait once. A stop asked for meanwhile (the BBS's SIGTERM, a sysop's
// Ctrl-C) ends the night at once, not when the wait runs out.
TEST(MaintDoor, TheWaitIsOneAllowanceAndAStopEndsItAtOnce) {
  ScopedTempDir scratch(ScratchRoot());
  if (!LeasesWork(scratch.path())) GTEST_SKIP() << "no leases here: a holder is not seen";
  const fs::path dir = scratch.path();
  LayOut(dir, 20);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  KilledAtEnd holder(RunAside([&] {
    if (open((dir / "GARAGE.DAT").c_str(), O_RDWR) < 0) return 1;
    if (open((dir / "PETS.DAT").c_str(), O_RDWR) < 0 || write(ready[1], "!", 1) != 1) return 1;
    pause();
    return 0;
  }));
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const fs::path err = scratch.Beside("err");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err, {"--busy-wait=1"})), 75);
  EXPECT_GE(SecondsSince(start), 1.0);
  EXPECT_LT(SecondsSince(start), 1.8) << "each held file waited for on its own";
  struct Stop {
    int signal_number;
    int code;
  };
  for (const Stop stop : {Stop{SIGTERM, 128 + SIGTERM}, Stop{SIGINT, 255}}) {
    SCOPED_TRACE(stop.signal_number);
    const pid_t night = StartAsCron("qavmaint", dir, err, {"--again", "--busy-wait=600"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(night, stop.signal_number), 0);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitAtMost(night, 5), stop.code);
    EXPECT_LT(SecondsSince(sent), 1.0) << "the stop was heard only when the wait ran out";
  }
}

// The door under an emulator as a user of its own: the ad files and STATS.DAT are that user's
// (group-writable for the BBS's user, who runs the night), so the night can take no lease and
// hears the doors instead. Two slow doors, each opening a file with O_APPEND and writing its ad
// up to a second later, then adding one to LiveAdCount under the record lock, over thirty
// nights (the files given back to the door's user before each, so that no night has a lease):
// every ad once in its own file and LiveAdCount exact. The night says it had no lease. A door
// that opened a file before the night began is not heard until it writes, so the old file stays
// kept until the next run: the nights here come a door's longest hold apart, as real ones come
// a day apart.
TEST(MaintDoor, SlowDoorsAsTheFilesOwnerLoseNoAdToNightsWithoutLeases) {
  std::string why;
  const std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  auto give_to_door = [&] {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".qav")) continue;
      ASSERT_EQ(lchown(entry.path().c_str(), users->peer.uid, users->shared), 0);
      ASSERT_EQ(chmod(entry.path().c_str(), 0664), 0);
    }
  };
  give_to_door();
  ASSERT_EQ(chown(dir.c_str(), users->bbs.uid, users->shared), 0);
  ASSERT_EQ(chmod(dir.c_str(), 02775), 0);
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  auto door = [&](std::uint32_t first) {
    return RunAside([&, first] {
      if (initgroups(users->peer.name.c_str(), users->peer.gid) != 0 ||
          setgid(users->peer.gid) != 0 || setuid(users->peer.uid) != 0)
        return 120;
      signal(SIGTERM, [](int) { doors_stop = true; });
      std::uint32_t n = first;
      while (!doors_stop) {
        const Category& category = kCategoryTable[(n * 7 + first) % 16];
        const int fd = open((dir / category.AdFileName).c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + (n * 389) % 900));
        const std::string ad =
            TaggedAd(static_cast<std::uint8_t>(200 + category.position), n, 30000);
        if (write(fd, ad.data(), ad.size()) != static_cast<ssize_t>(ad.size())) return 1;
        close(fd);
        ++n;
        if (!DoorRaisesLiveAdCount(dir)) return 1;
        std::this_thread::sleep_for(50ms);
      }
      std::uint32_t written = n - first;
      return write(counts[1], &written, sizeof written) == sizeof written ? 0 : 1;
    });
  };
  KilledAtEnd first(door(0));
  KilledAtEnd second(door(1000000));
  const int kNights = 30;
  const fs::path err = scratch.Beside("err");
  const std::vector<std::string> as_bbs = {"--reuid=qavbbs", "--regid=qavshare",
                                           "--init-groups",  BinPath("qavmaint"),
                                           "--again",        "--busy-wait=5"};
  for (int night = 0; night < kNights; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    give_to_door();
    ASSERT_EQ(WaitFor(StartProgram("/usr/bin/setpriv", dir, as_bbs, err)), 0) << ReadFileBytes(err);
    EXPECT_NE(ReadFileBytes(err).find("no lease could be had on "), std::string::npos)
        << ReadFileBytes(err);
    std::this_thread::sleep_for(1100ms);
  }
  kill(first.pid(), SIGTERM);
  kill(second.pid(), SIGTERM);
  ASSERT_EQ(first.Wait(), 0);
  ASSERT_EQ(second.Wait(), 0);
  std::uint32_t written[2];
  ASSERT_EQ(read(counts[0], &written[0], sizeof written[0]), 4);
  ASSERT_EQ(read(counts[0], &written[1], sizeof written[1]), 4);
  // The night after the doors went copies what they wrote to files it had already replaced.
  ASSERT_EQ(WaitFor(StartProgram("/usr/bin/setpriv", dir, as_bbs, err)), 0) << ReadFileBytes(err);
  const std::map<std::uint32_t, int> seen = DoorAdsIn(dir, files, kNights + 1);
  int doubled = 0;
  for (const auto& [number, times] : seen) doubled += times > 1;
  EXPECT_EQ(seen.size(), written[0] + written[1]) << "ads lost";
  EXPECT_EQ(doubled, 0);
  // Every ad of the files' own expired within four nights; the doors counted each of theirs.
  EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"),
            static_cast<std::int16_t>(30000 - 16 * 20 + written[0] + written[1]));
  std::printf("%u + %u slow door ads over %d nights without a lease\n", written[0], written[1],
              kNights);
}

// A door opens COMMLST.DAT in the moment of its rename (the night held there by strace, which
// delays each rename) and so waits in its open for the old file, which it writes its ad to two
// seconds later. The night, waiting to move that late ad, is killed (a crash, kill -9). The old
// file was kept under its second name before the rename: the next run moves the ad, ages
// nothing twice and leaves LiveAdCount exact.
TEST(MaintDoor, ANightKilledWhileALateAdIsWrittenLeavesItToTheNextRun) {
  if (Strace().empty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  ScopedTempDir scratch(ScratchRoot());
  if (!LeasesWork(scratch.path())) GTEST_SKIP() << "no leases here: no door waits at a rename";
  const fs::path dir = scratch.path();
  const std::map<std::string, std::string> files = LayOut(dir, 20);
  const fs::path file = dir / "COMMLST.DAT";
  int go[2], late[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(late), 0);
  KilledAtEnd door(RunAside([&] {
    char byte;
    if (read(go[0], &byte, 1) != 1) return 1;
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    struct stat opened {
    }, named{};
    if (fd < 0 || fstat(fd, &opened) != 0 || stat(file.c_str(), &named) != 0) return 1;
    if (opened.st_ino == named.st_ino) return 2;  // the new file: not the case under test
    if (write(late[1], "!", 1) != 1) return 1;
    std::this_thread::sleep_for(2s);
    const std::string ad = TaggedAd(201, 7, 30000);
    if (write(fd, ad.data(), ad.size()) != static_cast<ssize_t>(ad.size())) return 1;
    return close(fd) == 0 ? 0 : 1;
  }));
  const fs::path err = scratch.Beside("err");
  KilledAtEnd traced(
      StartAsCron(Strace(), dir, err,
                  {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                   "inject=renameat:delay_enter=700000", BinPath("qavmaint"), "--busy-wait=60"}));
  // The old file's second name stands: the rename is next, held back.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(dir / ".qav.old.COMMLST.DAT")) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << ReadFileBytes(err);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(write(go[1], "!", 1), 1);
  pollfd came{late[0], POLLIN, 0};
  ASSERT_EQ(poll(&came, 1, 20000), 1) << "the door never opened the old file";
  std::this_thread::sleep_for(300ms);
  const pid_t night = ChildOf(traced.pid());
  ASSERT_GT(night, 0) << "the night ended without waiting for the late ad";
  ASSERT_EQ(kill(night, SIGKILL), 0);
  traced.Wait();
  ASSERT_EQ(door.Wait(), 0);
  ASSERT_TRUE(fs::exists(dir / ".qav.old.COMMLST.DAT"));
  EXPECT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 0) << ReadFileBytes(err);
  const std::map<std::uint32_t, int> seen = DoorAdsIn(dir, files, 1);
  EXPECT_EQ(seen, (std::map<std::uint32_t, int>{{7, 1}}));
  int drops = 0;
  for (const auto& [name, bytes] : files) AgedBytes(bytes, &drops);
  EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"), 30000 - drops);
  ExpectEveryFileAgedToday(dir);
}

}  // namespace
}  // namespace qav::test
