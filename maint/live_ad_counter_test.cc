#include "maint/live_ad_counter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "files/run_time_error.h"
#include "maint/night_test_fixture.h"

namespace qav {
namespace {

using test::StatsBytes;

// The door writing its counters while the night runs: in place, as the door does.
void DoorWritesStats(const std::string& bytes) {
  int fd = open("STATS.DAT", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(LiveAdCounter, EachLoweringReadsTheRecordAgainAndWritesItWhole) {
  ScopedTempDir dir;
  WriteFileBytes("STATS.DAT", StatsBytes(7, 1, -9) + "tail");
  LiveAdCounter counter(HostFiles());
  counter.Lower(0);
  EXPECT_FALSE(counter.is_open()) << "nothing dropped, nothing opened";
  counter.Open();
  EXPECT_TRUE(counter.is_open());
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, 1, -9) + "tail");

  counter.Lower(3);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, -2, -9) + "tail");
  // What the door changes between two files is read again, not overwritten from memory.
  DoorWritesStats(StatsBytes(8, -32767, 10));
  counter.Lower(2);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(8, 32767, 10) + "tail");
  counter.Lower(65536 + 1);  // the door's 16 bits wrap
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(8, 32766, 10) + "tail");
  counter.Close();
  EXPECT_FALSE(counter.is_open());
}

TEST(LiveAdCounter, OpeningFailsWithTheDosCode) {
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

}  // namespace
}  // namespace qav
