#include "process/directory_lock.h"

#include <gtest/gtest.h>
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
  {
    DirectoryLock first;
    ASSERT_TRUE(first.Take());
    EXPECT_EQ(first.message(), "");
    DirectoryLock second;
    EXPECT_FALSE(second.Take());
    const std::string holder = OwnName() + " (process " + std::to_string(getpid()) + ")";
    EXPECT_NE(second.message().find("is in use by " + holder), std::string::npos)
        << second.message();
    EXPECT_NE(second.message().find(dir.path().string()), std::string::npos);
  }
  DirectoryLock after;
  EXPECT_TRUE(after.Take()) << "the lock goes with its holder";
}

}  // namespace
}  // namespace qav
