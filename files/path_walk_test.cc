#include "files/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "files/unique_fd.h"
#include "files/user_name.h"
#include "testing/open_watch.h"
#include "testing/setfacl.h"
#include "testing/syscall_filter.h"
#include "testing/test_support.h"
#include "testing/test_users.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// What a walk to the end of `path` and a read of what it reaches came to: the file's bytes, or
// "refused: " and the reason, or "errno " and the error.
std::string ReadThrough(const std::string& path) {
  PathWalk walk(geteuid(), nullptr);
  Place place;
  WalkFailure failed = walk.ToEnd(path, &place);
  int fd = -1;
  if (!failed) failed = walk.Open(&place, O_RDONLY, 0, &fd);
  if (failed && !failed.reason.empty()) return "refused: " + failed.reason;
  if (failed) return "errno " + std::string(std::strerror(failed.error));
  UniqueFd file(fd);
  char bytes[64];
  ssize_t n = read(fd, bytes, sizeof bytes);
  return n < 0 ? "unreadable" : std::string(bytes, static_cast<std::size_t>(n));
}

// A BBS machine in small: a directory of someone's with a link in it of someone's, walked by
// the BBS's user or by root. Only a link of the walker or root in a directory no one else can
// write is followed; in a sticky directory that others write, only the walker's own.
TEST(PathWalk, FollowsOnlyALinkNoOtherUserControls) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  const TestUser& root = kRootUser;
  const TestUser& bbs = users->bbs;
  const gid_t own_group = bbs.gid;
  struct Case {
    const char* name;
    const TestUser* walker;
    uid_t directory_owner;
    gid_t directory_group;
    mode_t directory_mode;
    uid_t link_owner;
    bool on_the_way;      // the link stands for a directory on the way, not for the file
    std::string outcome;  // the bytes read, or the start of the refusal
  };
  const uid_t b = bbs.uid, p = users->peer.uid;
  const std::string refused = "refused: ";
  const Case kCases[] = {
      {"its own link in its own directory", &bbs, b, own_group, 0755, b, false, "ads"},
      {"root's link in its own directory", &bbs, b, own_group, 0755, 0, false, "ads"},
      {"root's link on the way in its own directory", &bbs, b, own_group, 0755, 0, true, "ads"},
      {"another user's link in its own directory", &bbs, b, own_group, 0755, p, false,
       refused + "LINKS/L is a link of qavpeer in LINKS, which qavbbs can write"},
      {"its own link in a directory of its own group", &bbs, 0, own_group, 02775, b, false, "ads"},
      {"its own link in a directory a second user's group may write", &bbs, 0, users->shared, 02775,
       b, false, refused + "LINKS/L is a link of qavbbs in LINKS, which root, qavbbs and qavpeer"},
      {"its own link on the way in that directory", &bbs, 0, users->shared, 02775, b, true,
       refused + "LINKS/L is a link of qavbbs in LINKS, which root, qavbbs and qavpeer"},
      {"its own link in a directory of the second user's own group", &bbs, 0, users->peer.gid,
       02775, b, false, refused + "LINKS/L is a link of qavbbs in LINKS, which root and qavpeer"},
      {"its own link in a directory everyone may write", &bbs, b, own_group, 0777, b, false,
       refused + "LINKS/L is a link of qavbbs in LINKS, which everyone can write"},
      {"its own link in a sticky directory everyone may write", &bbs, 0, 0, 01777, b, false, "ads"},
      {"root's link in a sticky directory everyone may write", &bbs, 0, 0, 01777, 0, false,
       refused + "LINKS/L is a link of root in the sticky directory LINKS"},
      {"root, its own link in its own directory", &root, 0, 0, 0755, 0, false, "ads"},
      {"root, the BBS user's link in the BBS user's directory", &root, b, own_group, 0755, b, false,
       refused + "LINKS/L is a link of qavbbs in LINKS, which qavbbs can write"},
      {"root, its own link in the BBS user's directory", &root, b, own_group, 0755, 0, false,
       refused + "LINKS/L is a link of root in LINKS, which qavbbs can write"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_EQ(chmod(".", 0755), 0);
    fs::create_directory("DATA");
    WriteFileBytes("DATA/FORSALE.DAT", "ads");
    ASSERT_EQ(chmod("DATA/FORSALE.DAT", 0644), 0);
    fs::create_directory("LINKS");
    fs::create_symlink(c.on_the_way ? fs::absolute("DATA") : fs::absolute("DATA/FORSALE.DAT"),
                       "LINKS/L");
    ASSERT_EQ(lchown("LINKS/L", c.link_owner, c.link_owner == 0 ? 0 : own_group), 0);
    ASSERT_EQ(chown("LINKS", c.directory_owner, c.directory_group), 0);
    ASSERT_EQ(chmod("LINKS", c.directory_mode), 0);
    const std::string path = c.on_the_way ? "LINKS/L/FORSALE.DAT" : "LINKS/L";
    std::string outcome = AsUser(*c.walker, [&] { return ReadThrough(path); });
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
  }
}

// A directory whose ACL lets a second user make and rename names is that user's as much as its
// group's: a link there is not followed, unless the mask takes the write away.
TEST(PathWalk, ALinkWhereAnAclLetsAnotherUserWriteIsNotFollowed) {
  std::string why;
  std::optional<TestUsers> users = GetTestUsers(&why);
  if (!users) GTEST_SKIP() << why;
  ScopedTempDir dir;
  if (!AclsWork(dir.path().string(), &why)) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    const TestUser* walker;
    uid_t owner;  // of the directory and the link
    const char* acl;
    std::string outcome;
  };
  const uid_t b = users->bbs.uid;
  const Case kCases[] = {
      {"its own link, a second user named", &users->bbs, b, "u:qavpeer:rwx",
       "refused: LINKS/L is a link of qavbbs in LINKS, which qavbbs and qavpeer can write"},
      {"its own link, the mask taking the write away", &users->bbs, b, "u:qavpeer:rwx,m::rx",
       "ads"},
      {"root's link, a group of two named", &kRootUser, 0, "g:qavshare:rwx",
       "refused: LINKS/L is a link of root in LINKS, which root, qavbbs and qavpeer can write"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir each;
    ASSERT_EQ(chmod(".", 0755), 0);
    WriteFileBytes("FORSALE.DAT", "ads");
    ASSERT_EQ(chmod("FORSALE.DAT", 0644), 0);
    fs::create_directory("LINKS");
    fs::create_symlink(fs::absolute("FORSALE.DAT"), "LINKS/L");
    ASSERT_EQ(lchown("LINKS/L", c.owner, -1), 0);
    ASSERT_EQ(chown("LINKS", c.owner, c.owner == 0 ? 0 : users->bbs.gid), 0);
    ASSERT_EQ(chmod("LINKS", 0755), 0);
    ASSERT_TRUE(SetFacl({"-m", c.acl, "LINKS"}));
    std::string outcome = AsUser(*c.walker, [] { return ReadThrough("LINKS/L"); });
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
  }
}

// A directory whose ACL cannot be read may let anyone rename in it, for all the walk can tell:
// even the walker's own link there is not followed.
TEST(PathWalk, ALinkWhereTheAclCannotBeReadIsNotFollowed) {
  ScopedTempDir dir;
  WriteFileBytes("FORSALE.DAT", "ads");
  fs::create_directory("LINKS");
  ASSERT_EQ(chmod("LINKS", 0755), 0);
  fs::create_symlink(fs::absolute("FORSALE.DAT"), "LINKS/L");
  EXPECT_EQ(ReadThrough("LINKS/L"), "ads");
  const std::string said = SaidInChild([] {
                             if (!FailSystemCalls({SYS_getxattr, SYS_lgetxattr}, EIO))
                               return std::string("no filter");
                             return ReadThrough("LINKS/L");
                           }).value_or("the child failed");
  const std::string refused = "refused: LINKS/L is a link of " + UserName(geteuid()) +
                              " in LINKS, which anyone, for all that can be told";
  EXPECT_EQ(said.substr(0, refused.size()), refused) << said;
}

// A name that turns into a link between the walk's look at it and the open (a user who may
// write the directory swaps it) is not followed by the open: the link is judged by the rule,
// here refused, and the file it leads to is never opened.
TEST(PathWalk, ANameThatBecomesALinkAfterTheLookIsJudgedByTheRule) {
  ScopedTempDir dir;
  WriteFileBytes("SECRET", "root's alone");
  fs::create_directory("W");
  ASSERT_EQ(chmod("W", 0777), 0);  // everyone may swap its names
  WriteFileBytes("W/BULL.ANS", "bulletin");
  fs::create_symlink(fs::absolute("SECRET"), "W/.swap");
  OpenWatch secret("SECRET");
  ASSERT_TRUE(secret.watching());
  bool swapped = false;
  auto swap = [&swapped](const std::string& path, const struct stat& st, const WriteGrants&) {
    if (swapped || !S_ISREG(st.st_mode) || path != "W/BULL.ANS") return;
    swapped = rename("W/.swap", "W/BULL.ANS") == 0;
  };
  PathWalk walk(geteuid(), nullptr, "", swap);
  Place place;
  ASSERT_FALSE(walk.ToEnd("W/BULL.ANS", &place));
  ASSERT_TRUE(swapped);
  int fd = -1;
  WalkFailure failed = walk.Open(&place, O_RDONLY, 0, &fd);
  if (fd >= 0) close(fd);
  EXPECT_EQ(failed.error, EACCES);
  const std::string refused =
      "W/BULL.ANS is a link of " + UserName(geteuid()) + " in W, which everyone can write";
  EXPECT_EQ(failed.reason.substr(0, refused.size()), refused) << failed.reason;
  EXPECT_FALSE(secret.Opened());
}

// A link's text is walked from the link's own directory, every hop of a chain afresh.
TEST(PathWalk, RelativeLinksLeadFromTheirOwnDirectory) {
  ScopedTempDir dir;
  fs::create_directory("sub");
  WriteFileBytes("C", "the C beside A");
  WriteFileBytes("sub/C", "the C beside B");
  fs::create_symlink("C", "sub/B");
  fs::create_symlink("sub/B", "A");
  EXPECT_EQ(ReadThrough("A"), "the C beside B");
  fs::create_directory("sub/deeper");
  fs::create_symlink("../C", "sub/deeper/up");
  fs::create_symlink("sub/deeper", "D");
  EXPECT_EQ(ReadThrough("D/up"), "the C beside B");
  PathWalk walk(geteuid(), nullptr, fs::current_path().string());
  Place place;
  ASSERT_FALSE(walk.ToEnd("A", &place));
  EXPECT_EQ(place.path, (fs::current_path() / "sub/C").string());
}

// A chain that comes back on itself ends with ELOOP after as many links as the kernel follows,
// at the end of the path or on the way.
TEST(PathWalk, LinkLoopsEndAfterFortyLinks) {
  ScopedTempDir dir;
  fs::create_symlink("B", "A");
  fs::create_symlink("A", "B");
  const std::string loop = "errno " + std::string(std::strerror(ELOOP));
  EXPECT_EQ(ReadThrough("A"), loop);
  EXPECT_EQ(ReadThrough("A/FORSALE.DAT"), loop);
  WriteFileBytes("END", "end");
  for (int i = 1; i <= kMostLinks + 1; ++i) {
    fs::create_symlink(i == 1 ? "END" : "L" + std::to_string(i - 1), "L" + std::to_string(i));
  }
  EXPECT_EQ(ReadThrough("L" + std::to_string(kMostLinks)), "end");
  EXPECT_EQ(ReadThrough("L" + std::to_string(kMostLinks + 1)), loop);
}

// A path on which a step is missing, or is a file, is a path not found; a missing last step is
// no failure of the walk.
TEST(PathWalk, MissingStepsOnTheWayAndAtTheEnd) {
  ScopedTempDir dir;
  WriteFileBytes("FILE", "");
  struct Case {
    const char* path;
    int error;
    bool on_the_way;
  };
  const Case kCases[] = {{"NONE/X", ENOENT, true}, {"FILE/X", ENOTDIR, true}, {"NONE", 0, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    PathWalk walk(geteuid(), nullptr);
    Place place;
    WalkFailure failed = walk.ToEnd(c.path, &place);
    EXPECT_EQ(failed.error, c.error);
    EXPECT_EQ(failed.on_the_way, c.on_the_way);
    if (!failed) {
      EXPECT_FALSE(place.exists);
    }
  }
}

// One walk holds where its relative and its absolute paths start, each apart: taken in turn,
// every path is found from its own start.
TEST(PathWalk, OneWalkTakesRelativeAndAbsolutePathsInTurn) {
  ScopedTempDir dir;
  fs::create_directory("sub");
  WriteFileBytes("sub/DEEP", "");
  WriteFileBytes("NEAR", "");
  const std::string deep = (fs::current_path() / "sub/DEEP").string();
  PathWalk walk(geteuid(), nullptr);
  for (const std::string& path : {std::string("NEAR"), deep, std::string("sub/DEEP"), deep}) {
    SCOPED_TRACE(path);
    Place place;
    ASSERT_FALSE(walk.ToEnd(path, &place));
    EXPECT_TRUE(place.exists);
    EXPECT_EQ(place.path, path);  // from "/" too, each separator once
  }
}

// A run that stays in its directory starts its walks there without asking each time; a stay
// begun after a change of directory starts from the new one, and once it ends a change is seen.
TEST(PathWalk, AStayStartsWhereTheRunStoodWhenItBegan) {
  auto exists = [](const char* name) {
    PathWalk walk(geteuid(), nullptr);
    Place place;
    EXPECT_FALSE(walk.ToLast(name, &place));
    return place.exists;
  };
  ScopedTempDir first;
  WriteFileBytes("HERE", "");
  const fs::path first_path = fs::current_path();
  {
    StayingInDirectory stay;
    EXPECT_TRUE(exists("HERE"));
  }
  ScopedTempDir second;
  {
    StayingInDirectory stay;
    EXPECT_FALSE(exists("HERE"));
    StayingInDirectory nested;
    EXPECT_FALSE(exists("HERE"));
  }
  fs::current_path(first_path);
  EXPECT_TRUE(exists("HERE"));
  fs::current_path(second.path());
}

// Where the kernel has no openat2, or a filter refuses it, each step is opened with O_PATH |
// O_NOFOLLOW instead, and the rule holds the same.
TEST(PathWalk, WithoutOpenat2TheStepsAreOpenedWithoutFollowing) {
  ScopedTempDir dir;
  fs::create_directory("sub");
  WriteFileBytes("sub/C", "ads");
  fs::create_symlink("C", "sub/B");
  fs::create_symlink("sub/B", "A");
  fs::create_symlink("LOOP", "LOOP");
  // A link on the way in a directory everyone may write is never followed.
  fs::create_directory("W");
  ASSERT_EQ(chmod("W", 0777), 0);
  fs::create_directory_symlink("../sub", "W/L");
  for (int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(std::strerror(error));
    const std::string said =
        SaidInChild([error] {
          std::string seen = FailSystemCalls({SYS_openat2}, error) ? "" : "no filter";
          const bool refused =
              syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) < 0 && errno == error;
          seen += refused ? "" : "openat2 still there; ";
          return seen + ReadThrough("A") + "; " + ReadThrough("sub/C") + "; " +
                 ReadThrough("LOOP") + "; " + ReadThrough("W/L/C").substr(0, 15);
        }).value_or("the child failed");
    EXPECT_EQ(said, "ads; ads; errno " + std::string(std::strerror(ELOOP)) + "; refused: W/L is");
  }
}

// /dev/stdout leads through /proc to the pipe the run writes to: a link whose text names no
// file, which the kernel follows.
TEST(PathWalk, KernelLinksOfProcAreFollowedByTheKernel) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    PathWalk walk(geteuid(), nullptr);
    Place place;
    int fd = -1;
    if (walk.ToEnd("/dev/stdout", &place) || !place.through_kernel ||
        !S_ISFIFO(place.entry.st_mode) || walk.Open(&place, O_WRONLY, 0, &fd))
      _exit(1);
    _exit(write(fd, "bulletin", 8) == 8 ? 0 : 2);
  }
  close(fds[1]);
  std::string received;
  char buffer[64];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received, "bulletin");
}

// A name another process takes away between the walk's look at it and the look at its ACL (a
// night removing the second name of a file it replaced) is no entry, not one whose writers
// cannot be told: a second run's look then finds the directory in use, not unreadable.
TEST(PathWalk, AnEntryTakenAwayDuringTheLookIsNotThere) {
  ScopedTempDir dir;
  pid_t flicker = fork();
  if (flicker == 0) {
    for (;;) {
      close(open("FLICKER", O_WRONLY | O_CREAT, 0644));
      unlink("FLICKER");
    }
  }
  int found = 0, unreadable = 0;
  PathWalk walk(geteuid(), nullptr, "",
                [&](const std::string& path, const struct stat&, const WriteGrants& grants) {
                  if (path != "FLICKER") return;
                  ++found;
                  unreadable += grants.error != 0;
                });
  for (int i = 0; i < 20000 && unreadable == 0; ++i) {
    Place place;
    EXPECT_FALSE(walk.ToLast("FLICKER", &place));
  }
  kill(flicker, SIGKILL);
  waitpid(flicker, nullptr, 0);
  EXPECT_EQ(unreadable, 0) << "an entry gone meanwhile was told as one whose ACL is unreadable";
  EXPECT_GT(found, 0);
}

// The watch is told each start directory with its own ACL: read once for the walks from one
// directory, read afresh for a walk from another.
TEST(PathWalk, EachStartDirectoryIsToldWithItsOwnAcl) {
  ScopedTempDir dir;
  std::string why;
  if (!AclsWork(dir.path().string(), &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(SetFacl({"-m", "u:4321:rwx", "."}));
  std::vector<std::pair<std::string, bool>> told;
  PathWalk walk(geteuid(), nullptr, "",
                [&](const std::string& path, const struct stat& st, const WriteGrants& grants) {
                  if (S_ISDIR(st.st_mode)) told.emplace_back(path, grants.users.contains(4321));
                });
  for (const char* path : {"A", "/B", "C"}) {
    Place place;
    EXPECT_FALSE(walk.ToLast(path, &place)) << path;
  }
  const std::vector<std::pair<std::string, bool>> expected = {
      {".", true}, {"/", false}, {".", true}};
  EXPECT_EQ(told, expected);
}

}  // namespace
}  // namespace qav
