// A door that comes for an ad file while the night renames it: its open waits under the night's
// lease, and once the rename is through it opens the old file. What it writes there is moved to
// the new file before any other door may write there; none is lost, none out of order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;
using test::StatsBytes;

// A door in a process of its own that opens FORSALE.DAT for writing (appending, or as a DOS
// door does, seeking to the end), and writes its ad once told to, or at once.
class WaitingDoor {
 public:
  enum class Way { kAppend, kSeekToTheEnd };
  WaitingDoor(const std::string& ad, Way way, bool at_once) : at_once_(at_once) {
    int go[2];
    if (pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(go[1]);
      int fd = open("FORSALE.DAT", way == Way::kAppend ? O_WRONLY | O_APPEND : O_WRONLY);
      char byte;
      if (fd < 0 || (!at_once && read(go[0], &byte, 1) != 1)) _exit(1);
      if (way == Way::kSeekToTheEnd && lseek(fd, 0, SEEK_END) < 0) _exit(1);
      _exit(write(fd, ad.data(), ad.size()) == static_cast<ssize_t>(ad.size()) ? 0 : 1);
    }
    close(go[0]);
    go_ = go[1];
  }
  ~WaitingDoor() { Finish(); }

  /// Returns once the door waits in its open for a lease of the night's.
  bool WaitsInItsOpen() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
      std::string where;
      std::getline(wchan, where);
      if (where.find("break_lease") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  /// The door writes its ad (if it has not), closes the file and ends; true when all of it
  /// went well.
  bool Finish() {
    if (pid_ <= 0) return false;
    const bool told = at_once_ || write(go_, "!", 1) == 1;
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  bool at_once_;
  pid_t pid_ = -1;
  int go_ = -1;
};

// Door A comes for the file just before the rename and waits in its open; once let in it has
// the old file, and writes there late. Door B opens the file by name after the rename, and
// waits until A's late ad is moved into the new file: B's ad, written where it found the end,
// lands after A's, and neither is lost or written over.
TEST(LateAds, ADoorLetInAtTheRenameLosesNothingAndKeepsItsOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to see where a door waits (/proc/PID/wchan)";
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door waits in no open";
  test::WriteEmptyAdFiles();
  const std::string ads = AdBytes({MakeAd(4, 1), MakeAd(1, 2), MakeAd(7, 3)});
  WriteFileBytes("FORSALE.DAT", ads);
  WriteFileBytes("STATS.DAT", StatsBytes(0, 10, 0));
  // DaysLeft 1 each: kept as written shows neither was aged.
  const std::string late = AdBytes({MakeAd(1, 50)});
  const std::string by_name = AdBytes({MakeAd(1, 51)});

  FaultyFileSystem files;
  std::unique_ptr<WaitingDoor> a, b;
  bool renamed = false, b_waited = false, a_done = false;
  files.before = [&](const FileOperation& operation) {
    if (operation.name == "PutInPlace FORSALE.DAT") {
      a = std::make_unique<WaitingDoor>(late, WaitingDoor::Way::kAppend, false);
      EXPECT_TRUE(a->WaitsInItsOpen());
      renamed = true;
    } else if (renamed && !b && operation.name == "TakeReadLease" &&
               operation.file == "FORSALE.DAT") {
      // A is let in; B comes by name and must wait for the new file.
      b = std::make_unique<WaitingDoor>(by_name, WaitingDoor::Way::kSeekToTheEnd, true);
      b_waited = b->WaitsInItsOpen();
      a_done = a->Finish();
    }
    return kOk;
  };
  TestConsole test;
  RunMaintenance(test.console, files);
  ASSERT_TRUE(renamed && b);
  EXPECT_TRUE(b_waited) << "a door wrote to the new file before the late ads were in";
  EXPECT_TRUE(a_done);
  EXPECT_TRUE(b->Finish());
  EXPECT_TRUE(ReadFileBytes("FORSALE.DAT") == AgedBytes(ads) + late + by_name);
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 9);
  EXPECT_FALSE(std::filesystem::exists(".qav.old.FORSALE.DAT"));
}

// Door A, let in to the old file at the rename, writes its late ad and lets go just as the
// night looks whether a door wants the new file; A itself then comes for the new file by name.
// A's late ad goes in first: the night looks at the old file again before it lets A in.
TEST(LateAds, ADoorThatLetGoOfTheOldFileAsItCameForTheNewKeepsItsOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to see where a door waits (/proc/PID/wchan)";
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door waits in no open";
  test::WriteEmptyAdFiles();
  const std::string ads = AdBytes({MakeAd(4, 1), MakeAd(1, 2), MakeAd(7, 3)});
  WriteFileBytes("FORSALE.DAT", ads);
  WriteFileBytes("STATS.DAT", StatsBytes(0, 10, 0));
  const std::string late = AdBytes({MakeAd(1, 60)});
  const std::string next = AdBytes({MakeAd(1, 61)});
  FaultyFileSystem files;
  std::unique_ptr<WaitingDoor> a, again;
  bool let_in = false, came_again = false;
  files.before = [&](const FileOperation& operation) {
    if (operation.name == "PutInPlace FORSALE.DAT") {
      a = std::make_unique<WaitingDoor>(late, WaitingDoor::Way::kAppend, false);
      EXPECT_TRUE(a->WaitsInItsOpen());
    } else if (a && !let_in && operation.name == "ReleaseLease" &&
               operation.file == "FORSALE.DAT") {
      let_in = true;
    } else if (let_in && !again && operation.name == "LeaseBroken") {
      EXPECT_TRUE(a->Finish());
      again = std::make_unique<WaitingDoor>(next, WaitingDoor::Way::kSeekToTheEnd, true);
      came_again = again->WaitsInItsOpen();
    }
    return kOk;
  };
  TestConsole test;
  RunMaintenance(test.console, files);
  ASSERT_TRUE(again) << "the night never looked whether a door wanted the new file";
  EXPECT_TRUE(came_again);
  EXPECT_TRUE(again->Finish());
  EXPECT_TRUE(ReadFileBytes("FORSALE.DAT") == AgedBytes(ads) + late + next)
      << "the late ad went in after the door's next one";
}

// A door that looked FORSALE.DAT up just before the rename, and reaches its open of the old
// file only while the night works on the next file (scheduled out in between, on a busy
// machine): the old file is still guarded then, so the door waits, and its ad is moved in.
TEST(LateAds, ADoorWhoseOpenReachesTheOldFileAfterTheRenameIsStillHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to see where a door waits (/proc/PID/wchan)";
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: a door waits in no open";
  test::WriteEmptyAdFiles();
  const std::string ads = AdBytes({MakeAd(4, 1), MakeAd(1, 2)});
  WriteFileBytes("FORSALE.DAT", ads);
  WriteFileBytes("STATS.DAT", StatsBytes(0, 10, 0));
  const std::string late = AdBytes({MakeAd(1, 60)});
  int looked[2], go[2];
  ASSERT_EQ(pipe(looked), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t door = -1;
  bool waited = false;
  FaultyFileSystem files;
  files.before = [&](const FileOperation& operation) {
    if (operation.name == "PutInPlace FORSALE.DAT" && door < 0) {
      door = fork();
      if (door == 0) {
        // The lookup alone, then the open through it: the old file, whatever the name is now.
        int path = open("FORSALE.DAT", O_PATH);
        char byte = 0;
        if (path < 0 || write(looked[1], "!", 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
        const std::string self = "/proc/self/fd/" + std::to_string(path);
        int fd = open(self.c_str(), O_WRONLY | O_APPEND);
        _exit(fd >= 0 && write(fd, late.data(), late.size()) == static_cast<ssize_t>(late.size())
                  ? 0
                  : 1);
      }
      char byte = 0;
      EXPECT_EQ(read(looked[0], &byte, 1), 1);
    } else if (operation.name == "Open PERSONAL.DAT" && door > 0 && !waited) {
      EXPECT_EQ(write(go[1], "!", 1), 1);
      waited = true;
      std::string where;
      for (int tries = 0; tries < 2000 && where.find("break_lease") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ifstream wchan("/proc/" + std::to_string(door) + "/wchan");
        std::getline(wchan, where);
      }
      EXPECT_NE(where.find("break_lease"), std::string::npos) << "the old file was let go";
    }
    return kOk;
  };
  TestConsole test;
  RunMaintenance(test.console, files);
  ASSERT_GT(door, 0);
  int status = -1;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ReadFileBytes("FORSALE.DAT") == AgedBytes(ads) + late) << "the late ad was lost";
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 9);
  EXPECT_FALSE(std::filesystem::exists(".qav.old.FORSALE.DAT"));
  for (int fd : {looked[0], looked[1], go[0], go[1]}) close(fd);
}

}  // namespace
}  // namespace qav
