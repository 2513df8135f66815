// qavmaint's night record from the outside: a second run the same day changes nothing and says
// so, --again ages once more, and --dry-run says what the night then does without changing
// anything, beside other lookers but never beside a night.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/category.h"
#include "process/run_lock.h"
#include "testing/test_support.h"
#include "tests/maint_runs.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// Every entry of the directory with its bytes and change time.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() == kLockFileName) continue;  // the suite's, kept between runs
    struct stat st;
    lstat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] = std::to_string(st.st_ctim.tv_sec) + "." +
                                                std::to_string(st.st_ctim.tv_nsec) + ":" +
                                                ReadFileBytes(entry.path());
  }
  return entries;
}

int Drops(const std::map<std::string, std::string>& files, int nights) {
  int drops = 0;
  for (const auto& [name, bytes] : files) {
    std::string aged = bytes;
    for (int night = 0; night < nights; ++night) aged = AgedBytes(aged, &drops);
  }
  return drops;
}

TEST(MaintRecord, ASecondRunTheSameDayChangesNothingAndAgainAgesOnceMore) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> files = LayOut(dir.path(), 30);
  PipeRun first = RunWithPipes("qavmaint", dir.path().string(), "");
  ASSERT_EQ(first.exit_code, 0) << first.error;
  EXPECT_EQ(first.output, "");
  EXPECT_EQ(first.error, "");
  const std::map<std::string, std::string> done = Snapshot(dir.path());

  PipeRun second = RunWithPipes("qavmaint", dir.path().string(), "");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.error.rfind("qavmaint: tonight's night is done: every ad file was aged today, "
                               "the last at ",
                               0),
            0u)
      << second.error;
  EXPECT_NE(second.error.find("(qavmaint --again ages every ad once more)\n"), std::string::npos);
  EXPECT_EQ(Snapshot(dir.path()), done);

  PipeRun again = RunWithPipes("qavmaint", dir.path().string(), "", {}, {"--again"});
  EXPECT_EQ(again.exit_code, 0) << again.error;
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(ReadFileBytes(dir.path() / name) == AgedBytes(AgedBytes(bytes))) << name;
  EXPECT_EQ(LiveAdCountIn(dir.path() / "STATS.DAT"), 30000 - Drops(files, 2));
}

struct DryRunRow {
  std::string file;
  long ads, expiring, left;
  std::string tonight;
};

// The rows of the dry run's table and LiveAdCount's now and after, read as awk would.
std::vector<DryRunRow> ReadDryRun(const std::string& text, long* now, long* after) {
  std::vector<DryRunRow> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "FILE                ADS  EXPIRING      LEFT  TONIGHT");
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "LiveAdCount") {
      fields >> *now >> *after;
    } else if (first.ends_with(".DAT")) {
      DryRunRow row{first, 0, 0, 0, ""};
      fields >> row.ads >> row.expiring >> row.left >> row.tonight;
      rows.push_back(row);
    }
  }
  return rows;
}

TEST(MaintRecord, TheDryRunSaysWhatTheNightThenDoes) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> files = LayOut(dir.path(), 25);
  const std::map<std::string, std::string> before = Snapshot(dir.path());
  PipeRun dry = RunWithPipes("qavmaint", dir.path().string(), "", {}, {"--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.error;
  EXPECT_EQ(dry.error, "");
  EXPECT_EQ(Snapshot(dir.path()), before) << "the dry run changed something";
  EXPECT_NE(dry.output.find("\nnight not run today\n"), std::string::npos) << dry.output;
  long now = 0, after = 0;
  std::vector<DryRunRow> rows = ReadDryRun(dry.output, &now, &after);
  ASSERT_EQ(rows.size(), 16u) << dry.output;
  EXPECT_EQ(now, 30000);

  ASSERT_EQ(RunWithPipes("qavmaint", dir.path().string(), "").exit_code, 0);
  for (const DryRunRow& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(row.tonight, "age");
    EXPECT_EQ(row.ads, 25);
    EXPECT_EQ(static_cast<long>(ReadFileBytes(dir.path() / row.file).size() / AdRecord::kSize),
              row.left);
  }
  EXPECT_EQ(LiveAdCountIn(dir.path() / "STATS.DAT"), after);

  PipeRun done = RunWithPipes("qavmaint", dir.path().string(), "", {}, {"--dry-run"});
  EXPECT_NE(done.output.find("\nnight ran today at "), std::string::npos) << done.output;
  rows = ReadDryRun(done.output, &now, &after);
  for (const DryRunRow& row : rows) EXPECT_EQ(row.tonight, "aged") << row.file;
  EXPECT_EQ(now, after) << "tonight's night done, nothing more comes off";
}

// In a terminal too, the dry run prints its plain text and draws no screen.
TEST(MaintRecord, TheDryRunPrintsPlainTextInATerminal) {
  ScopedTempDir dir;
  LayOut(dir.path(), 3);
  PtyProgram program(BinPath("qavmaint"), dir.path().string(), {}, 80, 25, {"--dry-run"});
  ASSERT_EQ(program.WaitForExit(), 0) << program.Output();
  EXPECT_NE(program.Output().find("LiveAdCount"), std::string::npos) << program.Output();
  EXPECT_EQ(program.Output().find('\x1b'), std::string::npos) << "a screen was drawn";
}

// The dry run takes the QAV directory's lock shared: beside another looker, never beside a run
// that changes the files.
TEST(MaintRecord, TheDryRunLooksBesideOthersButNeverBesideANight) {
  ScopedTempDir dir;
  const std::map<std::string, std::string> files = LayOut(dir.path(), 3);
  int held = open((dir.path() / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_SH), 0);  // another dry run, say
  EXPECT_EQ(RunWithPipes("qavmaint", dir.path().string(), "", {}, {"--dry-run"}).exit_code, 0);
  EXPECT_EQ(RunWithPipes("qavmaint", dir.path().string(), "").exit_code, 75);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a night at work
  PipeRun beside = RunWithPipes("qavmaint", dir.path().string(), "", {}, {"--dry-run"});
  EXPECT_EQ(beside.exit_code, 75);
  EXPECT_EQ(beside.output, "");
  close(held);
  for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadFileBytes(dir.path() / name) == bytes);
}

}  // namespace
}  // namespace qav::test
