#ifndef QAV_TESTS_MAINT_RUNS_H_
#define QAV_TESTS_MAINT_RUNS_H_

// Nights of the built qavmaint run as cron runs them, for the tests that race, kill or hold it:
// started without a terminal, waited for, their files read back whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/ad_records.h"
#include "tests/pty_harness.h"
#include "tests/started_runs.h"

extern char** environ;

namespace qav::test {

/// Where the nights of these tests run: QAV_SCRATCH where it is set (the file system of coarse
/// change times the kill tests are run on as well); else in memory where there is some that
/// gives leases, since a race or a kill is no power loss and the disk's speed does not matter.
inline std::filesystem::path ScratchRoot() {
  if (const char* scratch = std::getenv("QAV_SCRATCH")) return scratch;
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0 &&
      LeasesWork("/dev/shm"))
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

/// Where strace is, from PATH; empty when it is not installed. The tests that kill or hold a
/// night at one of its system calls run it under strace.
inline std::string Strace() {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(path, dir, ':')) {
    if (!dir.empty() && access((dir + "/strace").c_str(), X_OK) == 0) return dir + "/strace";
  }
  return "";
}

/// Starts the built program `name` (or the program at the path `name`) in `dir` as cron does,
/// with the arguments `args` (StartProgram), in a process group of its own under the test.
inline pid_t StartAsCron(const std::string& name, const std::filesystem::path& dir,
                         const std::filesystem::path& err = "/dev/null",
                         std::vector<std::string> args = {}) {
  return StartProgram(name, dir, std::move(args), err, {}, /*own_group=*/true);
}

/// The exit code of `pid`, 128 + the signal that ended it.
inline int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// An ad tagged with where it was made: file (byte 0), number (bytes 1 to 4), so a record in the
/// wrong file or a lost one shows; the rest of the door bytes follow from the tag.
inline std::string TaggedAd(std::uint8_t file, std::uint32_t number, std::int16_t days) {
  AdRecord ad;
  for (std::size_t i = 0; i < ad.kSize; ++i)
    ad.bytes[i] = static_cast<std::uint8_t>(file + number * 7 + i);
  ad.bytes[0] = file;
  std::memcpy(&ad.bytes[1], &number, sizeof number);
  ad.SetDaysLeft(days);
  return std::string(reinterpret_cast<const char*>(ad.bytes.data()), ad.kSize);
}

/// The sixteen ad files of `ads` tagged ads each, DaysLeft 1 to 4 in turn; returns them by name.
inline std::map<std::string, std::string> LayOut(const std::filesystem::path& dir,
                                                 std::uint32_t ads) {
  std::map<std::string, std::string> files;
  for (const Category& category : kCategoryTable) {
    std::string bytes;
    for (std::uint32_t n = 0; n < ads; ++n) {
      bytes += TaggedAd(static_cast<std::uint8_t>(category.position), n,
                        static_cast<std::int16_t>(1 + n % 4));
    }
    std::string name(category.AdFileName);
    WriteFileBytes(dir / name, bytes);
    files[name] = bytes;
  }
  WriteFileBytes(dir / "STATS.DAT", StatsBytes(11, 30000, 22));
  return files;
}

/// What the built qavmaint --dry-run says every file of `dir` is tonight: aged today, all of
/// them, and nothing left to settle of a replacement under way (nothing owed, nothing kept).
inline void ExpectEveryFileAgedToday(const std::filesystem::path& dir) {
  PipeRun look = RunWithPipes("qavmaint", dir.string(), "", {}, {"--dry-run"});
  ASSERT_EQ(look.exit_code, 0) << look.error;
  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    std::size_t line = look.output.find("\n" + name + " ");
    ASSERT_NE(line, std::string::npos) << look.output;
    std::size_t end = look.output.find('\n', line + 1);
    EXPECT_TRUE(look.output.substr(line, end - line).ends_with(" aged")) << look.output;
  }
  EXPECT_NE(look.output.find("\nnight ran today at "), std::string::npos) << look.output;
  EXPECT_EQ(look.output.find(" of 16 files"), std::string::npos) << look.output;
  for (const Category& category : kCategoryTable)
    EXPECT_FALSE(std::filesystem::exists(dir / (".qav.old." + std::string(category.AdFileName))));
}

/// The door counting a caller's ad: LiveAdCount in `dir`'s STATS.DAT one higher, read and
/// written in place under the record lock a door takes. False when a step failed.
inline bool DoorRaisesLiveAdCount(const std::filesystem::path& dir) {
  const int fd = open((dir / "STATS.DAT").c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 6;
  std::uint8_t bytes[6];
  bool done = fcntl(fd, F_SETLKW, &lock) == 0 && pread(fd, bytes, 6, 0) == 6;
  if (done) {
    StoreInt16(bytes + 2, static_cast<std::int16_t>(LoadInt16(bytes + 2) + 1));
    done = pwrite(fd, bytes, 6, 0) == 6;
  }
  close(fd);
  return done;
}

/// STATS.DAT's six bytes with LiveAdCount one higher.
inline std::string WithLiveAdCountRaised(std::string stats) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(stats.data());
  StoreInt16(bytes + 2, static_cast<std::int16_t>(LoadInt16(bytes + 2) + 1));
  return stats;
}

/// A process of the test's own running `body`, its exit code what `body` returns.
inline pid_t RunAside(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

/// A child process that is killed and waited for when the object goes, unless Wait took it
/// first: a test that stops early leaves nothing running in its scratch directory.
class KilledAtEnd {
 public:
  explicit KilledAtEnd(pid_t pid) : pid_(pid) {}
  ~KilledAtEnd() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitFor(pid_);
    }
  }
  KilledAtEnd(const KilledAtEnd&) = delete;
  KilledAtEnd& operator=(const KilledAtEnd&) = delete;

  pid_t pid() const { return pid_; }
  /// The exit code, as WaitFor gives it.
  int Wait() {
    int code = WaitFor(pid_);
    pid_ = -1;
    return code;
  }

 private:
  pid_t pid_;
};

}  // namespace qav::test

#endif  // QAV_TESTS_MAINT_RUNS_H_
