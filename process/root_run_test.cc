#include "process/root_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/category.h"
#include "files/controllers.h"
#include "files/file_system.h"
#include "process/run_lock.h"
#include "testing/setfacl.h"
#include "testing/syscall_filter.h"
#include "testing/test_support.h"
#include "testing/test_users.h"

namespace qav {
namespace {

// Who a child process was after TakeOnUser, as text.
struct Outcome {
  std::string refused;
  std::string ids;
};

std::string IdsNow() {
  uid_t r, e, s;
  gid_t rg, eg, sg;
  getresuid(&r, &e, &s);
  getresgid(&rg, &eg, &sg);
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  getgroups(static_cast<int>(groups.size()), groups.data());
  std::sort(groups.begin(), groups.end());
  std::string text = "uid " + std::to_string(r) + " " + std::to_string(e) + " " +
                     std::to_string(s) + " gid " + std::to_string(rg) + " " + std::to_string(eg) +
                     " " + std::to_string(sg) + " groups";
  for (gid_t g : groups) text += " " + std::to_string(g);
  // Whether a file made now belongs to the user taken on, and root is out of reach.
  struct stat made;
  int fd = open("made", O_WRONLY | O_CREAT | O_EXCL, 0600);
  text += fd >= 0 && fstat(fd, &made) == 0 ? " file " + std::to_string(made.st_uid) : " no file";
  if (fd >= 0) close(fd);
  text += setuid(0) == 0 ? " root again" : "";
  return text;
}

// The change of user is for good, so it runs in a child; the child reports through a pipe.
Outcome InChild(uid_t uid) {
  const std::string report = SaidInChild([&] {
                               std::string taken = TakeOnUser(uid, "the current directory");
                               return taken + '\n' + IdsNow();  // the ids once it is taken on
                             }).value_or("the child failed");
  std::size_t line = report.find('\n');
  return {report.substr(0, line), line == std::string::npos ? "" : report.substr(line + 1)};
}

std::string Expected(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  std::sort(groups.begin(), groups.end());
  std::string text = "uid " + std::to_string(uid) + " " + std::to_string(uid) + " " +
                     std::to_string(uid) + " gid " + std::to_string(gid) + " " +
                     std::to_string(gid) + " " + std::to_string(gid) + " groups";
  for (gid_t g : groups) text += " " + std::to_string(g);
  return text + " file " + std::to_string(uid) + (uid == 0 ? " root again" : "");
}

// A uid that no account has, for a directory whose owner was removed.
uid_t UnknownUid() {
  uid_t uid = 4242;
  while (getpwuid(uid) != nullptr) ++uid;
  return uid;
}

TEST(TakeOnUser, ForGoodWithItsGroupsOrNotAtAll) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  const TestUser& bbs = users->bbs;
  int count = 64;
  std::vector<gid_t> bbs_groups(64);
  ASSERT_GE(getgrouplist(bbs.name.c_str(), bbs.gid, bbs_groups.data(), &count), 0);
  bbs_groups.resize(static_cast<std::size_t>(count));
  ASSERT_GE(bbs_groups.size(), 2u) << "qavbbs is in its own group and qavshare";
  std::vector<gid_t> root_groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  getgroups(static_cast<int>(root_groups.size()), root_groups.data());
  const uid_t unknown = UnknownUid();

  struct Case {
    const char* name;
    uid_t user;
    std::string refused;  // a part of the reason given, or empty when the run may go on
    std::string ids;
  };
  const Case kCases[] = {
      {"the BBS's user", bbs.uid, "", Expected(bbs.uid, bbs.gid, bbs_groups)},
      {"a user without an account", unknown,
       "the current directory belongs to uid " + std::to_string(unknown) +
           ", which has no account here",
       Expected(0, getgid(), root_groups)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_EQ(chmod(".", 0777), 0);  // room for the file the user makes
    Outcome outcome = InChild(c.user);
    if (c.refused.empty()) {
      EXPECT_EQ(outcome.refused, "");
    } else {
      EXPECT_NE(outcome.refused.find(c.refused), std::string::npos) << outcome.refused;
    }
    EXPECT_EQ(outcome.ids, c.ids);
  }
}

// A QAV directory as a sysop sets it up, one entry at a time, for JudgeInputs to read.
struct Layout {
  uid_t directory_owner = 0;
  gid_t directory_group = 0;
  mode_t directory_mode = 0755;
  uid_t files_owner = 0;
  std::function<void()> more = [] {};
};

// Who a root run in the current directory acts as: "root", "user NAME" or the refusal.
std::string Verdict(bool bulletins) {
  std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
  CaseBlindNames names;
  RootRunVerdict verdict = JudgeInputs(GatherInputs(*files, names, bulletins));
  if (verdict.kind == RootRunVerdict::kStayRoot) return "root";
  if (verdict.kind == RootRunVerdict::kTakeOn) return "user " + UserName(verdict.user);
  return verdict.refusal;
}

// The verdict of a root run in a fresh QAV directory laid out as `set_up`: FORSALE.DAT,
// STATS.DAT, QAV.CFG naming TEXT/BULL.ANS, and .qav.lock of the layout's owner, 0644 (the lock
// file 0600); "$D" stands for the directory in what is said.
std::string VerdictIn(const Layout& set_up, bool bulletins) {
  ScopedTempDir dir;
  const std::string here = std::filesystem::current_path().string();
  for (const char* name : {"FORSALE.DAT", "STATS.DAT", "QAV.CFG", ".qav.lock"}) {
    WriteFileBytes(name,
                   std::string("0\r\n0\r\n0\r\n0\r\n0\r\n") + here + "/TEXT/BULL.ANS\r\n0\r\n");
    chmod(name, std::string_view(name) == ".qav.lock" ? 0600 : 0644);
    lchown(name, set_up.files_owner, -1);
  }
  std::filesystem::create_directory("TEXT");
  WriteFileBytes("TEXT/BULL.ANS", "old");
  chmod("TEXT/BULL.ANS", 0644);
  set_up.more();
  if (chown(".", set_up.directory_owner, set_up.directory_group) != 0 ||
      chmod(".", set_up.directory_mode) != 0)
    return "the directory could not be laid out";
  std::string said = Verdict(bulletins);
  for (std::size_t at; (at = said.find(here)) != std::string::npos;)
    said.replace(at, here.size(), "$D");
  return said;
}

// GCC 12 at -O3 takes the cases' table below, whose layouts leave `more` to its default, for
// half-made when it is destroyed (-Wmaybe-uninitialized), and would stop a -Werror build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A root run acts as the one user who controls its inputs; when several do, or everyone, it
// must not run, and says which entry lets them in and what to do.
TEST(RootRun, ActsAsTheOneUserWhoControlsItsInputs) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  const uid_t b = users->bbs.uid, p = users->peer.uid;
  const gid_t bg = users->bbs.gid, shared = users->shared;
  auto give = [](const char* name, uid_t owner) { ASSERT_EQ(lchown(name, owner, -1), 0); };
  struct Case {
    const char* name;
    Layout set_up;
    bool bulletins;
    std::string verdict;  // its start, "$D" the QAV directory
  };
  const std::string tail =
      " change what this run reads and writes; run it as the BBS's user (User= in the unit, or "
      "that user's crontab) or ";
  const Case kCases[] = {
      {"root's directory and files", {}, false, "root"},
      {"the BBS user's directory and files", {b, bg, 0755, b}, false, "user qavbbs"},
      {"root:bbs 2775, the group's only member", {0, bg, 02775, b}, false, "user qavbbs"},
      {"root:root 0755 with QAV.CFG of the BBS's user",
       {0, 0, 0755, 0, [&] { give("QAV.CFG", b); }},
       false,
       "user qavbbs"},
      {"a link of the BBS's user at STATS.DAT in root's directory",
       {0, 0, 0755, 0,
        [&] {
          std::filesystem::remove("STATS.DAT");
          std::filesystem::create_symlink("/etc/shadow", "STATS.DAT");
          give("STATS.DAT", b);
        }},
       false,
       "user qavbbs"},
      {"root:share 2775 with a second member",
       {0, shared, 02775, b},
       false,
       "$D (mode 2775, owner root, group qavshare) lets qavbbs and qavpeer" + tail +
           "chmod g-w $D"},
      {"the BBS user's directory, STATS.DAT of another user",
       {b, bg, 0755, b, [&] { give("STATS.DAT", p); }},
       false,
       "$D/STATS.DAT (mode 0644, owner qavpeer) lets qavpeer beside qavbbs" + tail +
           "chown qavbbs $D/STATS.DAT"},
      {"the same in lower case",
       {b, bg, 0755, b,
        [&] {
          std::filesystem::rename("STATS.DAT", "stats.dat");
          give("stats.dat", p);
        }},
       false,
       "$D/stats.dat (mode 0644, owner qavpeer) lets qavpeer beside qavbbs"},
      {"a lock file of another user",
       {b, bg, 0755, b, [&] { give(".qav.lock", p); }},
       false,
       "$D/.qav.lock (mode 0600, owner qavpeer) is one of the suite's own files, which only root "
       "and qavbbs may change, yet qavpeer can; chown qavbbs $D/.qav.lock or remove it; nothing "
       "was touched"},
      {"a directory everyone may write",
       {b, bg, 0777, b},
       false,
       "$D (mode 0777, owner qavbbs, group qavbbs) lets every user of the machine" + tail +
           "chmod o-w $D"},
      {"a bulletin directory of another user, for the bulletins",
       {0, 0, 0755, 0, [&] { give("TEXT", p); }},
       true,
       "user qavpeer"},
      {"the same, for a program that writes none",
       {0, 0, 0755, 0, [&] { give("TEXT", p); }},
       false,
       "root"},
      {"root's link on the bulletin path into a directory of the BBS's user",
       {0, 0, 0755, 0,
        [&] {
          std::filesystem::rename("TEXT", "REAL");
          std::filesystem::create_directory_symlink("REAL", "TEXT");
          give("REAL", b);
        }},
       true,
       "user qavbbs"},
      {"a bulletin in a sticky directory that everyone may write",
       {0, 0, 0755, 0, [&] { ASSERT_EQ(chmod("TEXT", 01777), 0); }},
       true,
       "root"},
      {"bulletins that /dev/null and /dev/zero drop",
       {0, 0, 0755, 0,
        [&] { WriteFileBytes("QAV.CFG", "0\r\n0\r\n0\r\n0\r\n0\r\n/dev/null\r\n/dev/zero\r\n"); }},
       true,
       "root"},
      {"a bulletin that /dev/full refuses, beside the BBS user's files",
       {b, bg, 0755, b,
        [&] { WriteFileBytes("QAV.CFG", "0\r\n0\r\n0\r\n0\r\n0\r\n/dev/full\r\n0\r\n"); }},
       true,
       "user qavbbs"},
      {"a bulletin of another user beside the BBS user's files",
       {b, bg, 0755, b, [&] { give("TEXT/BULL.ANS", p); }},
       true,
       "$D/TEXT/BULL.ANS (mode 0644, owner qavpeer) lets qavpeer beside qavbbs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string said = VerdictIn(c.set_up, c.bulletins);
    EXPECT_EQ(said.substr(0, c.verdict.size()), c.verdict) << said;
  }
}

// The suite's own files (the night record, the lock file, the work files) choose no user: the
// run is the user of the door's files, and one of them that another user can change (planted,
// left or let in) stops the run, named with what to do.
TEST(RootRun, TheSuitesOwnFilesChooseNobody) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  const uid_t b = users->bbs.uid, p = users->peer.uid;
  const gid_t bg = users->bbs.gid;
  auto plant = [](const char* name, uid_t owner, gid_t group, mode_t mode) {
    WriteFileBytes(name, "aged=FORSALE.DAT 2026-01-01\n");
    ASSERT_EQ(chown(name, owner, group), 0);
    ASSERT_EQ(chmod(name, mode), 0);
  };
  struct Case {
    const char* name;
    Layout set_up;
    std::string verdict;
  };
  const std::string only_root =
      " is one of the suite's own files, which only root may change, yet ";
  const std::string root_and_bbs =
      " is one of the suite's own files, which only root and qavbbs may change, yet ";
  const Case kCases[] = {
      {"root's directory and files, the night record of the BBS's user",
       {0, 0, 0755, 0, [&] { plant(".qav.night", b, bg, 0644); }},
       "$D/.qav.night (mode 0644, owner qavbbs)" + only_root +
           "qavbbs can; chown root $D/.qav.night or remove it; nothing was touched"},
      {"a sticky directory everyone may write, a night record planted in it",
       {0, 0, 01777, 0, [&] { plant(".qav.night", p, p, 0600); }},
       "$D/.qav.night (mode 0600, owner qavpeer)" + only_root +
           "qavpeer can; chown root $D/.qav.night or remove it; nothing was touched"},
      {"the same, the record root's",
       {0, 0, 01777, 0, [&] { plant(".qav.night", 0, 0, 0644); }},
       "root"},
      {"the BBS user's directory and files, root's night record",
       {b, bg, 0755, b, [&] { plant(".qav.night", 0, 0, 0644); }},
       "user qavbbs"},
      {"a TEMP.DAT another user left",
       {b, bg, 0755, b, [&] { plant("TEMP.DAT", p, p, 0644); }},
       "$D/TEMP.DAT (mode 0644, owner qavpeer)" + root_and_bbs +
           "qavpeer can; chown qavbbs $D/TEMP.DAT or remove it; nothing was touched"},
      {"a night record everyone may write",
       {b, bg, 0755, b, [&] { plant(".qav.night", b, bg, 0666); }},
       "$D/.qav.night (mode 0666, owner qavbbs, group qavbbs)" + root_and_bbs +
           "every user of the machine can; chmod o-w $D/.qav.night or remove it; nothing was "
           "touched"},
      {"a night record a group of two may write",
       {b, bg, 0755, b, [&] { plant(".qav.night", b, users->shared, 0664); }},
       "$D/.qav.night (mode 0664, owner qavbbs, group qavshare)" + root_and_bbs +
           "qavpeer can; chmod g-w $D/.qav.night or remove it; nothing was touched"},
      {"a link of another user at the night record",
       {0, 0, 0755, 0,
        [&] {
          std::filesystem::create_symlink("/etc/shadow", ".qav.night");
          ASSERT_EQ(lchown(".qav.night", p, p), 0);
        }},
       "$D/.qav.night (a link of qavpeer)" + only_root +
           "qavpeer can; chown root $D/.qav.night or remove it; nothing was touched"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string said = VerdictIn(c.set_up, false);
    EXPECT_EQ(said, c.verdict);
  }
}

// A sysop who lets another user write through an ACL gives that user the entry as much as a
// group does: named users and groups count, through the mask, on the files, the directory and
// the bulletins' directories, and the refusal says which entry of the ACL to take away.
TEST(RootRun, AnAclCountsAsMuchAsTheMode) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  {
    ScopedTempDir probe;
    if (!AclsWork(probe.path().string(), &why)) GTEST_SKIP() << why;
  }
  const uid_t b = users->bbs.uid;
  const gid_t bg = users->bbs.gid;
  auto give = [](const char* name, uid_t owner) { ASSERT_EQ(lchown(name, owner, -1), 0); };
  auto acl = [](const char* entries, const char* name) {
    ASSERT_TRUE(SetFacl({"-m", entries, name}));
  };
  struct Case {
    const char* name;
    Layout set_up;
    bool bulletins;
    std::string verdict;
  };
  const std::string tail =
      " change what this run reads and writes; run it as the BBS's user (User= in the unit, or "
      "that user's crontab) or ";
  const Case kCases[] = {
      {"QAV.CFG root's 0644 with an entry for another user",
       {0, 0, 0755, 0, [&] { acl("u:qavpeer:rw", "QAV.CFG"); }},
       false,
       "user qavpeer"},
      {"the same entry, the mask taking the write away",
       {0, 0, 0755, 0, [&] { acl("u:qavpeer:rw,m::r", "QAV.CFG"); }},
       false,
       "root"},
      {"an entry that only reads",
       {0, 0, 0755, 0, [&] { acl("u:qavpeer:r", "STATS.DAT"); }},
       false,
       "root"},
      {"the BBS user's files, QAV.CFG with an entry for another user",
       {b, bg, 0755, b, [&] { acl("u:qavpeer:rw", "QAV.CFG"); }},
       false,
       "$D/QAV.CFG (mode 0664, owner qavbbs, ACL u:qavpeer) lets qavpeer beside qavbbs" + tail +
           "setfacl -x u:qavpeer $D/QAV.CFG; nothing was touched"},
      {"a bulletin directory with an entry for a group of two",
       {b, bg, 0755, b, [&] { acl("g:qavshare:rwx", "TEXT"); }},
       true,
       "$D/TEXT (mode 0775, owner root, ACL g:qavshare) lets qavpeer beside qavbbs" + tail +
           "setfacl -x g:qavshare $D/TEXT; nothing was touched"},
      {"the same, for a program that writes no bulletin",
       {b, bg, 0755, b, [&] { acl("g:qavshare:rwx", "TEXT"); }},
       false,
       "user qavbbs"},
      {"the mode's group bits are the mask, not what the owning group may do",
       {0, 0, 0755, 0,
        [&] {
          ASSERT_EQ(chown("STATS.DAT", 0, users->shared), 0);
          acl("u:qavbbs:rw", "STATS.DAT");
        }},
       false,
       "user qavbbs"},
      {"the owning group's entry writes, though the mode's group bits are the mask",
       {b, bg, 0755, b,
        [&] {
          give("STATS.DAT", 0);
          ASSERT_EQ(chown("STATS.DAT", 0, users->shared), 0);
          acl("g::rw,u:qavbbs:r", "STATS.DAT");
        }},
       false,
       "$D/STATS.DAT (mode 0664, owner root, group qavshare) lets qavpeer beside qavbbs" + tail +
           "chmod g-w $D/STATS.DAT; nothing was touched"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string said = VerdictIn(c.set_up, c.bulletins);
    EXPECT_EQ(said.substr(0, c.verdict.size()), c.verdict) << said;
  }
  // An ACL that cannot be read could let anyone in: the run stops.
  const std::string unreadable = SaidInChild([] {
                                   if (!FailSystemCalls({SYS_getxattr, SYS_lgetxattr}, EIO))
                                     return std::string("no filter");
                                   return VerdictIn({}, false);
                                 }).value_or("the child failed");
  EXPECT_EQ(unreadable, "cannot read the ACL of $D (" + std::string(std::strerror(EIO)) +
                            "), so who may change it cannot be told; nothing was touched");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A root run's look at its inputs shares the run's listing of the QAV directory: one of
// thousands of files is read once a run, not once more for the look.
TEST(RootRun, LooksAtItsInputsWithTheRunsOwnListing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only a root run looks at its inputs";
  ScopedTempDir dir;
  WriteFileBytes("forsale.dat", "");  // found ignoring case: the directory is read
  // Times long past, so that the lock file made next surely moves them.
  const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ".", long_ago, 0), 0);
  EXPECT_EQ(ActAsTheInputsUser(HostFiles(), false, geteuid()).refusal, "");
  const int reads = HostCaseBlindNames().reads();
  EXPECT_EQ(reads, 1);
  RunLock lock(geteuid(), {}, &HostCaseBlindNames());  // the first run makes the lock file
  ASSERT_EQ(lock.Take(LockMode::kExclusive, std::nullopt), 0) << lock.message();
  EXPECT_EQ(HostFiles().Probe("TEMP.DAT"), FileKind::kNone);
  EXPECT_EQ(HostFiles().Probe("FORSALE.DAT"), FileKind::kFile);
  EXPECT_EQ(HostCaseBlindNames().reads(), reads);
}

// In a QAV directory holding all of the door's files under their own names, the look reads no
// listing: TEMP.DAT, which a night leaves none of, is looked for by its name alone, as the night
// makes it.
TEST(RootRun, LooksForTheWorkFileByItsNameAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only a root run looks at its inputs";
  ScopedTempDir dir;
  for (const Category& category : kCategoryTable) WriteFileBytes(category.AdFileName, "");
  for (const char* name : {"MESSAGES.DAT", "STATS.DAT", "QAV.CFG", ".qav.lock"})
    WriteFileBytes(name, "");
  const int reads = HostCaseBlindNames().reads();
  EXPECT_EQ(ActAsTheInputsUser(HostFiles(), false, geteuid()).refusal, "");
  EXPECT_EQ(HostCaseBlindNames().reads(), reads);
}

}  // namespace
}  // namespace qav
