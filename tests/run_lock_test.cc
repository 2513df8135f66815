// The lock of a QAV directory with real processes and real users: nobody but the door's user
// can hold it, a directory its user cannot even read still keeps a second night out, --wait
// waits for a holder to end, a signal ends the wait at once, and QAV_NO_LOCK=1 goes without.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/test_support.h"
#include "testing/test_users.h"
#include "tests/maint_runs.h"
#include "tests/pty_harness.h"
#include "tests/started_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A process that holds a lock (flock `operation`) on `path` as `user`, named `name`, until it
// is killed or `seconds` pass; made once it holds it. Without the user it stays root.
class Holder {
 public:
  Holder(const fs::path& path, int operation, const std::string& name, int seconds = 3600,
         const TestUser* user = nullptr) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      prctl(PR_SET_NAME, name.c_str());
      if (user != nullptr &&
          (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0))
        _exit(1);
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char said = fd >= 0 && flock(fd, operation | LOCK_NB) == 0 ? 'y' : 'n';
      if (write(ready[1], &said, 1) != 1) _exit(1);
      sleep(static_cast<unsigned>(seconds));
      _exit(0);
    }
    close(ready[1]);
    char said = 0;
    EXPECT_EQ(read(ready[0], &said, 1), 1);
    close(ready[0]);
    holds_ = said == 'y';
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool holds() const { return holds_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

class NightLock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    users_ = GetTestUsers(&why);
    if (!users_) GTEST_SKIP() << why;
    dir_.emplace(ScratchRoot());
    qav_ = dir_->path();
    err_ = dir_->Beside("err");
  }

  // The BBS user's QAV directory, readable by everyone, `ads` ads per file at DaysLeft 1 to 3.
  void LayOut(int ads, mode_t directory_mode = 0755, bool lock_file = true) {
    for (const Category& category : kCategoryTable) {
      std::string bytes;
      for (int n = 0; n < ads; ++n) {
        AdRecord ad{};
        ad.bytes[0] = static_cast<std::uint8_t>(category.position);
        ad.SetDaysLeft(static_cast<std::int16_t>(1 + n % 3));
        bytes.append(ad.bytes.begin(), ad.bytes.end());
      }
      Own(qav_ / category.AdFileName, bytes);
    }
    Own(qav_ / "STATS.DAT", StatsBytes(0, 30000, 0));
    if (lock_file) Own(qav_ / ".qav.lock", "", 0600);
    lchown(qav_.c_str(), users_->bbs.uid, users_->bbs.gid);
    chmod(qav_.c_str(), directory_mode);
  }

  void Own(const fs::path& path, const std::string& bytes, mode_t mode = 0644) const {
    WriteFileBytes(path, bytes);
    chmod(path.c_str(), mode);
    lchown(path.c_str(), users_->bbs.uid, users_->bbs.gid);
  }

  std::optional<TestUsers> users_;
  std::optional<ScopedTempDir> dir_;
  fs::path qav_;
  fs::path err_;
};

// A user of the machine with nothing to do with the BBS cannot open the lock file, and a lock on
// the directory itself stops no night any more: root's night and the BBS user's both run.
TEST_F(NightLock, AThirdUserCannotBlockANight) {
  LayOut(3, 0755, /*lock_file=*/false);
  EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {}, err_)), 0) << ReadFileBytes(err_);
  struct stat made {};
  ASSERT_EQ(lstat((qav_ / ".qav.lock").c_str(), &made), 0) << "the first night makes it";
  EXPECT_EQ(made.st_uid, users_->bbs.uid);
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  Holder on_lock_file(qav_ / ".qav.lock", LOCK_EX, "squatter", 3600, &users_->third);
  EXPECT_FALSE(on_lock_file.holds()) << "the third user opened the lock file";
  Holder on_directory(qav_, LOCK_EX, "squatter", 3600, &users_->third);
  Holder shared_on_directory(qav_, LOCK_SH, "squatter", 3600, &users_->third);
  ASSERT_TRUE(on_directory.holds() || shared_on_directory.holds());
  EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {}, err_)), 0) << ReadFileBytes(err_);
  std::string why;
  const std::string night = ProgramCopyFor("qavmaint", dir_->Beside("bin").string(),
                                           users_->bbs.uid, users_->bbs.gid, &why);
  if (night.empty()) GTEST_SKIP() << why;
  PipeRun as_bbs = RunWithPipes("/usr/bin/setpriv", qav_.string(), "", {},
                                {"--reuid=qavbbs", "--regid=qavbbs", "--init-groups", night});
  EXPECT_EQ(as_bbs.exit_code, 0) << as_bbs.error;
}

// Whoever holds the lock, shared (a look at what the night would do) or exclusive, is named.
TEST_F(NightLock, TheHolderIsNamedForASharedLockToo) {
  LayOut(3);
  for (int operation : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(operation == LOCK_SH ? "shared" : "exclusive");
    Holder looking(qav_ / ".qav.lock", operation, "qavlook", 3600, &users_->bbs);
    ASSERT_TRUE(looking.holds());
    EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {}, err_)), 75);
    EXPECT_EQ(ReadFileBytes(err_),
              "qavmaint: the QAV directory " + qav_.string() + " is in use by qavlook (process " +
                  std::to_string(looking.pid()) + "); nothing was changed, try again later\n");
  }
}

// A QAV directory its user may pass through but not read (mode 0311) was left unlocked, and two
// nights ran at once. Its lock file locks it all the same: two nights started together, 30 times,
// never overlap. Every ad is aged once: a night that meets the other stops with 75, and one that
// comes after it finds tonight's night done.
TEST_F(NightLock, AnUnreadableDirectoryNeverGivesTwoOverlappingNights) {
  int overlapped = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir_.emplace(ScratchRoot());
    qav_ = dir_->path();
    LayOut(300, 0311);
    const std::map<std::string, std::string> before = [&] {
      std::map<std::string, std::string> files;
      for (const Category& category : kCategoryTable)
        files[std::string(category.AdFileName)] = ReadFileBytes(qav_ / category.AdFileName);
      return files;
    }();
    const fs::path errs[] = {dir_->Beside("1"), dir_->Beside("2")};
    pid_t first = StartProgram("qavmaint", qav_, {}, errs[0]);
    pid_t second = StartProgram("qavmaint", qav_, {}, errs[1]);
    const int codes[] = {WaitFor(first), WaitFor(second)};
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
      if (codes[i] == 0) {
        ++finished;
        continue;
      }
      ASSERT_EQ(codes[i], 75) << ReadFileBytes(errs[i]);
      ++overlapped;
    }
    ASSERT_GE(finished, 1);
    int dropped = 0;
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(ReadFileBytes(qav_ / name) == AgedBytes(bytes, &dropped))
          << name << " not aged exactly once";
    }
    EXPECT_EQ(LiveAdCountIn(qav_ / "STATS.DAT"), 30000 - dropped);
  }
  EXPECT_GE(overlapped, 3) << "most second nights start while the first still works";
}

// --wait=5 takes the lock once the holder ends after 2 s; a wait that ends first stops with 75,
// saying how long it waited.
TEST_F(NightLock, WaitTakesTheLockWhenTheHolderEnds) {
  LayOut(3);
  {
    Holder night(qav_ / ".qav.lock", LOCK_EX, "qavmaint", 2);
    ASSERT_TRUE(night.holds());
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {"--wait=5"}, err_)), 0)
        << ReadFileBytes(err_);
    EXPECT_GT(SecondsSince(start), 1.5);
    EXPECT_LT(SecondsSince(start), 4.5);
  }
  Holder night(qav_ / ".qav.lock", LOCK_EX, "qavmaint", 3);
  ASSERT_TRUE(night.holds());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitFor(StartProgram("qavbull", qav_, {"--wait=1"}, err_)), 75);
  EXPECT_GT(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_EQ(ReadFileBytes(err_), "qavbull: the QAV directory " + qav_.string() +
                                     " was still in use by qavmaint (process " +
                                     std::to_string(night.pid()) +
                                     ") after 1 seconds; nothing was changed, try again later\n");
}

// A careless chmod -R a+rX opened the lock file to everyone, and a third user holds a shared
// lock on it: the night makes the lock file afresh, 0600, and runs; the old handle locks
// nothing, night after night.
TEST_F(NightLock, AnOpenedUpLockFileHeldByAnotherUserStopsNoNight) {
  LayOut(3);
  chmod((qav_ / ".qav.lock").c_str(), 0644);
  struct stat before {};
  ASSERT_EQ(lstat((qav_ / ".qav.lock").c_str(), &before), 0);
  Holder squatter(qav_ / ".qav.lock", LOCK_SH, "squatter", 3600, &users_->third);
  ASSERT_TRUE(squatter.holds());
  for (int night = 0; night < 2; ++night) {
    SCOPED_TRACE("night " + std::to_string(night + 1));
    EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {"--again"}, err_)), 0) << ReadFileBytes(err_);
  }
  struct stat after {};
  ASSERT_EQ(lstat((qav_ / ".qav.lock").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_uid, users_->bbs.uid);
  EXPECT_FALSE(fs::exists(qav_ / ".qav.lock.new"));
}

// --dry-run in a directory no run has used looks and makes nothing: no lock file, and the
// directory's times stay.
TEST_F(NightLock, ADryRunMakesNoLockFile) {
  LayOut(3, 0755, /*lock_file=*/false);
  const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, qav_.c_str(), long_ago, 0), 0);
  EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {"--dry-run"}, err_)), 0) << ReadFileBytes(err_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(qav_ / ".qav.lock")));
  struct stat directory {};
  ASSERT_EQ(stat(qav_.c_str(), &directory), 0);
  EXPECT_EQ(directory.st_mtim.tv_sec, 946684800);
}

// The sysop removes a "stale" lock file while a night waits for its holder, and a second run
// makes it anew and holds it: when the first holder ends, the waiting night finds its lock on a
// file no name leads to and waits for the second instead of running beside it.
TEST_F(NightLock, ARemovedLockFileNeverLetsTwoRunsTogether) {
  LayOut(3);
  const std::string ads = ReadFileBytes(qav_ / "FORSALE.DAT");
  std::optional<Holder> first(std::in_place, qav_ / ".qav.lock", LOCK_EX, "qavmaint", 3600,
                              &users_->bbs);
  ASSERT_TRUE(first->holds());
  pid_t waiting = StartProgram("qavmaint", qav_, {"--wait=20"}, err_);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::remove(qav_ / ".qav.lock");
  Own(qav_ / ".qav.lock", "", 0600);
  std::optional<Holder> second(std::in_place, qav_ / ".qav.lock", LOCK_EX, "qavbull", 3600,
                               &users_->bbs);
  ASSERT_TRUE(second->holds());
  first.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(waitpid(waiting, &status, WNOHANG), 0) << "the night ran beside the second holder";
  EXPECT_EQ(ReadFileBytes(qav_ / "FORSALE.DAT"), ads);
  second.reset();
  EXPECT_EQ(WaitAtMost(waiting, 10), 0) << ReadFileBytes(err_);
  EXPECT_EQ(ReadFileBytes(qav_ / "FORSALE.DAT"), AgedBytes(ads));
}

// SIGTERM from systemd or Ctrl-C from the sysop ends a wait for the lock at once, with its code;
// QAV_NO_LOCK=1 runs beside a holder on purpose.
TEST_F(NightLock, ASignalEndsTheWaitAtOnceAndNoLockGoesWithout) {
  LayOut(3);
  Holder night(qav_ / ".qav.lock", LOCK_EX, "qavmaint");
  ASSERT_TRUE(night.holds());
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    pid_t waiting = StartProgram("qavmaint", qav_, {"--wait"}, err_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point sent = Clock::now();
    kill(waiting, signal_number);
    EXPECT_EQ(WaitAtMost(waiting, 5), signal_number == SIGINT ? 255 : 128 + signal_number);
    EXPECT_LT(SecondsSince(sent), 1.0) << "not the hard exit's three seconds";
  }
  EXPECT_EQ(WaitFor(StartProgram("qavmaint", qav_, {}, err_, {"QAV_NO_LOCK=1"})), 0)
      << ReadFileBytes(err_);
  EXPECT_EQ(ReadFileBytes(err_), "");
}

}  // namespace
}  // namespace qav::test
