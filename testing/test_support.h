#ifndef QAV_TESTING_TEST_SUPPORT_H_
#define QAV_TESTING_TEST_SUPPORT_H_

// Helpers for tests that run against a real temporary directory.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/run_time_error.h"

namespace qav {

/// Records of the door's three sizes as plain bytes, for tests of the file layer, which knows
/// no record layouts.
template <std::size_t N>
struct SizedRecord {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> bytes{};
};
using AdSizedRecord = SizedRecord<432>;
using MessageSizedRecord = SizedRecord<768>;
using StatsSizedRecord = SizedRecord<6>;

/// A fresh directory under `root` ($TMPDIR unless given) that is the current directory while the
/// object lives. It goes with the object, with all it holds and every path Beside gave out, also
/// when the test fails in between.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(
      const std::filesystem::path& root = std::filesystem::temp_directory_path()) {
    std::string pattern = (root / "qav-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    for (const std::filesystem::path& aside : asides_) Remove(aside);
    Remove(path_);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// The path `<directory>.<suffix>` beside the directory, for what a test keeps out of the QAV
  /// directory (a program's standard output or error); removed with the directory.
  std::filesystem::path Beside(std::string_view suffix) {
    asides_.push_back(path_.string() + "." + std::string(suffix));
    return asides_.back();
  }

 private:
  // Read-only files and directories must not stop the clean-up; a link is removed, never
  // followed.
  static void Remove(const std::filesystem::path& top) {
    namespace fs = std::filesystem;
    constexpr fs::perm_options kAdd = fs::perm_options::add | fs::perm_options::nofollow;
    std::error_code ignored;
    fs::permissions(top, fs::perms::owner_all, kAdd, ignored);
    for (fs::recursive_directory_iterator entry(top, ignored), end; entry != end;
         entry.increment(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, kAdd, ignored);
    }
    fs::remove_all(top, ignored);
  }

  std::filesystem::path path_;
  std::filesystem::path previous_;
  std::vector<std::filesystem::path> asides_;
};

inline void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Appends `bytes` at the end of the file as a door does: one write to a file opened to append.
/// False when the open or the write failed.
inline bool AppendFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && written;
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {  // a pipe or a device: to its end
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return "";
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));  // one piece: fast under ASan
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

/// The BBS reading a FIFO: its read end open from the moment the object is made, so a program
/// that writes to the FIFO meets a reader (a FIFO with none is refused at once).
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo)
      : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  ~FifoReader() {
    if (fd_ >= 0) close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  /// Everything written until the last writer closes the FIFO.
  std::string ReadToEnd() {
    // A FIFO that no writer has opened yet reads as ended; poll waits for the first writer (the
    // kernel reports no hang-up on a reader that has never had one).
    pollfd first{fd_, POLLIN, 0};
    while (poll(&first, 1, -1) < 0 && errno == EINTR) {
    }
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

 private:
  int fd_;
};

/// Standard output sent to the file `file` while the object lives (or until Take).
class CapturedStdout {
 public:
  explicit CapturedStdout(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~CapturedStdout() { Restore(); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  /// Standard output back in place; what was written meanwhile.
  std::string Take() {
    Restore();
    return ReadFileBytes(file_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

/// Sets (or, given nullptr, removes) an environment variable while the object lives, as
/// QAV_DRIVE_C or PATH in a test; the earlier value comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), previous_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool had_ = false;
};

/// The DOS code with which `step` ended the run, or 0 when it went through.
inline int FailureCodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunTimeError& error) {
    return error.code;
  }
  return 0;
}

/// Takes away every write bit: the DOS read-only attribute.
inline void MakeReadOnly(const std::filesystem::path& path) { chmod(path.c_str(), 0444); }

/// Runs `step` in a forked child, for what must not change the test's own process (a user taken
/// on for good, a filter of system calls); what it returns comes back through a pipe. Nullopt
/// when the child did not end with 0 (a step may _exit otherwise to say it could not).
inline std::optional<std::string> SaidInChild(const std::function<std::string()>& step) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(fds[0]);
    std::string said = step();
    for (std::size_t done = 0; done < said.size();) {
      ssize_t n = write(fds[1], said.data() + done, said.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said;
}

/// The zone in force while the object lives: a POSIX TZ string ("UTC0", "KIR-14"), so that no
/// zone database is needed; the zone before comes back after.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> before_;
};

/// The time of day of `utc_seconds` in the zone in force, as the programs tell it ("04:15:00"):
/// the tests that name a night's time hold in any zone.
inline std::string TimeOfDayHere(std::int64_t utc_seconds) {
  const std::time_t at = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  localtime_r(&at, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

/// Whether the file system at `dir` gives read leases, which the nights of the door tests rely
/// on (ramfs gives none).
inline bool LeasesWork(const std::filesystem::path& dir) {
  const std::filesystem::path probe = dir / (".qav-lease-probe-" + std::to_string(getpid()));
  const int made = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (made < 0) return false;
  close(made);
  const int fd = open(probe.c_str(), O_RDONLY);
  const bool works = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) close(fd);
  std::filesystem::remove(probe);
  return works;
}

}  // namespace qav

#endif  // QAV_TESTING_TEST_SUPPORT_H_
