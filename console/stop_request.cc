#include "console/stop_request.h"

#include <atomic>

#include "console/wake_pipe.h"

namespace qav {

namespace {

std::atomic<bool> break_flag{false};
std::atomic<int> exit_code{0};
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RequestBreak() {
  break_flag.store(true);
  Wake(wake_write.load());
}

bool BreakRequested() { return break_flag.load(); }

void ClearBreak() { break_flag.store(false); }

void RequestExit(int code) {
  int none = 0;
  exit_code.compare_exchange_strong(none, code);
  Wake(wake_write.load());
}

int RequestedExitCode() { return exit_code.load(); }

bool StopRequested() { return BreakRequested() || RequestedExitCode() != 0; }

void OpenStopWake() {
  if (wake_read.load() >= 0) return;
  int fds[2];
  if (!OpenWakePipe(fds)) return;
  wake_read.store(fds[0]);
  wake_write.store(fds[1]);
}

int StopWakeFd() { return wake_read.load(); }

void DrainStopWake() { DrainWake(wake_read.load()); }

void ResetStopRequests() {
  break_flag.store(false);
  exit_code.store(0);
  DrainStopWake();
}

}  // namespace qav
