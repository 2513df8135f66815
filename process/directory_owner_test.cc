#include "process/directory_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/write_all.h"
#include "testing/test_support.h"

namespace qav {
namespace {

// Who a child process was after TakeOnDirectoryOwner in the current directory, as text.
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
Outcome InChild() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {"no pipe", ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string report = TakeOnDirectoryOwner();
    report += '\n' + IdsNow();
    WriteAll(pipe_fds[1], report);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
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

TEST(DirectoryOwner, RootTakesOnTheOwnerOfTheDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the change of user is root's alone";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody' to own the QAV directory";
  const uid_t bbs_uid = nobody->pw_uid;
  const gid_t bbs_gid = nobody->pw_gid;
  int count = 64;
  std::vector<gid_t> bbs_groups(64);
  ASSERT_GE(getgrouplist(nobody->pw_name, bbs_gid, bbs_groups.data(), &count), 0);
  bbs_groups.resize(static_cast<std::size_t>(count));
  std::vector<gid_t> root_groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  getgroups(static_cast<int>(root_groups.size()), root_groups.data());
  const uid_t unknown = UnknownUid();

  struct Case {
    const char* name;
    uid_t owner;
    std::string refused;  // a part of the reason given, or empty when the run may go on
    std::string ids;
  };
  const Case kCases[] = {
      {"the BBS user's directory", bbs_uid, "", Expected(bbs_uid, bbs_gid, bbs_groups)},
      {"root's own directory", 0, "", Expected(0, getgid(), root_groups)},
      {"an owner without an account", unknown, "has no account",
       Expected(0, getgid(), root_groups)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_EQ(chown(".", c.owner, static_cast<gid_t>(-1)), 0);
    Outcome outcome = InChild();
    if (c.refused.empty()) {
      EXPECT_EQ(outcome.refused, "");
    } else {
      EXPECT_NE(outcome.refused.find(c.refused), std::string::npos) << outcome.refused;
    }
    EXPECT_EQ(outcome.ids, c.ids);
  }
}

}  // namespace
}  // namespace qav
