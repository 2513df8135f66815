// A door that comes for an ad file while the night renames it: its open waits under the night's
// lease, and once the rename is through it opens the old file. What it writes there is moved to
// the new file; the door's next ad, appended by name, lands in the new file too; none is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "maint/expiry_pass.h"
#include "maint/night_test_fixture.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;
using test::StatsBytes;

// A door in a process of its own that opens FORSALE.DAT to append, and writes its ad only once
// told to; the open waits while the night holds its lease.
class WaitingDoor {
 public:
  explicit WaitingDoor(const std::string& ad) {
    int go[2];
    if (pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(go[1]);
      int fd = open("FORSALE.DAT", O_WRONLY | O_APPEND);
      char byte;
      if (fd < 0 || read(go[0], &byte, 1) != 1) _exit(1);
      _exit(write(fd, ad.data(), ad.size()) == static_cast<ssize_t>(ad.size()) ? 0 : 1);
    }
    close(go[0]);
    go_ = go[1];
  }
  ~WaitingDoor() { Finish(); }

  /// Returns once the door waits in its open for the night's lease.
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
  /// The door writes its ad, closes the file and ends; true when all of it went well.
  bool Finish() {
    if (pid_ <= 0) return false;
    if (write(go_, "!", 1) != 1) return false;
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

TEST(LateAds, ADoorLetInAtTheRenameLosesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to see where the door waits (/proc/PID/wchan)";
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  const std::string ads = AdBytes({MakeAd(4, 1), MakeAd(1, 2), MakeAd(7, 3)});
  WriteFileBytes("FORSALE.DAT", ads);
  WriteFileBytes("STATS.DAT", StatsBytes(0, 10, 0));
  // DaysLeft 1 each: kept as written shows neither was aged.
  const std::string late = AdBytes({MakeAd(1, 50)});
  const std::string by_name = AdBytes({MakeAd(1, 51)});

  FaultyFileSystem files;
  std::unique_ptr<WaitingDoor> door;
  bool renamed = false, looked_again = false, appended = false, door_done = false;
  files.before = [&](const FileOperation& operation) {
    if (operation.name == "PutInPlace FORSALE.DAT") {
      // The door comes for the file just before the rename, and waits for the lease.
      door = std::make_unique<WaitingDoor>(late);
      EXPECT_TRUE(door->WaitsInItsOpen());
      renamed = true;
    } else if (renamed && !looked_again && operation.name == "TakeReadLease") {
      // Let in, it writes to the old file and lets go while the night looks for writers.
      looked_again = true;
      door_done = door->Finish();
    } else if (looked_again && !appended && operation.name == "Append") {
      // Its next ad, by name, goes to the new file just before the late one is moved there.
      appended = true;
      int fd = open("FORSALE.DAT", O_WRONLY | O_APPEND);
      EXPECT_EQ(write(fd, by_name.data(), by_name.size()), static_cast<ssize_t>(by_name.size()));
      close(fd);
    }
    return kOk;
  };
  TestConsole test;
  RunExpiryPass(test.console, files);
  EXPECT_TRUE(renamed && looked_again && appended);
  EXPECT_TRUE(door_done);
  EXPECT_TRUE(ReadFileBytes("FORSALE.DAT") == AgedBytes(ads) + by_name + late);
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 9);
}

}  // namespace
}  // namespace qav
