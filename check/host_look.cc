/*
 * Asks the host about paths, file systems and other programs, and hands the answers back as plain
 * values. Failures come back as an empty optional, a false or an errno in the facts, so a caller
 * can go on with its other checks. OutputOf is the one with several steps: it starts a child on a
 * pipe, lets ReadUntil drain it against a deadline, then reaps it.
 */
#include "check/host_look.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/unique_fd.h"

extern char** environ;

namespace qav {

namespace {

// Reads what the child writes until it closes its end or the time is up; false then.
bool ReadUntil(int fd, std::chrono::steady_clock::time_point until, std::string* out) {
  constexpr std::size_t kMost = 1 << 20;
  char buffer[4096];
  for (;;) {
    // Worked out again on every turn, so output that trickles in or a signal cannot stretch the
    // deadline. Less than a whole millisecond left counts as time up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the pipe: no process holds its write end any more.
    if (got <= 0) return true;
    // Past the cap the bytes are still read but dropped, since a child facing a full pipe would
    // block and run into the timeout. The check comes before the append, so the result may pass 1
    // MB by less than one buffer.
    if (out->size() < kMost) out->append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

EntryFacts LookAtEntry(const std::string& path, bool follow) {
  EntryFacts facts;
  const int looked = follow ? stat(path.c_str(), &facts.st) : lstat(path.c_str(), &facts.st);
  facts.exists = looked == 0;
  facts.error = looked == 0 ? 0 : errno;
  return facts;
}

bool MayAccess(const std::string& path, int mode) {
  // AT_EACCESS asks for the effective user; without it the real user would be judged.
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

SpaceFacts SpaceAt(const std::string& path) {
  SpaceFacts space;
  struct statvfs vfs;
  if (statvfs(path.c_str(), &vfs) != 0) return space;
  space.known = true;
  space.read_only = (vfs.f_flag & ST_RDONLY) != 0;
  // f_bavail leaves out the blocks reserved for root, and it is counted in units of f_frsize, not
  // f_bsize.
  space.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  space.free_inodes = vfs.f_favail;
  // A total of zero means no count is kept, so zero free inodes then says nothing about room.
  space.counts_inodes = vfs.f_files != 0;
  return space;
}

std::optional<std::vector<std::string>> NamesIn(const std::string& path) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  return names;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  // Opening a FIFO without O_NONBLOCK would wait for a writer. The type is then checked on the
  // open descriptor, so it is the file read below that is judged.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  // Whole buffers are read, so the last may overshoot: with a limit of 5000, a longer file yields
  // 8192 bytes, cut back here.
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

std::optional<std::string> OutputOf(const std::vector<std::string>& argv,
                                    std::chrono::milliseconds timeout) {
  int ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its standard
  // output stays open.
  if (argv.empty() || pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd reading(ends[0]), writing(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading, or the pipe would never reach its end and each
  // run would last until the timeout.
  writing = UniqueFd();
  if (spawned != 0) return std::nullopt;
  std::string out;
  const bool ended = ReadUntil(reading.get(), std::chrono::steady_clock::now() + timeout, &out);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  // Waited for even after a kill, so that no zombie is left behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string ModeText(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return mode;
}

}  // namespace qav
