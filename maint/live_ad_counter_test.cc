#include "maint/live_ad_counter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "files/run_time_error.h"
#include "maint/ad_fixtures.h"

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

TEST(LiveAdCounter, EachDropIsInTheFileBeforeTheNext) {
  for (bool can_map : {true, false}) {
    SCOPED_TRACE(can_map ? "mapped" : "read and written");
    ScopedTempDir dir;
    WriteFileBytes("STATS.DAT", StatsBytes(7, 1, -9));
    test::FaultyFiles files;
    files.can_map = can_map;
    LiveAdCounter counter(files);
    EXPECT_FALSE(counter.is_open());

    counter.Lower();
    EXPECT_EQ(counter.mapped(), can_map);
    EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, 0, -9));
    counter.Lower();
    EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(7, -1, -9));
    // What the door changes meanwhile is read again, not overwritten from memory.
    DoorWritesStats(StatsBytes(8, -32768, 10));
    counter.Lower();
    EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(8, 32767, 10));
    counter.Close();
    EXPECT_FALSE(counter.is_open());
    EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(8, 32767, 10));
  }
}

TEST(LiveAdCounter, HostKeepsTheCounterInASharedMapping) {
  ScopedTempDir dir;
  WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0) + "tail");
  LiveAdCounter counter(HostFiles());
  counter.Lower();
  EXPECT_TRUE(counter.mapped());
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(0, -1, 0) + "tail");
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
    int code = 0;
    try {
      counter.Lower();
    } catch (const RunTimeError& error) {
      code = error.code;
    }
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
}  // namespace qav
