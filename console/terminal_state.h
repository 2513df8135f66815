#ifndef QAV_CONSOLE_TERMINAL_SIGNALS_H_
#define QAV_CONSOLE_TERMINAL_SIGNALS_H_

// The signals of a run on the host and the terminal restore that every way out shares: a normal
// end, a run-time error, Ctrl-C, SIGTERM or SIGHUP from the BBS, or a crash.

#include <termios.h>

namespace qav {

/// Installs the handlers once per process: SIGINT sets the break flag (Console::RequestBreak)
/// and wakes a waiting keyboard; SIGTERM and SIGHUP end the run with 128 + the signal at the
/// next console step (after at most kHardExitSeconds the process ends even if busy), the
/// terminal restored; SIGSEGV, SIGBUS, SIGFPE and SIGABRT restore the terminal, then the crash
/// goes on as it would have. SIGWINCH and SIGCONT ask the presenter for a full redraw.
void InstallHostSignalHandlers();

/// Seconds a SIGTERM or SIGHUP waits for the run to reach a console step before it ends the
/// process at once.
constexpr unsigned kHardExitSeconds = 3;

/// A descriptor that becomes readable when SIGINT, SIGTERM or SIGHUP came, for a keyboard to
/// poll beside its terminal; -1 before InstallHostSignalHandlers.
int SignalWakeFd();

/// Remembers `modes` of terminal `fd` as the ones to put back on every way out. Call right
/// before changing them.
void RegisterTerminalModes(int fd, const struct termios& modes);
/// The raw modes the keyboard set, put back when the program is continued after Ctrl-Z.
void RegisterRawModes(int fd, const struct termios& modes);
/// The presenter draws on `fd`: on every way out, colours are reset, autowrap turned back on
/// and the cursor shown at the last place set by SetRestoreCursor.
void RegisterPresenterTerminal(int fd);
/// Where the cursor goes when the terminal is restored (1-based terminal place).
void SetRestoreCursor(int column, int row);

/// Puts the terminal back: modes, then colours, autowrap and the cursor. Safe in a signal
/// handler; does its work once, later calls do nothing.
void RestoreTerminal();

/// True once since the last call when SIGWINCH or SIGCONT asked for a full redraw.
bool TakeRedrawRequest();

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_SIGNALS_H_
