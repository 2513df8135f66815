/*
 * Feeds FlockHolder a fixed lock table, then lets two DirectoryLock objects in one process contend
 * for a temporary directory. That works because flock conflicts between separate opens even within
 * a process, so the holder reported is the test's own pid.
 */
#include "process/directory_lock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/test_support.h"

namespace qav {
namespace {

TEST(FlockHolder, OnlyAWholeFileWriteLockOfThatFileHolds) {
  const char* const kLocks =
      "1: POSIX  ADVISORY  WRITE 111 08:01:500 0 EOF\n"
      "2: FLOCK  ADVISORY  READ  222 08:01:500 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 333 08:01:501 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 444 fd:02:500 0 EOF\n"
      "5: -> FLOCK  ADVISORY  WRITE 555 08:01:502 0 EOF\n"
      "6: FLOCK  ADVISORY  WRITE 666 08:01:500 0 EOF\n";
  struct Case {
    const char* name;
    unsigned major, minor;
    unsigned long inode;
    pid_t holder;
  };
  // For 8:1 inode 500, entry 1 fails on its kind, 2 on its access, 3 on its inode, 4 on its device
  // and 5 does not parse, which leaves 666.
  const Case kCases[] = {
      {"flock beside a read lock and a byte-range lock", 8, 1, 500, 666},
      {"device numbers in hexadecimal", 0xfd, 2, 500, 444},
      {"another file on the same device", 8, 1, 501, 333},
      {"only a waiter", 8, 1, 502, 0},
      {"not listed", 8, 1, 9, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FlockHolder(kLocks, c.major, c.minor, c.inode), c.holder);
  }
  EXPECT_EQ(FlockHolder("", 8, 1, 500), 0);
}

std::string OwnName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(DirectoryLock, OneHolderAtATimeAndTheOtherToldWho) {
  ScopedTempDir dir;
  const std::string own_name = OwnName();
  struct Case {
    const char* name;
    std::string holder_name;  // what the holder's /proc/PID/comm reads
    std::string told;
  };
  // A holder that ended meanwhile has no name left to read, like one renamed to nothing.
  const Case kCases[] = {
      {"a holder with a name", own_name, own_name + " (process " + std::to_string(getpid()) + ")"},
      {"a holder whose name reads empty", "", "another program"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both locks live inside the loop body, so the directory is free again when the next case
    // takes it.
    DirectoryLock first;
    ASSERT_TRUE(first.Take());
    EXPECT_EQ(first.message(), "");
    // This renames the calling thread, while /proc/PID/comm shows the main thread's name, so the
    // case counts on the test running there.
    prctl(PR_SET_NAME, c.holder_name.c_str());
    DirectoryLock second;
    EXPECT_FALSE(second.Take());
    // Take has already built the message, so the name can go back before the checks.
    prctl(PR_SET_NAME, own_name.c_str());
    EXPECT_NE(second.message().find("is in use by " + c.told + "; nothing was changed"),
              std::string::npos)
        << second.message();
    EXPECT_NE(second.message().find(dir.path().string()), std::string::npos);
  }
  DirectoryLock after;
  EXPECT_TRUE(after.Take()) << "the lock goes with its holder";
}

}  // namespace
}  // namespace qav
