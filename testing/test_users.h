#ifndef QAV_TESTING_TEST_USERS_H_
#define QAV_TESTING_TEST_USERS_H_

// Real accounts for the tests of who may do what on a BBS machine: the BBS's user, a second user
// (another sysop, a shell account) and a third with nothing to do with the BBS, and a group the
// first two share. Made once per machine with useradd and kept; only root can make them, so
// the tests that need them are skipped with a message otherwise.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_support.h"

extern char** environ;

namespace qav {

/// One account: its name, user and primary group.
struct TestUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct TestUsers {
  TestUser bbs;    // qavbbs: owns the door's files; its own group has no other member
  TestUser peer;   // qavpeer: a second user, in the shared group with the BBS's user
  TestUser third;  // qavthird: a user of the machine with nothing to do with the BBS
  gid_t shared;    // qavshare: the group of qavbbs and qavpeer
};

inline const TestUser kRootUser{"root", 0, 0};

namespace test_users_detail {

inline int Spawn(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The account tools lock /etc/passwd themselves but give up when another holds it: tests that
// run side by side take turns here first.
inline bool Made(const std::vector<std::string>& command) {
  for (int tries = 0; tries < 20; ++tries) {
    int code = Spawn(command);
    if (code == 0 || code == 9) return true;  // 9: the name is taken already
    usleep(100000);
  }
  return false;
}

}  // namespace test_users_detail

/// The test users, made when missing; nullopt with `*why` when they cannot be had (not root,
/// no useradd).
inline std::optional<TestUsers> GetTestUsers(std::string* why) {
  using test_users_detail::Made;
  if (geteuid() != 0) {
    *why = "needs root: the BBS's user and a second and third user are made with useradd";
    return std::nullopt;
  }
  // Taken on /etc itself, where the accounts are: no file is left behind for it.
  int lock = open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock >= 0) flock(lock, LOCK_EX);
  bool made = true;
  for (const char* name : {"qavbbs", "qavpeer", "qavthird"}) {
    if (getpwnam(name) == nullptr)
      made = made && Made({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", name});
  }
  if (getgrnam("qavshare") == nullptr) made = made && Made({"/usr/sbin/groupadd", "qavshare"});
  const group* shared = getgrnam("qavshare");
  bool members = shared != nullptr && shared->gr_mem != nullptr && shared->gr_mem[0] != nullptr &&
                 shared->gr_mem[1] != nullptr;
  if (made && !members) {
    made = Made({"/usr/sbin/usermod", "-a", "-G", "qavshare", "qavbbs"}) &&
           Made({"/usr/sbin/usermod", "-a", "-G", "qavshare", "qavpeer"});
  }
  if (lock >= 0) close(lock);
  const passwd* bbs = getpwnam("qavbbs");
  const passwd* peer = bbs != nullptr ? getpwnam("qavpeer") : nullptr;
  const passwd* third = peer != nullptr ? getpwnam("qavthird") : nullptr;
  shared = getgrnam("qavshare");
  if (!made || bbs == nullptr || peer == nullptr || third == nullptr || shared == nullptr) {
    *why = "the test users qavbbs, qavpeer and qavthird could not be made with useradd";
    return std::nullopt;
  }
  TestUsers users{};
  TestUser* each[] = {&users.bbs, &users.peer, &users.third};
  const char* names[] = {"qavbbs", "qavpeer", "qavthird"};
  for (int i = 0; i < 3; ++i) {
    const passwd* user = getpwnam(names[i]);  // a buffer of the library's, used again each call
    *each[i] = TestUser{user->pw_name, user->pw_uid, user->pw_gid};
  }
  users.shared = getgrnam("qavshare")->gr_gid;
  return users;
}

/// Runs `step` in a child process that has become `user` for good (groups, group, user), as a
/// root run takes on the BBS's user; what it returns comes back through a pipe.
inline std::string AsUser(const TestUser& user, const std::function<std::string()>& step) {
  std::optional<std::string> said = SaidInChild([&] {
    if (initgroups(user.name.c_str(), user.gid) != 0 || setgid(user.gid) != 0 ||
        setuid(user.uid) != 0)
      _exit(120);
    return step();
  });
  return said ? *said : "the child could not become the user";
}

}  // namespace qav

#endif  // QAV_TESTING_TEST_USERS_H_
