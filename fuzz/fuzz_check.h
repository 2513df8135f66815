#ifndef QAV_FUZZ_FUZZ_CHECK_H_
#define QAV_FUZZ_FUZZ_CHECK_H_

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A broken invariant is a finding: abort so both the fuzzer and the corpus replay report it.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// The directory goes when this process ends, however it ends: a finding aborts it, and the
// fuzzer may leave without running exit handlers. A watcher process waits on a pipe whose only
// write end is ours; the kernel closes that end when we are gone, and the watcher removes the
// directory.
inline void RemoveWhenThisProcessEnds(std::string directory) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  char rm[] = "/bin/rm", force[] = "-rf", last_option[] = "--";
  char* argv[] = {rm, force, last_option, directory.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t watcher = fork();
  if (watcher < 0) std::abort();
  if (watcher > 0) {
    close(ends[0]);
    return;
  }
  // The watcher: only async-signal-safe calls until rm takes over. A session of its own, so a
  // Ctrl-C at the fuzzer's terminal does not take it along; nothing of the fuzzer's held open,
  // so nobody waits for the watcher.
  setsid();
  close(ends[1]);
  dup2(ends[0], STDIN_FILENO);
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  close_range(3, UINT_MAX, 0);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  execve(rm, argv, envp);
  _exit(127);
}

// Targets that read the door's files by their bare names work in a scratch directory of their own,
// entered once and removed when the process ends; the fuzzer must then be given absolute corpus
// paths.
inline void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "qav-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  RemoveWhenThisProcessEnds(pattern);
  entered = true;
}

#endif  // QAV_FUZZ_FUZZ_CHECK_H_
