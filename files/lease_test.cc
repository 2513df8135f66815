// The host's read leases, range locks and writers, through the file seam, with real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "files/file.h"
#include "files/file_holder.h"
#include "files/file_system.h"
#include "testing/holding_process.h"
#include "testing/test_support.h"

namespace qav {
namespace {

using test::HoldingProcess;

// A handle open as the night opens an ad file it means to lease: read-only.
class LeaseTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes("FREE.DAT", "ads"); }
  ScopedTempDir dir_;
  File file_{HostFiles()};
};

TEST_F(LeaseTest, GrantedUnlessAHandleSomewhereHasTheFileOpenForWriting) {
  struct Case {
    const char* name;
    int flags;           // of the other handle; -1 for none
    bool other_process;  // the other handle is another process's
    Lease lease;
  };
  const Case kCases[] = {
      {"nobody else", -1, false, Lease::kGranted},
      {"a reader here", O_RDONLY, false, Lease::kGranted},
      {"a caller browsing in the door", O_RDONLY, true, Lease::kGranted},
      {"a writer here", O_WRONLY, false, Lease::kBusy},
      {"a door with the file open for appending", O_WRONLY | O_APPEND, true, Lease::kBusy},
      {"a door with the file open for reading and writing", O_RDWR, true, Lease::kBusy},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int here = -1;
    if (c.flags >= 0 && !c.other_process) here = open("FREE.DAT", c.flags);
    HoldingProcess door(
        [&] { return !c.other_process || c.flags < 0 || open("FREE.DAT", c.flags) >= 0; });
    ASSERT_TRUE(door.ready());
    file_.Open("FREE.DAT", Access::kReadOnly);
    EXPECT_EQ(file_.TakeReadLease(), c.lease);
    file_.Close();
    if (here >= 0) close(here);
  }
}

// While the lease is held, a door's open for writing waits: the night is told of it, and the
// door goes on once the lease is given up.
TEST_F(LeaseTest, AWriterWaitsUntilTheLeaseIsGivenUp) {
  file_.Open("FREE.DAT", Access::kReadOnly);
  ASSERT_EQ(file_.TakeReadLease(), Lease::kGranted);
  EXPECT_FALSE(file_.LeaseBroken());
  pid_t door = fork();
  if (door == 0) {
    int fd = open("FREE.DAT", O_WRONLY | O_APPEND);
    _exit(fd >= 0 && write(fd, "!", 1) == 1 ? 0 : 1);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!file_.LeaseBroken() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(file_.LeaseBroken()) << "the night never heard of the waiting door";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadFileBytes("FREE.DAT"), "ads") << "the door wrote while the lease was held";
  file_.ReleaseLease();
  int status = 0;
  waitpid(door, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileBytes("FREE.DAT"), "ads!");
  // Given up, a lease can be had again once the door has let go.
  EXPECT_EQ(file_.TakeReadLease(), Lease::kGranted);
  file_.Close();
}

// A lease needs the file's owner or the right to lease others' files: without either, the host
// gives none, which is no failure.
TEST_F(LeaseTest, NoneForAFileOfAnotherOwnerWithoutTheRight) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another owner";
  ASSERT_EQ(chown("FREE.DAT", 4321, 4321), 0);
  pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &header, caps) != 0) _exit(2);
    caps[0].effective &= ~(1u << CAP_LEASE);
    if (syscall(SYS_capset, &header, caps) != 0) _exit(2);
    File file(HostFiles());
    file.Open("FREE.DAT", Access::kReadOnly);
    _exit(file.TakeReadLease() == Lease::kNone ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A door's record lock (the kind a DOS emulator takes) is in the way and its process named; the
// night's lock stays while another handle of the same file is closed.
TEST_F(LeaseTest, RangeLocksMeetTheDoorsRecordLocks) {
  File stats(HostFiles());
  stats.Open("FREE.DAT", Access::kReadWrite);
  {
    HoldingProcess door([] {
      int fd = open("FREE.DAT", O_RDWR);
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 2;
      range.l_len = 2;
      return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
    });
    ASSERT_TRUE(door.ready());
    EXPECT_EQ(stats.LockRange(0, 6), door.pid());
  }
  ASSERT_EQ(stats.LockRange(0, 6), 0);
  int other = open("FREE.DAT", O_RDONLY);
  close(other);
  HoldingProcess door([] {
    int fd = open("FREE.DAT", O_RDWR);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 6;
    return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
  });
  EXPECT_FALSE(door.ready()) << "the lock went with another handle's close";
  door.Release();
  stats.UnlockRange(0, 6);
  HoldingProcess later([] {
    int fd = open("FREE.DAT", O_RDWR);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 6;
    return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
  });
  EXPECT_TRUE(later.ready()) << "unlocked, the door's lock goes through";
  stats.Close();
}

TEST_F(LeaseTest, TheWriterIsNamedAndAReaderIsNot) {
  file_.Open("FREE.DAT", Access::kReadOnly);
  {
    HoldingProcess reader([] { return open("FREE.DAT", O_RDONLY) >= 0; });
    ASSERT_TRUE(reader.ready());
    EXPECT_EQ(file_.WriterOf(), "another program");
  }
  HoldingProcess door([] { return open("FREE.DAT", O_WRONLY | O_APPEND) >= 0; });
  ASSERT_TRUE(door.ready());
  std::string named = file_.WriterOf();
  EXPECT_EQ(named, DescribeProcess(door.pid()));
  EXPECT_NE(named.find("(process " + std::to_string(door.pid()) + ")"), std::string::npos);
  file_.Close();
}

// An ad appended after the door's goes after it, never over it: no position read earlier.
TEST_F(LeaseTest, AppendGoesToTheEndAsItIsThen) {
  File file(HostFiles());
  file.Open("FREE.DAT", Access::kReadWrite);
  const std::uint64_t seen = file.Size();
  int door = open("FREE.DAT", O_WRONLY | O_APPEND);
  ASSERT_EQ(write(door, "DOOR", 4), 4);
  file.Append("late", 4);
  ASSERT_EQ(write(door, "MORE", 4), 4);
  file.WriteAt(seen, "last", 4);  // appending now, whatever the position
  close(door);
  file.Close();
  EXPECT_EQ(ReadFileBytes("FREE.DAT"), "adsDOORlateMORElast");
}

TEST_F(LeaseTest, MarkChangedMovesTheChangeTimeAndNothingElse) {
  File file(HostFiles());
  file.Open("FREE.DAT", Access::kReadWrite);
  const FileFacts before = file.Facts();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  file.MarkChanged();
  const FileFacts after = file.Facts();
  EXPECT_TRUE(after.SameFile(before));
  EXPECT_FALSE(after.Unchanged(before));
  EXPECT_EQ(after.size, 3u);
  file.Close();
  EXPECT_EQ(ReadFileBytes("FREE.DAT"), "ads");
}

// What the night checks of each data file before it changes any, as an open for reading and
// writing would have failed.
TEST(Examine, FailsAsAnOpenForReadingAndWritingWould) {
  struct Case {
    const char* name;
    std::function<void()> make;
    int code;
    std::string cause;
  };
  const Case kCases[] = {
      {"a file", [] { WriteFileBytes("PETS.DAT", "12345678"); }, 0, ""},
      {"missing", [] {}, 2, "No such file or directory"},
      {"a directory", [] { std::filesystem::create_directory("PETS.DAT"); }, 5, "Is a directory"},
      {"a FIFO", [] { mkfifo("PETS.DAT", 0644); }, 5, "it is not a regular file"},
      {"read-only",
       [] {
         WriteFileBytes("PETS.DAT", "1");
         MakeReadOnly("PETS.DAT");
       },
       5, "the file is read-only (no owner-write permission)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.make();
    FileFacts facts;
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    FileStatus status = files->Examine("PETS.DAT", &facts);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.cause, c.cause);
    EXPECT_EQ(status.path, (dir.path() / "PETS.DAT").string());
    if (c.code == 0) {
      EXPECT_EQ(facts.size, 8u);
      struct stat st;
      ASSERT_EQ(stat("PETS.DAT", &st), 0);
      EXPECT_EQ(facts.inode, st.st_ino);
    } else {
      EXPECT_EQ(status.operation, "open");
    }
  }
  ScopedTempDir dir;
  FileFacts facts;
  EXPECT_EQ(HostFiles().Examine("NOPE/PETS.DAT", &facts).code, 3);
}

// Writable by its owner but not by the user the run is: refused as the open would be, before
// the night changes anything.
TEST(Examine, AFileTheRunsUserMayNotWriteIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  ScopedTempDir dir;
  chmod(dir.path().c_str(), 0755);
  WriteFileBytes("PETS.DAT", "1");
  chmod("PETS.DAT", 0644);
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(4321, 4321, 4321) != 0 || setresuid(4321, 4321, 4321) != 0) _exit(2);
    FileFacts facts;
    FileStatus status = HostFilesUnder(DriveMap::FromEnvironment())->Examine("PETS.DAT", &facts);
    _exit(status.code == kAccessDenied && status.cause == "Permission denied" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qav
