// Ad files another process holds: a reader never delays the night; a writer has the file left
// for after the others and waited for; one held past the wait is left unaged, named, for the
// next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "data/category.h"
#include "files/file_holder.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "process/program.h"
#include "testing/holding_process.h"

namespace qav {
namespace {

using namespace std::chrono_literals;
using test::AdBytes;
using test::AgedBytes;
using test::HoldingProcess;
using test::LiveAdCountIn;
using test::MakeAd;
using test::StatsBytes;

constexpr std::int16_t kLive = 100;

std::map<std::string, std::string> WriteNight() {
  std::map<std::string, std::string> files;
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    files[name] = AdBytes({MakeAd(6, category.position), MakeAd(1, 50 + category.position)});
    WriteFileBytes(name, files[name]);
  }
  WriteFileBytes("STATS.DAT", StatsBytes(1, kLive, 2));
  return files;
}

struct Ended {
  int code = 0;
  std::string said;
  std::vector<std::string> opened;  // the ad files in the order the night took them up
};

Ended RunNight(std::chrono::milliseconds busy_wait, FileSystem& files = HostFiles()) {
  NightOptions options;
  options.busy_wait = busy_wait;
  test::StatusConsole test;
  Ended ended;
  try {
    RunMaintenanceWith(test.console, files, options);
  } catch (const RunRefused& refused) {
    ended = {refused.code, refused.message, {}};
  }
  for (const std::string& text : test.presenter.status_texts) {
    if (text.starts_with("Opening ")) ended.opened.push_back(text.substr(8, text.size() - 11));
  }
  return ended;
}

std::vector<std::string> TableOrder() {
  std::vector<std::string> names;
  for (const Category& category : kCategoryTable) names.emplace_back(category.AdFileName);
  return names;
}

TEST(HeldFiles, ReadersNeverDelayTheNight) {
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door holding a file is not seen";
  const std::map<std::string, std::string> before = WriteNight();
  HoldingProcess callers([] {
    for (const Category& category : kCategoryTable) {
      if (open(std::string(category.AdFileName).c_str(), O_RDONLY) < 0) return false;
    }
    return true;
  });
  ASSERT_TRUE(callers.ready());
  Ended ended = RunNight(0ms);
  EXPECT_EQ(ended.code, 0) << ended.said;
  EXPECT_EQ(ended.opened, TableOrder()) << "a file a caller reads was left for later";
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
}

TEST(HeldFiles, AFileHeldPastTheWaitIsLeftUnagedAndTheNextRunAgesIt) {
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door holding a file is not seen";
  const std::map<std::string, std::string> before = WriteNight();
  auto door = std::make_unique<HoldingProcess>([] { return open("FREE.DAT", O_WRONLY) >= 0; });
  ASSERT_TRUE(door->ready());
  Ended ended = RunNight(200ms);
  EXPECT_EQ(ended.code, 75);
  EXPECT_EQ(ended.said, "qavmaint: FREE.DAT is held open for writing by " +
                            DescribeProcess(door->pid()) +
                            "; it was not aged tonight, and the next run ages it");
  EXPECT_EQ(ReadFileBytes("FREE.DAT"), before.at("FREE.DAT"));
  int drops = 0;
  for (const auto& [name, bytes] : before) {
    if (name != "FREE.DAT") {
      EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes, &drops)) << name;
    }
  }
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - drops);

  door->Release();
  Ended next = RunNight(200ms);
  EXPECT_EQ(next.code, 0) << next.said;
  EXPECT_EQ(next.opened, std::vector<std::string>{"FREE.DAT"});
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - 16);
}

// A caller in the door holds the file from before the night and appends a while later: the
// night does the others first and waits for it, and its ad is aged with the file, once.
TEST(HeldFiles, AFileLetGoDuringTheWaitIsAgedAfterTheOthers) {
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door holding a file is not seen";
  const std::map<std::string, std::string> before = WriteNight();
  const std::string ad = AdBytes({MakeAd(5, 99)});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t door = fork();
  if (door == 0) {
    int fd = open("COMMLST.DAT", O_WRONLY | O_APPEND);
    if (fd < 0 || write(ready[1], "!", 1) != 1) _exit(1);
    std::this_thread::sleep_for(300ms);
    _exit(write(fd, ad.data(), ad.size()) == static_cast<ssize_t>(ad.size()) ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  Ended ended = RunNight(10s);
  int status = 0;
  waitpid(door, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ended.code, 0) << ended.said;
  std::vector<std::string> order = TableOrder();
  order.push_back("COMMLST.DAT");  // tried first, then again after the others
  EXPECT_EQ(ended.opened, order);
  EXPECT_EQ(ReadFileBytes("COMMLST.DAT"), AgedBytes(before.at("COMMLST.DAT") + ad));
}

// A door that holds STATS.DAT open and keeps it locked past the wait: the ad files are aged,
// LiveAdCount still owes their drops, the sysop is told; the next run takes them off, once.
TEST(HeldFiles, StatsLockedPastTheWaitLeavesTheDropsOwed) {
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door holding a file is not seen";
  std::map<std::string, std::string> before = WriteNight();
  auto door = std::make_unique<HoldingProcess>([] {
    int fd = open("STATS.DAT", O_RDWR);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 6;
    return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
  });
  ASSERT_TRUE(door->ready());
  Ended ended = RunNight(100ms);
  EXPECT_EQ(ended.code, 75);
  EXPECT_EQ(ended.said, "qavmaint: STATS.DAT is locked by " + DescribeProcess(door->pid()) +
                            "; LiveAdCount still owes 16 drops, which the next run takes off");
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive);
  door->Release();
  Ended next = RunNight(100ms);
  EXPECT_EQ(next.code, 0);
  EXPECT_NE(next.said.find("tonight's night is done"), std::string::npos) << next.said;
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  EXPECT_EQ(LiveAdCountIn("STATS.DAT"), kLive - 16);
}

// Where the host gives no lease, a door that had an ad file open for writing from before the
// night is not seen: the night replaces the file, keeps the old one under its second name, and
// the next run moves what the door wrote there into the file before it ages it; nothing lost.
TEST(HeldFiles, WithoutLeasesADoorsLaterAdsAreKeptForTheNextRun) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> before = WriteNight();
  FaultyFileSystem files;
  files.leases = false;
  int door_fd = open("FORSALE.DAT", O_WRONLY | O_APPEND);
  ASSERT_GE(door_fd, 0);
  Ended ended = RunNight(100ms, files);
  EXPECT_EQ(ended.code, 0);
  EXPECT_NE(ended.said.find("no lease could be had on COMMLST.DAT"), std::string::npos)
      << ended.said;
  // What hearing cannot keep is said too: a DOS door's write where it found the end.
  EXPECT_NE(ended.said.find("seeks to the end before it writes"), std::string::npos) << ended.said;
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  EXPECT_TRUE(std::filesystem::exists(".qav.old.FORSALE.DAT"));
  // The door writes the ad of a caller who came after the night.
  const std::string late = AdBytes({MakeAd(3, 99)});
  ASSERT_EQ(write(door_fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  close(door_fd);
  // The next night has the leases: the files are its own now, made by the night before.
  NightOptions next_day;
  next_day.clock = [] { return Instant{InstantNow().utc + 86400, 0}; };
  next_day.busy_wait = 100ms;
  TestConsole test;
  try {
    RunMaintenanceWith(test.console, HostFiles(), next_day);
  } catch (const RunRefused& refused) {
    EXPECT_EQ(refused.code, 0) << refused.message;
  }
  EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), AgedBytes(AgedBytes(before.at("FORSALE.DAT")) + late));
  if (LeasesWork(".")) {
    EXPECT_FALSE(std::filesystem::exists(".qav.old.FORSALE.DAT"));
  }
  EXPECT_EQ(ReadFileBytes("PETS.DAT"), AgedBytes(AgedBytes(before.at("PETS.DAT"))));
}

// A door that opens the file again and again without a pause is let in so many times, then
// waits in its open through the rename: the night neither goes round for ever nor leaves the
// file, and every ad the door wrote is there once.
TEST(HeldFiles, ADoorComingAgainAndAgainIsLetInSoManyTimes) {
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door waits in no open";
  std::map<std::string, std::string> before = WriteNight();
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  fcntl(stop[0], F_SETFL, O_NONBLOCK);
  const pid_t door = fork();
  if (door == 0) {
    close(stop[1]);
    char byte;
    for (std::uint32_t n = 0; read(stop[0], &byte, 1) < 0; ++n) {
      const std::string ad = AdBytes({MakeAd(7, 9000 + n)});
      int fd = open("FORSALE.DAT", O_WRONLY | O_APPEND);
      if (fd < 0 || write(fd, ad.data(), ad.size()) != static_cast<ssize_t>(ad.size())) _exit(1);
      close(fd);
      usleep(200);
    }
    _exit(0);
  }
  close(stop[0]);
  FaultyFileSystem files;
  int let_in = 0;
  files.before = [&](const FileOperation& operation) {
    if (operation.name == "ReleaseLease" && operation.file == "FORSALE.DAT") ++let_in;
    return kOk;
  };
  Ended ended = RunNight(100ms, files);
  close(stop[1]);
  int status = 0;
  waitpid(door, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ended.code, 0) << ended.said;
  EXPECT_LE(let_in, 55) << "a door let in without a bound";
  // The night's ads aged, the door's after them in the order it wrote them, each once: aged
  // those the night found in the file, as written those it wrote while the night was at it.
  const std::string now = ReadFileBytes("FORSALE.DAT");
  const std::string aged = AgedBytes(before.at("FORSALE.DAT"));
  ASSERT_GE(now.size(), aged.size() + AdRecord::kSize);
  EXPECT_TRUE(now.compare(0, aged.size(), aged) == 0);
  bool as_written = false;
  for (std::size_t at = aged.size(), n = 0; at < now.size(); at += AdRecord::kSize, ++n) {
    const std::uint32_t seed = 9000 + static_cast<std::uint32_t>(n);
    const std::string written = AdBytes({MakeAd(7, seed)}), night = AdBytes({MakeAd(6, seed)});
    as_written = as_written || now.compare(at, written.size(), written) == 0;
    EXPECT_TRUE(now.compare(at, written.size(), as_written ? written : night) == 0)
        << "the door's ad " << n;
  }
}

}  // namespace
}  // namespace qav
