#ifndef QAV_CONSOLE_STOP_REQUEST_H_
#define QAV_CONSOLE_STOP_REQUEST_H_

// What a signal asks of the run: a break (Ctrl-C) or an end with an exit code (SIGTERM, SIGHUP,
// SIGQUIT from the BBS or the sysop). Signal handlers set it; the console, the keyboards and the
// clock read it at their next step. Lock-free atomics and one pipe write: every function here
// is safe in a signal handler.

#include <atomic>

namespace qav {

namespace stop_request_detail {
// Read inline: the night looks at them for every status text it shows.
inline std::atomic<bool> break_flag{false};
inline std::atomic<int> exit_code{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace stop_request_detail

/// Sets the break flag: the console acts on it at its next write or key read.
void RequestBreak();
bool BreakRequested();
/// Clears the break flag once the console has acted on it; a later Ctrl-C is a new break.
void ClearBreak();

/// Ends the run with `code` at the next console step. The first code asked for is kept.
void RequestExit(int code);
/// The exit code asked for, 0 while none was.
int RequestedExitCode();

/// True while a break or an exit waits to be acted on (a sleep or a key wait ends early).
inline bool StopRequested() {
  return stop_request_detail::break_flag.load() || stop_request_detail::exit_code.load() != 0;
}

/// Opens the descriptor that becomes readable when a request comes; once per process, before
/// the handlers that make requests are installed.
void OpenStopWake();
/// That descriptor, for a keyboard to poll beside its input; -1 before OpenStopWake.
int StopWakeFd();
/// Empties the wake descriptor after a wait that it ended.
void DrainStopWake();

/// Forgets every request; for tests that run more than one program run in a process.
void ResetStopRequests();

}  // namespace qav

#endif  // QAV_CONSOLE_STOP_REQUEST_H_
