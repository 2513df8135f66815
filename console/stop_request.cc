/*
 * Keeps break and exit requests in atomics and wakes a waiting poller through a pipe. Each request
 * is stored before the pipe is written, so whoever wakes finds it set.
 */
#include "console/stop_request.h"

#include <atomic>

#include "console/wake_pipe.h"

namespace qav {

namespace {

using stop_request_detail::break_flag;
using stop_request_detail::exit_code;
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};

}  // namespace

void RequestBreak() {
  break_flag.store(true);
  Wake(wake_write.load());
}

bool BreakRequested() { return break_flag.load(); }

void ClearBreak() { break_flag.store(false); }

void RequestExit(int code) {
  int none = 0;
  // Succeeds only while the code is 0: after 143, a later 129 changes nothing.
  exit_code.compare_exchange_strong(none, code);
  Wake(wake_write.load());
}

int RequestedExitCode() { return exit_code.load(); }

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
