#include "console/stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qav {

namespace {

std::atomic<bool> break_flag{false};
std::atomic<int> exit_code{0};
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void Wake() {
  int fd = wake_write.load();
  if (fd < 0) return;
  int saved_errno = errno;
  ssize_t ignored = write(fd, "!", 1);  // a full pipe is awake already
  (void)ignored;
  errno = saved_errno;
}

}  // namespace

void RequestBreak() {
  break_flag.store(true);
  Wake();
}

bool BreakRequested() { return break_flag.load(); }

void ClearBreak() { break_flag.store(false); }

void RequestExit(int code) {
  int none = 0;
  exit_code.compare_exchange_strong(none, code);
  Wake();
}

int RequestedExitCode() { return exit_code.load(); }

bool StopRequested() { return BreakRequested() || RequestedExitCode() != 0; }

void OpenStopWake() {
  if (wake_read.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_read.store(fds[0]);
  wake_write.store(fds[1]);
}

int StopWakeFd() { return wake_read.load(); }

void DrainStopWake() {
  int fd = wake_read.load();
  if (fd < 0) return;
  char drain[16];
  while (read(fd, drain, sizeof drain) > 0) {
  }
}

void ResetStopRequests() {
  break_flag.store(false);
  exit_code.store(0);
  DrainStopWake();
}

}  // namespace qav
