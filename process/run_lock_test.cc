#include "process/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "testing/open_watch.h"
#include "testing/test_support.h"
#include "testing/test_users.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Shared or exclusive, whole-file or record: whoever holds a lock on the file is named.
TEST(LockHolder, AnyLockOfThatFileHolds) {
  const char* const kLocks =
      "1: POSIX  ADVISORY  WRITE 111 08:01:500 0 EOF\n"
      "2: FLOCK  ADVISORY  READ  222 08:01:501 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 333 08:01:502 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 444 fd:02:500 0 EOF\n"
      "5: -> FLOCK  ADVISORY  WRITE 555 08:01:503 0 EOF\n"
      "6: OFDLCK ADVISORY  WRITE -1 08:01:504 0 EOF\n"
      "7: LEASE  ACTIVE    READ  777 08:01:505 0 EOF\n"
      "8: POSIX  ADVISORY  READ  888 08:01:506 0 EOF\n"
      "9: FLOCK  ADVISORY  WRITE 999 08:02:507 0 EOF\n"
      "10: FLOCK  ADVISORY  WRITE 1010 09:01:508 0 EOF\n"
      "11: FLOCK  ADVISORY  WRITE 4294967297 08:01:509 0 EOF\n"
      "12: FLOCK  ADVISORY  WRITE 1212 08:01:510x 0 EOF\n";
  struct Case {
    const char* name;
    unsigned major, minor;
    unsigned long inode;
    pid_t holder;
  };
  const Case kCases[] = {
      {"a record lock, exclusive", 8, 1, 500, 111},
      {"flock, shared", 8, 1, 501, 222},
      {"flock, exclusive", 8, 1, 502, 333},
      {"device numbers in hexadecimal", 0xfd, 2, 500, 444},
      {"a record lock, shared", 8, 1, 506, 888},
      {"only a waiter", 8, 1, 503, 0},
      {"a lock of an open file, which names no process", 8, 1, 504, 0},
      {"a lease is no lock", 8, 1, 505, 0},
      {"not listed", 8, 1, 9, 0},
      {"that inode on another minor device", 8, 1, 507, 0},
      {"that inode on another major device", 8, 1, 508, 0},
      {"a process number no process can have", 8, 1, 509, 0},
      {"an inode with more after it", 8, 1, 510, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LockHolder(kLocks, c.major, c.minor, c.inode), c.holder);
  }
  EXPECT_EQ(LockHolder("", 8, 1, 500), 0);
  // A line read twice, as a table changing between two reads of it gives it: one holder.
  const std::string twice =
      std::string(kLocks) + "13: POSIX  ADVISORY  WRITE 111 08:01:500 0 EOF\n";
  EXPECT_EQ(LockHolders(twice, 8, 1, 500), std::vector<pid_t>{111});
}

// The kernel cuts the name to 15 characters and ends it with a newline, which getline drops;
// reading it back gives the very text the message quotes.
std::string OwnName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(RunLock, OneHolderAtATimeAndTheOtherToldWho) {
  ScopedTempDir dir;
  const std::string own_name = OwnName();
  struct Case {
    const char* name;
    LockMode held, wanted;
    std::string holder_name;  // what the holder's /proc/PID/comm reads
    std::string told;
  };
  const std::string own = own_name + " (process " + std::to_string(getpid()) + ")";
  // A holder that ended meanwhile has no name left to read, like one renamed to nothing.
  const Case kCases[] = {
      {"a night beside a night", LockMode::kExclusive, LockMode::kExclusive, own_name, own},
      {"a holder whose name reads empty", LockMode::kExclusive, LockMode::kExclusive, "",
       "another program"},
      {"a night beside a look", LockMode::kShared, LockMode::kExclusive, own_name, own},
      {"a look beside a night", LockMode::kExclusive, LockMode::kShared, own_name, own},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RunLock first(geteuid());
    ASSERT_EQ(first.Take(c.held, std::nullopt), 0) << first.message();
    EXPECT_EQ(first.message(), "");
    prctl(PR_SET_NAME, c.holder_name.c_str());
    RunLock second(geteuid());
    EXPECT_EQ(second.Take(c.wanted, std::nullopt), kExitDirectoryInUse);
    prctl(PR_SET_NAME, own_name.c_str());
    EXPECT_EQ(second.message(), "the QAV directory " + dir.path().string() + " is in use by " +
                                    c.told + "; nothing was changed, try again later");
  }
  RunLock reader(geteuid()), another_reader(geteuid());
  EXPECT_EQ(reader.Take(LockMode::kShared, std::nullopt), 0);
  EXPECT_EQ(another_reader.Take(LockMode::kShared, std::nullopt), 0) << "looks share the lock";
  RunLock after_all(geteuid());
  EXPECT_EQ(after_all.Take(LockMode::kExclusive, std::nullopt), kExitDirectoryInUse);
  struct stat st;
  ASSERT_EQ(stat(".qav.lock", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
}

struct stat StatOf(const char* path) {
  struct stat st {};
  lstat(path, &st);
  return st;
}

// A lock file made by hand with other bits is made afresh, mode 0600; one that is no plain file
// of one name is not used, nor anything it leads to.
TEST(RunLock, OnlyAFileOfThisUsersAloneIsTheLockFile) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    int code;
    std::string told;  // a part of the message
  };
  const Case kCases[] = {
      {"made by hand, readable by all",
       [] { WriteFileBytes(".qav.lock", ""), chmod(".qav.lock", 0644); }, 0, ""},
      {"made by hand, readable by its owner alone",
       [] { WriteFileBytes(".qav.lock", ""), chmod(".qav.lock", 0400); }, 0, ""},
      {"a link", [] { fs::create_symlink("FORSALE.DAT", ".qav.lock"); }, kExitNoPermission,
       "/.qav.lock is not the suite's lock file"},
      {"a link to nowhere", [] { fs::create_symlink("NOWHERE", ".qav.lock"); }, kExitNoPermission,
       "/.qav.lock is not the suite's lock file"},
      {"a directory", [] { fs::create_directory(".qav.lock"); }, kExitNoPermission,
       "/.qav.lock is not the suite's lock file"},
      {"a FIFO", [] { mkfifo(".qav.lock", 0600); }, kExitNoPermission,
       "/.qav.lock is not the suite's lock file"},
      {"a second name of a door's file", [] { fs::create_hard_link("FORSALE.DAT", ".qav.lock"); },
       kExitNoPermission, "/.qav.lock is not the suite's lock file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("FORSALE.DAT", "ads");
    chmod("FORSALE.DAT", 0644);
    c.plant();
    const struct stat planted = StatOf(".qav.lock");
    RunLock lock(geteuid());
    EXPECT_EQ(lock.Take(LockMode::kExclusive, std::nullopt), c.code);
    EXPECT_NE(lock.message().find(c.told), std::string::npos) << lock.message();
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), "ads");
    EXPECT_EQ(StatOf("FORSALE.DAT").st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(".qav.lock.new"));
    if (c.code == 0) {
      const struct stat made = StatOf(".qav.lock");
      EXPECT_EQ(made.st_mode & 07777, 0600u);
      EXPECT_NE(made.st_ino, planted.st_ino) << "re-moded, not made afresh";
      RunLock second(geteuid());
      EXPECT_EQ(second.Take(LockMode::kExclusive, std::nullopt), kExitDirectoryInUse)
          << "the file made afresh is the one locked";
    }
  }
}

// Another user's lock file is made afresh as this user's where this user may rename in the
// directory; in a sticky directory, where it may not, the run stops and says what to do.
TEST(RunLock, ALockFileOfAnotherUserIsMadeAfreshWhereItCanBe) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  for (mode_t directory_mode : {0777, 01777}) {
    SCOPED_TRACE(directory_mode == 0777 ? "a directory it may write" : "a sticky directory");
    ScopedTempDir dir;
    ASSERT_EQ(chmod(".", directory_mode), 0);
    WriteFileBytes(".qav.lock", "");
    ASSERT_EQ(chmod(".qav.lock", 0600), 0);
    ASSERT_EQ(chown(".qav.lock", users->peer.uid, users->peer.gid), 0);
    std::string said = AsUser(users->bbs, [] {
      RunLock lock(geteuid());
      return std::to_string(lock.Take(LockMode::kExclusive, std::nullopt)) + " " + lock.message();
    });
    if (directory_mode == 0777) {
      EXPECT_EQ(said, "0 ");
      EXPECT_EQ(StatOf(".qav.lock").st_uid, users->bbs.uid);
      EXPECT_EQ(StatOf(".qav.lock").st_mode & 07777, 0600u);
    } else {
      const std::string path = dir.path().string() + "/.qav.lock";
      EXPECT_EQ(said, "77 the lock file " + path +
                          " belongs to qavpeer, not to qavbbs who runs this, and cannot be made "
                          "afresh (" +
                          std::strerror(EPERM) +
                          "); remove it and the next run makes it anew, or make it with rm " +
                          path + " && install -o qavbbs -m 600 /dev/null " + path);
      EXPECT_EQ(StatOf(".qav.lock").st_uid, users->peer.uid);
    }
    EXPECT_FALSE(fs::exists(".qav.lock.new"));
  }
}

// A look (a shared lock) makes nothing: where no lock file stands it locks nothing and leaves
// the directory as it was; where one stands it shares the lock on it as it is.
TEST(RunLock, ALookMakesNothing) {
  ScopedTempDir dir;
  const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ".", long_ago, 0), 0);
  {
    RunLock look(geteuid());
    EXPECT_EQ(look.Take(LockMode::kShared, std::nullopt), 0) << look.message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(".qav.lock")));
    EXPECT_EQ(StatOf(".").st_mtim.tv_sec, 946684800);
  }
  WriteFileBytes(".qav.lock", "");
  ASSERT_EQ(chmod(".qav.lock", 0644), 0);
  const ino_t standing = StatOf(".qav.lock").st_ino;
  RunLock look(geteuid());
  EXPECT_EQ(look.Take(LockMode::kShared, std::nullopt), 0) << look.message();
  RunLock night(geteuid());
  EXPECT_EQ(night.Take(LockMode::kExclusive, std::nullopt), kExitDirectoryInUse)
      << "a run of this user's shares the old file: it is not made afresh under the look";
  EXPECT_EQ(StatOf(".qav.lock").st_ino, standing);
  EXPECT_EQ(StatOf(".qav.lock").st_mode & 07777, 0644u);
}

// The sysop removes the lock file while a run waits for it, or a run makes it afresh: the waiter
// that then gets the lock on the old file takes it again on the file the name leads to, so two
// runs never hold "the" lock at once. The flock below plays that: at its first call the name
// goes to a new file that another run holds.
std::optional<RunLock>* other_run = nullptr;

int SwappedFirst(int fd, int operation) {
  if (other_run != nullptr && !*other_run) {
    unlink(".qav.lock");
    other_run->emplace(geteuid());
    if ((*other_run)->Take(LockMode::kExclusive, std::nullopt) != 0) return -1;
  }
  return flock(fd, operation);
}

TEST(RunLock, ALockOnAFileTheNameNoLongerLeadsToIsTakenAgain) {
  ScopedTempDir dir;
  std::optional<RunLock> other;
  other_run = &other;
  LockCalls swapping;
  swapping.flock = SwappedFirst;
  RunLock waiter(geteuid(), swapping);
  EXPECT_EQ(waiter.Take(LockMode::kExclusive, std::nullopt), kExitDirectoryInUse)
      << "took the lock on the removed file";
  EXPECT_NE(waiter.message().find(" is in use by "), std::string::npos) << waiter.message();
  other_run = nullptr;
}

// A lock file that turns into a link between the walk's look and the open (to a plain file of
// this user's alone, as a lock file is) is not followed: the run stops, the file the link leads
// to never opened, let alone locked.
TEST(RunLock, ALockFileThatBecomesALinkAfterTheLookIsNotFollowed) {
  ScopedTempDir dir;
  WriteFileBytes(".qav.lock", "");
  ASSERT_EQ(chmod(".qav.lock", 0600), 0);
  WriteFileBytes("SECRET", "");
  ASSERT_EQ(chmod("SECRET", 0600), 0);
  fs::create_symlink("SECRET", ".swap");
  OpenWatch secret("SECRET");
  ASSERT_TRUE(secret.watching());
  bool swapped = false;
  LockCalls calls;
  calls.watch = [&swapped](const std::string& path, const struct stat& st, const WriteGrants&) {
    if (swapped || !S_ISREG(st.st_mode) || path != ".qav.lock") return;
    swapped = rename(".swap", ".qav.lock") == 0;
  };
  RunLock lock(geteuid(), calls);
  EXPECT_EQ(lock.Take(LockMode::kExclusive, std::nullopt), kExitNoPermission);
  EXPECT_TRUE(swapped);
  EXPECT_NE(lock.message().find("/.qav.lock is not the suite's lock file"), std::string::npos)
      << lock.message();
  EXPECT_FALSE(secret.Opened());
}

int NoFlock(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}

int NoRecordLock(int, int, struct flock*) {
  errno = ENOLCK;
  return -1;
}

// Whether a lock on .qav.lock taken with `calls` in a child process is taken (0) or refused.
int TakeInChild(LockCalls calls) {
  pid_t child = fork();
  if (child == 0) {
    RunLock lock(geteuid(), calls);
    _exit(lock.Take(LockMode::kExclusive, std::nullopt));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system that takes no flock (some network and FUSE ones) still gets a lock: a record
// lock, which keeps a second run out all the same; only when neither can be had does the run
// stop, saying why.
TEST(RunLock, RecordLocksWhereFlockIsRefused) {
  ScopedTempDir dir;
  LockCalls no_flock;
  no_flock.flock = NoFlock;
  std::optional<RunLock> first(std::in_place, geteuid(), no_flock);
  ASSERT_EQ(first->Take(LockMode::kExclusive, std::nullopt), 0) << first->message();
  EXPECT_EQ(TakeInChild(no_flock), kExitDirectoryInUse) << "a second run with record locks";
  first.reset();
  EXPECT_EQ(TakeInChild(no_flock), 0) << "let go with its holder";

  LockCalls nothing_at_all;
  nothing_at_all.flock = NoFlock;
  nothing_at_all.record_lock = NoRecordLock;
  RunLock nothing(geteuid(), nothing_at_all);
  EXPECT_EQ(nothing.Take(LockMode::kExclusive, std::nullopt), kExitDirectoryInUse);
  EXPECT_EQ(nothing.message(), "cannot lock the QAV directory " + dir.path().string() +
                                   ": its lock file .qav.lock takes no lock (" +
                                   std::strerror(ENOLCK) + "); nothing was changed");
}

}  // namespace
}  // namespace qav
