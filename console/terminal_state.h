#ifndef QAV_CONSOLE_TERMINAL_STATE_H_
#define QAV_CONSOLE_TERMINAL_STATE_H_

// The terminal as the run found it and as it draws on it, kept where a signal handler can put it
// back: on every way out (a normal end, a run-time error, Ctrl-C, a signal from the BBS, a
// crash) and for the time the program is stopped by Ctrl-Z. Every function is safe in a signal
// handler.

#include <termios.h>

namespace qav {

struct TerminalSequences;

/// Remembers `modes` of terminal `fd` as the ones to put back on every way out. Call right
/// before changing them.
void RegisterTerminalModes(int fd, const struct termios& modes);
/// The raw modes the keyboard set, put back when the program is continued after Ctrl-Z.
void RegisterRawModes(int fd, const struct termios& modes);
/// The presenter draws on `fd` with `sequences`, which stay as they are until
/// UnregisterPresenterTerminal: on every way out, the attributes are reset, autowrap is turned
/// back on and the cursor shown at the last place set by SetRestoreCursor, as far as the
/// terminal has those sequences.
void RegisterPresenterTerminal(int fd, const TerminalSequences& sequences);
/// The presenter is gone: a way out from here on leaves the terminal's look alone.
void UnregisterPresenterTerminal();
/// A new presenter's terminal is the program's again: frames may be drawn and restored anew.
/// Call from the program's own thread, before the presenter's frame thread starts.
void ReleaseTerminalHold();
/// `fd` (or -1) is written to when the presenter must redraw at once.
void RegisterPresenterWake(int fd);
/// Where the cursor goes when the terminal is restored (1-based terminal place).
void SetRestoreCursor(int column, int row);

/// Puts the terminal back for good: modes, then colours, autowrap and the cursor; no frame is
/// drawn after it. Does its work once, later calls do nothing.
void RestoreTerminal();

/// For a stop (Ctrl-Z): waits for a frame being written to end, holds further frames and puts
/// the terminal back as RestoreTerminal does.
void HandBackTerminal();
/// After the stop: raw modes again, frames allowed, a full redraw asked for. Nothing once the
/// terminal was restored for good.
void TakeBackTerminal();

/// Asks the presenter for a full redraw at once (a resize, or the screen drawn over meanwhile).
void RequestRedraw();
/// True once since the last call when a full redraw was asked for.
bool TakeRedrawRequest();

/// Whether a frame may be written now: false while the terminal is handed back. A frame
/// written from the presenter's own thread is marked in flight until EndFrameWrite, so that a
/// handler handing the terminal back waits for it; call EndFrameWrite only after a true result.
bool BeginFrameWrite(bool from_frame_thread);
void EndFrameWrite(bool from_frame_thread);

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_STATE_H_
