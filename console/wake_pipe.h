#ifndef QAV_CONSOLE_WAKE_PIPE_H_
#define QAV_CONSOLE_WAKE_PIPE_H_

// A pipe that ends a wait in poll: a signal handler or another thread writes one byte to its
// write end, the waiter polls its read end and empties it. Every function is safe in a signal
// handler.

namespace qav {

/// Opens a pipe that never blocks and is closed on exec: `fds[0]` to poll, `fds[1]` to wake.
/// False when none could be made.
bool OpenWakePipe(int fds[2]);
/// Writes the one byte that wakes whoever polls the other end of `fd`. errno is kept; a full
/// pipe is awake already; -1 does nothing.
void Wake(int fd);
/// Empties the read end `fd` after a wait that it ended; -1 does nothing.
void DrainWake(int fd);

}  // namespace qav

#endif  // QAV_CONSOLE_WAKE_PIPE_H_
