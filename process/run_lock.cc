#include "process/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/stop_request.h"
#include "files/blocking_call.h"
#include "files/path_walk.h"
#include "files/small_text.h"
#include "process/lock_file.h"

namespace qav {

namespace {

// Take uses the result in messages only and reaches the lock file by its bare name, so falling
// back to "." changes nothing but the wording.
std::string CurrentDirectory() {
  std::error_code error;
  std::string path = std::filesystem::current_path(error).string();
  return error ? std::string(".") : path;
}

// The holder of the lock on the open file `fd`, as ProcessName tells it.
std::string HolderOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ProcessName(0);
  return ProcessName(LockHolder(ReadWhole("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                                static_cast<unsigned long>(st.st_ino)));
}

// A file system that has no flock (some network and FUSE file systems) may still take record
// locks.
bool RefusesFlock(int error) {
  // A busy lock (EWOULDBLOCK) and an interrupted call (EINTR) must stay off this list, or Lock
  // would switch to record locks on a file system where flock works.
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// fcntl is variadic, so it cannot stand in for a function pointer with these three parameters;
// this wrapper can.
int Fcntl(int fd, int command, struct flock* lock) { return fcntl(fd, command, lock); }

// The empty handler is needed: an ignored signal would not interrupt the waiting call, and the
// default action would end the process.
void OnWaitOver(int) {}

// Ends a lock call that waits, once the wait is over: a timer signal whose handler does nothing,
// without SA_RESTART, so the call returns EINTR. After its first time it comes again every 50 ms,
// for a call that began just after it.
class WaitTimer {
 public:
  explicit WaitTimer(std::chrono::nanoseconds wait) {
    struct sigaction action {};
    action.sa_handler = OnWaitOver;
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMIN, &action, &previous_);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    itimerspec when{};
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait);
    when.it_value.tv_sec = whole.count();
    when.it_value.tv_nsec = (wait - whole).count();
    if (wait.count() <= 0) when.it_value.tv_nsec = 1;  // over already: at once, not never
    when.it_interval.tv_nsec = 50'000'000;
    if (made_) timer_settime(timer_, 0, &when, nullptr);
  }
  ~WaitTimer() {
    if (made_) timer_delete(timer_);
    sigaction(SIGRTMIN, &previous_, nullptr);
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

 private:
  timer_t timer_{};
  bool made_ = false;
  struct sigaction previous_ {};
};

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);
}

int RunLock::Take(LockMode mode, std::optional<int> wait_seconds) {
  message_.clear();
  const std::string directory = CurrentDirectory();
  const std::string path = directory + "/" + std::string(kLockFileName);
  const bool waits = wait_seconds && *wait_seconds > 0;
  const Clock::time_point over = Clock::now() + std::chrono::seconds(waits ? *wait_seconds : 0);
  // The lock holds only while the name leads to the locked file: a run that waited on a file
  // the sysop removed meanwhile, or that another run made afresh, takes the lock again on the
  // file the name now leads to.
  for (int tries = 0; tries < kMostTries; ++tries) {
    LockFileOpened opened =
        OpenLockFile(user_, mode == LockMode::kShared, path, calls_.watch, names_);
    if (opened.outcome == LockFileOpened::kRefused) return Refuse(opened.code, opened.message);
    if (opened.outcome == LockFileOpened::kNone) return 0;
    if (opened.outcome == LockFileOpened::kChanged) continue;
    fd_ = opened.fd.release();
    int error = 0;
    int result = Lock(mode, /*wait=*/false, &error);
    if (result != 0 && error == EWOULDBLOCK && waits) result = WaitForLock(mode, over, &error);
    if (result != 0) return NotLocked(error, directory, waits ? *wait_seconds : 0);
    if (StillNamed(*opened.directory)) return 0;
    close(std::exchange(fd_, -1));
  }
  return Refuse(kExitDirectoryInUse, "the lock file " + path +
                                         " was made afresh each time it was locked; nothing was "
                                         "changed, try again later");
}

bool RunLock::StillNamed(const UniqueFd& directory) const {
  struct stat locked, named;
  return fstat(fd_, &locked) == 0 &&
         fstatat(directory.get(), std::string(kLockFileName).c_str(), &named,
                 AT_SYMLINK_NOFOLLOW) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

int RunLock::NotLocked(int error, const std::string& directory, int waited) {
  if (error == EINTR) {
    close(std::exchange(fd_, -1));
    return RequestedExitCode() != 0 ? RequestedExitCode() : 255;
  }
  if (error == EWOULDBLOCK) {
    message_ = "the QAV directory " + directory +
               (waited > 0 ? " was still in use by " : " is in use by ") + HolderOf(fd_) +
               (waited > 0 ? " after " + std::to_string(waited) + " seconds" : std::string()) +
               "; nothing was changed, try again later";
  } else {
    message_ = "cannot lock the QAV directory " + directory + ": its lock file " +
               std::string(kLockFileName) + " takes no lock (" + std::strerror(error) +
               "); nothing was changed";
  }
  close(std::exchange(fd_, -1));
  return kExitDirectoryInUse;
}

int RunLock::Refuse(int code, std::string message) {
  message_ = std::move(message);
  return code;
}

// Returns 0 or -1 with the reason in *error. A flock that is refused as unsupported falls through
// to a record lock within the same call, so the caller sees only the second result.
int RunLock::Lock(LockMode mode, bool wait, int* error) {
  if (!record_locks_) {
    const int operation = (mode == LockMode::kShared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    if (calls_.flock(fd_, operation) == 0) return 0;
    *error = errno;
    if (!RefusesFlock(*error)) return -1;
    record_locks_ = true;
  }
  // fcntl may report a conflicting lock as EACCES or EAGAIN; both become EWOULDBLOCK, the one
  // value Take and WaitForLock test for a busy lock.
  if (RecordLock(mode, wait) == 0) return 0;
  *error = errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
  return -1;
}

// Record locks belong to the process: closing any descriptor of the lock file drops them, so
// nothing else in the process may open and close that file while the lock is held.
int RunLock::RecordLock(LockMode mode, bool wait) {
  struct flock whole {};
  whole.l_type = mode == LockMode::kShared ? F_RDLCK : F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start to the end of the file, however long
  auto call = calls_.record_lock != nullptr ? calls_.record_lock : Fcntl;
  return call(fd_, wait ? F_SETLKW : F_SETLK, &whole);
}

int RunLock::WaitForLock(LockMode mode, Clock::time_point over, int* error) {
  WaitTimer timer(over - Clock::now());
  for (;;) {
    int result;
    {
      BlockingCall waiting;  // SIGTERM or Ctrl-C ends the run here at once
      result = Lock(mode, /*wait=*/true, error);
    }
    if (result == 0) return 0;
    if (*error != EINTR) return -1;
    if (StopRequested()) return -1;  // the run was asked to end: its code, not a busy directory
    if (Clock::now() >= over) {
      *error = EWOULDBLOCK;
      return -1;
    }
  }
}

namespace {

// A number of the lock table, whole: hexadecimal for the device numbers, decimal otherwise.
template <typename Number>
bool ParseWhole(std::string_view text, int base, Number* number) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *number, base);
  return error == std::errc() && stop == end && !text.empty();
}

// "08:01:131090": the major and minor device numbers in hexadecimal, then the inode.
bool ParseFileField(std::string_view field, unsigned* major, unsigned* minor,
                    unsigned long* inode) {
  const std::size_t first = field.find(':');
  const std::size_t second = first == std::string_view::npos ? first : field.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  return ParseWhole(field.substr(0, first), 16, major) &&
         ParseWhole(field.substr(first + 1, second - first - 1), 16, minor) &&
         ParseWhole(field.substr(second + 1), 10, inode);
}

}  // namespace

std::vector<pid_t> LockHolders(std::string_view locks, unsigned major, unsigned minor,
                               unsigned long inode) {
  std::vector<pid_t> holders;
  for (std::string_view line : SplitLines(locks)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131090 0 EOF"; a waiter's line has "->" after the
    // number.
    const std::vector<std::string_view> fields = SplitWords(line);
    if (fields.size() < 6) continue;
    const std::string_view kind = fields[1], holder = fields[4], file = fields[5];
    if (kind != "FLOCK" && kind != "POSIX") continue;
    pid_t pid = 0;
    if (!ParseWhole(holder, 10, &pid) || pid <= 0) continue;
    unsigned file_major = 0, file_minor = 0;
    unsigned long file_inode = 0;
    if (!ParseFileField(file, &file_major, &file_minor, &file_inode)) continue;
    // The table is read in pieces while other locks come and go, so a line may come twice.
    if (file_major == major && file_minor == minor && file_inode == inode &&
        std::find(holders.begin(), holders.end(), pid) == holders.end())
      holders.push_back(pid);
  }
  return holders;
}

pid_t LockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode) {
  std::vector<pid_t> holders = LockHolders(locks, major, minor, inode);
  return holders.empty() ? 0 : holders.front();
}

std::string ReadWhole(const std::string& path) { return ReadSmallText(path); }

std::string ProcessName(pid_t pid) {
  if (pid <= 0) return "another program";
  std::string name = ReadWhole("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  if (name.empty()) return "another program";
  return name + " (process " + std::to_string(pid) + ")";
}

}  // namespace qav
