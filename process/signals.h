#ifndef QAV_PROCESS_SIGNALS_H_
#define QAV_PROCESS_SIGNALS_H_

// The signals of a run on the host. The handlers only ask: a break, an exit with a code, a
// redraw; the console acts at its next step. Only Ctrl-Z and a crash act in the handler, as
// they must: the terminal is handed back before the process stops or dies. No handler can be
// entered again while it runs (its own signal stays blocked there).

namespace qav {

/// Installs the handlers once per process, before the terminal is changed: SIGINT asks for the
/// break; SIGTERM, SIGHUP and SIGQUIT for an end with 128 + the signal at the next console step
/// (after kHardExitSeconds the process ends even if busy, the terminal restored). In a blocking
/// call (files/blocking_call.h) either ends the run there at once, the terminal restored, with
/// 255 or 128 + the signal; SIGTSTP hands
/// the terminal back, stops, and on continuing takes it back with a full redraw; SIGWINCH and
/// SIGCONT ask for a full redraw; SIGSEGV, SIGBUS, SIGFPE and SIGABRT restore the terminal,
/// then the crash goes on as it would have. SIGPIPE and SIGXFSZ are ignored, so a closed pipe
/// and a file-size limit fail the write that met them (a run-time error) instead of killing.
void InstallSignalHandlers();

/// Seconds an asked-for exit waits for the run to reach a console step before it ends the
/// process at once.
constexpr unsigned kHardExitSeconds = 3;

}  // namespace qav

#endif  // QAV_PROCESS_SIGNALS_H_
