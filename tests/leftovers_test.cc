// qavbull killed between making a bulletin's new file and giving it the bulletin's name (a
// reboot, the BBS's watchdog) leaves the hidden new file behind; the next run clears them before
// it writes its own, and leaves every other file alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/category.h"
#include "testing/test_support.h"
#include "testing/test_users.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool StraceCanKill() {
  PipeRun probe = RunWithPipes("/usr/bin/strace", "/", "", {}, {"-o", "/dev/null", "/bin/true"});
  return probe.exit_code == 0;
}

TEST(Leftovers, KilledRunsLeaveNoHiddenFileAfterTheNextRun) {
  if (access("/usr/bin/strace", X_OK) != 0 || !StraceCanKill())
    GTEST_SKIP() << "needs strace, allowed to trace, to kill qavbull at its rename";
  ScopedTempDir dir;
  for (const Category& category : kCategoryTable) WriteFileBytes(category.AdFileName, "");
  WriteFileBytes("MESSAGES.DAT", "");
  WriteFileBytes("QAV.CFG",
                 "GAP\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\nTEXT/BULL.ANS\r\nTEXT/BULL.ASC\r\n");
  fs::create_directory("TEXT");
  WriteFileBytes("TEXT/.BULL.ANS.old", "the sysop's own");  // not of the new files' form
  const auto hidden = [](const std::string& name) {
    return name.size() == 16 && name[0] == '.' && name != ".BULL.ANS.old";
  };
  // Each killed run clears what the runs before it left of the bulletin it was making: the
  // hidden files never pile up, whatever the number of kills.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("killed run " + std::to_string(run + 1));
    // At the first rename the colour bulletin's, at the second the black-and-white one's.
    const std::string when = run % 2 == 0 ? "1" : "2";
    PipeRun killed = RunWithPipes(
        "/usr/bin/strace", dir.path().string(), "", {},
        {"-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
         "inject=rename,renameat,renameat2:signal=KILL:when=" + when, BinPath("qavbull")});
    EXPECT_EQ(killed.exit_code, 128 + 9) << killed.error;
    const std::vector<std::string> left = Names("TEXT");
    const auto count = std::count_if(left.begin(), left.end(), hidden);
    EXPECT_GE(count, 1) << "the killed run's own";
    EXPECT_LE(count, 2) << "and at most one of the other bulletin's";
  }
  PipeRun next = RunWithPipes("qavbull", dir.path().string(), "");
  EXPECT_EQ(next.exit_code, 0) << next.error;
  EXPECT_EQ(Names("TEXT"), (std::vector<std::string>{".BULL.ANS.old", "BULL.ANS", "BULL.ASC"}));
  EXPECT_EQ(fs::file_size("TEXT/BULL.ANS"), 1901u);
  EXPECT_EQ(ReadFileBytes("TEXT/.BULL.ANS.old"), "the sysop's own");
}

// Root's qavbull writing its bulletin into a sticky directory everyone may write (/tmp, a
// shared drop) leaves another user's file there alone, though its name is that of a hidden new
// file of the bulletin's: only the run's own user's are its leftovers.
TEST(Leftovers, AnotherUsersFileInAStickyDirectoryStays) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  ScopedTempDir dir;
  for (const Category& category : kCategoryTable) WriteFileBytes(category.AdFileName, "");
  WriteFileBytes("MESSAGES.DAT", "");
  WriteFileBytes("QAV.CFG", "GAP\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\nPUB/BULL.SCR\r\n0\r\n");
  fs::create_directory("PUB");
  ASSERT_EQ(chmod("PUB", 01777), 0);
  WriteFileBytes("PUB/.BULL.SCR.thesis", "a chapter");
  ASSERT_EQ(chown("PUB/.BULL.SCR.thesis", users->peer.uid, users->peer.gid), 0);
  ASSERT_EQ(chmod("PUB/.BULL.SCR.thesis", 0600), 0);
  WriteFileBytes("PUB/.BULL.SCR.Ab12Cd", "a killed run's");  // root's own: it goes
  PipeRun run = RunWithPipes("qavbull", dir.path().string(), "");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_EQ(Names("PUB"), (std::vector<std::string>{".BULL.SCR.thesis", "BULL.SCR"}));
  EXPECT_EQ(ReadFileBytes("PUB/.BULL.SCR.thesis"), "a chapter");
  EXPECT_EQ(fs::file_size("PUB/BULL.SCR"), 1901u);
}

}  // namespace
}  // namespace qav::test
