/*
 * Runs RemoveLeftovers as different users over real files and checks on disk whether each one is
 * still there. A table gives the sweeping user, the directory's mode, the entry's name and owner,
 * and the expected outcome. Each case builds its entry in a temporary directory, sets owner and
 * mode, then sweeps through SweptBy, which works on the current directory.
 */
#include "files/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "files/case_blind_names.h"
#include "testing/open_watch.h"
#include "testing/test_support.h"
#include "testing/test_users.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// "removed" or "kept": what a sweep of BULL.SCR's leftovers by `sweeper` did to `name`.
std::string SweptBy(const TestUser& sweeper, const std::string& name) {
  return AsUser(sweeper, [&name] {
    CaseBlindNames names;
    Directory here = std::make_shared<UniqueFd>(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    RemoveLeftovers(names, here, "BULL.SCR", geteuid());
    // symlink_status looks at the entry itself, so a link counts as kept whatever its target.
    return std::string(fs::exists(fs::symlink_status(name)) ? "kept" : "removed");
  });
}

// Only a hidden new file the sweeping run's user owns is that run's leftover: in a sticky
// directory anyone may make a file of that name, and another user's file is never removed,
// whatever it is called.
TEST(RemoveLeftovers, OnlyTheRunsOwnUsersFilesGo) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  const TestUser& bbs = users->bbs;
  const TestUser& peer = users->peer;
  struct Case {
    const char* name;
    const TestUser* sweeper;
    mode_t directory_mode;
    std::string file;
    const TestUser* owner;
    bool link;
    std::string outcome;
  };
  // "thesis" has six letters, so ".BULL.SCR.thesis" passes the name check and only its owner keeps
  // it; "thesis1" has seven, so the name alone keeps it though root owns it.
  const Case kCases[] = {
      {"root's own, in a sticky directory", &kRootUser, 01777, ".BULL.SCR.Ab12Cd", &kRootUser,
       false, "removed"},
      {"another user's thesis named like one, for root in a sticky directory", &kRootUser, 01777,
       ".BULL.SCR.thesis", &peer, false, "kept"},
      {"another user's, for root in root's own directory", &kRootUser, 0755, ".BULL.SCR.Ab12Cd",
       &bbs, false, "kept"},
      {"the BBS user's own, for the BBS user", &bbs, 01777, ".BULL.SCR.Ab12Cd", &bbs, false,
       "removed"},
      {"root's, for the BBS user in a directory it may write", &bbs, 0777, ".BULL.SCR.Ab12Cd",
       &kRootUser, false, "kept"},
      {"a link of root's own by that name", &kRootUser, 0755, ".BULL.SCR.Ab12Cd", &kRootUser, true,
       "kept"},
      {"a name of another form", &kRootUser, 0755, ".BULL.SCR.thesis1", &kRootUser, false, "kept"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.link) {
      WriteFileBytes("ELSEWHERE", "");
      fs::create_symlink("ELSEWHERE", c.file);
    } else {
      WriteFileBytes(c.file, "a thesis");
      ASSERT_EQ(chmod(c.file.c_str(), 0600), 0);
    }
    // lchown gives away the link itself, not ELSEWHERE: the sweeper owns it, and only not being a
    // regular file saves it.
    ASSERT_EQ(lchown(c.file.c_str(), c.owner->uid, c.owner->gid), 0);
    ASSERT_EQ(chmod(".", c.directory_mode), 0);
    // Set up after ELSEWHERE is written, so that only opens from here on count; "kept" alone would
    // not show that the link was followed.
    std::optional<OpenWatch> elsewhere;
    if (c.link) elsewhere.emplace("ELSEWHERE");
    EXPECT_EQ(SweptBy(*c.sweeper, c.file), c.outcome);
    if (elsewhere) {
      EXPECT_FALSE(elsewhere->Opened()) << "the link was followed";
    }
    // Reading a link here would give ELSEWHERE's empty content instead.
    if (c.outcome == "kept" && !c.link) {
      EXPECT_EQ(ReadFileBytes(c.file), "a thesis");
    }
  }
}

}  // namespace
}  // namespace qav
