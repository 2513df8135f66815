#ifndef QAV_TESTS_STARTED_RUNS_H_
#define QAV_TESTS_STARTED_RUNS_H_

// Built programs started as cron starts them, with arguments and environment, for the tests that
// hold, signal or wait for them while they run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pty_harness.h"

extern char** environ;

namespace qav::test {

/// Starts `program` (a path, or a built program's bare name) with `args` in `dir`: standard input
/// empty, standard output dropped, standard error into the file `err`; `env` ("NAME=value")
/// before the test's own environment. With `own_group` it gets a process group of its own, so
/// that a stop signal is not discarded as it is for an orphaned group.
inline pid_t StartProgram(const std::string& program, const std::filesystem::path& dir,
                          std::vector<std::string> args, const std::filesystem::path& err,
                          const std::vector<std::string>& env = {}, bool own_group = false) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string path = program.find('/') == std::string::npos ? BinPath(program) : program;
  std::vector<char*> argv = {path.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = env;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

/// The exit code of `pid` (128 + the signal that ended it), or -1 when it has not ended within
/// `seconds`: then it is killed, so a test of an end that never comes fails instead of hanging.
inline int WaitAtMost(pid_t pid, double seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qav::test

#endif  // QAV_TESTS_STARTED_RUNS_H_
