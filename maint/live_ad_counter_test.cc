#include "maint/live_ad_counter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "files/file_holder.h"
#include "files/run_time_error.h"
#include "maint/night_test_fixture.h"
#include "testing/forwarding_file_system.h"
#include "testing/holding_process.h"

namespace qav {
namespace {

using test::HoldingProcess;
using test::StatsBytes;
using namespace std::chrono_literals;

// The door writing its counters while the night runs: in place, as the door does.
void DoorWritesStats(const std::string& bytes) {
  int fd = open("STATS.DAT", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// A door's record lock on LiveAdCount's two bytes, as an emulator maps the door's DOS lock.
bool DoorLocksLiveAdCount() {
  int fd = open("STATS.DAT", O_RDWR);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 2;
  range.l_len = 2;
  return fd >= 0 && fcntl(fd, F_SETLK, &range) == 0;
}

class LiveAdCounterTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  TestConsole test_;
  NightWait wait_{test_.console, 50ms};
};

TEST_F(LiveAdCounterTest, EachLoweringReadsTheRecordAgainAndWritesItWhole) {
  WriteFileBytes("STATS.DAT", StatsBytes(7, 1, -9) + "tail");
  LiveAdCounter counter(HostFiles());
  EXPECT_FALSE(counter.is_open()) << "nothing held, nothing opened";
  std::optional<FileFacts> mark = counter.Hold(wait_);
  ASSERT_TRUE(mark.has_value());
  EXPECT_TRUE(counter.is_open());
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, 1, -9) + "tail");

  counter.Lower(3, *mark);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, -2, -9) + "tail");
  // What the door changes between two files is read again, not overwritten from memory.
  DoorWritesStats(StatsBytes(8, -32767, 10));
  mark = counter.Hold(wait_);
  counter.Lower(2, *mark);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(8, 32767, 10) + "tail");
  mark = counter.Hold(wait_);
  counter.Lower(65536 + 1, *mark);  // the door's 16 bits wrap
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(8, 32766, 10) + "tail");
  counter.Close();
  EXPECT_FALSE(counter.is_open());
}

TEST_F(LiveAdCounterTest, OpeningFailsWithTheDosCode) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    int code;
  };
  const Case kCases[] = {
      {"missing", [] {}, 2},
      {"0 bytes", [] { WriteFileBytes("STATS.DAT", ""); }, 100},
      {"5 bytes", [] { WriteFileBytes("STATS.DAT", "12345"); }, 100},
      {"read-only",
       [] { WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0)), MakeReadOnly("STATS.DAT"); }, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.setup();
    LiveAdCounter counter(HostFiles());
    EXPECT_EQ(FailureCodeOf([&] { counter.Open(); }), c.code);
  }
}

// The door's read-modify-write and the night's exclude each other: a door's lock is waited
// for, and named when the wait runs out; the night's lock keeps the door's out until Lower.
TEST_F(LiveAdCounterTest, TheLockOnTheSixBytesMeetsTheDoors) {
  WriteFileBytes("STATS.DAT", StatsBytes(0, 10, 0));
  LiveAdCounter counter(HostFiles());
  {
    HoldingProcess door(DoorLocksLiveAdCount);
    ASSERT_TRUE(door.ready());
    EXPECT_FALSE(counter.Hold(wait_).has_value());
    EXPECT_EQ(counter.holder(), DescribeProcess(door.pid()));
  }
  TestConsole test;
  NightWait wait(test.console, 5s);
  std::optional<FileFacts> mark = counter.Hold(wait);
  ASSERT_TRUE(mark.has_value());
  {
    HoldingProcess door(DoorLocksLiveAdCount);
    EXPECT_FALSE(door.ready()) << "the door wrote while the night held the counter";
  }
  counter.Lower(1, *mark);
  HoldingProcess door(DoorLocksLiveAdCount);
  EXPECT_TRUE(door.ready()) << "the lock stayed after the lowering";
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 9);
}

// A door that writes STATS.DAT anew (a new file under the name) gets the lowering in it, not in
// the file it replaced.
TEST_F(LiveAdCounterTest, ANewStatsFileUnderTheNameIsOpenedAgain) {
  WriteFileBytes("STATS.DAT", StatsBytes(0, 50, 0));
  LiveAdCounter counter(HostFiles());
  std::optional<FileFacts> mark = counter.Hold(wait_);
  counter.Lower(1, *mark);
  WriteFileBytes("STATS.NEW", StatsBytes(0, 100, 0));
  ASSERT_EQ(std::rename("STATS.NEW", "STATS.DAT"), 0);
  mark = counter.Hold(wait_);
  ASSERT_TRUE(mark.has_value());
  counter.Lower(1, *mark);
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 99);
}

// A file system that keeps change times to a tenth of a second, as FAT keeps them to two: a
// write in the mark's tick would read as no write at all.
class CoarseChangeTimes final : public ForwardingFileSystem {
 protected:
  class CoarseHandle final : public Handle {
   public:
    using Handle::Handle;
    FileStatus Facts(FileFacts* facts) override {
      FileStatus status = Handle::Facts(facts);
      facts->changed_nanoseconds -= facts->changed_nanoseconds % 100000000;
      return status;
    }
  };

  std::unique_ptr<Handle> Wrap(std::unique_ptr<FileHandle> real, std::string name,
                               std::string target) override {
    return std::make_unique<CoarseHandle>(*this, std::move(real), std::move(name),
                                          std::move(target));
  }
};

TEST_F(LiveAdCounterTest, TheLoweringNeverKeepsTheMarksChangeTime) {
  WriteFileBytes("STATS.DAT", StatsBytes(0, 50, 0));
  CoarseChangeTimes files;
  LiveAdCounter counter(files);
  for (int lowering = 0; lowering < 5; ++lowering) {
    std::optional<FileFacts> mark = counter.Hold(wait_);
    ASSERT_TRUE(mark.has_value());
    counter.Lower(1, *mark);
    File stats(files);
    stats.Open("STATS.DAT", Access::kReadOnly);
    EXPECT_FALSE(stats.Facts().Unchanged(*mark)) << "lowering " << lowering;
    stats.Close();
  }
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 45);
}

}  // namespace
}  // namespace qav
