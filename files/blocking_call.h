#ifndef QAV_FILES_BLOCKING_CALL_H_
#define QAV_FILES_BLOCKING_CALL_H_

// A run waits in a few calls that only another process can end: a write to a FIFO whose reader
// stopped reading (the BBS hung), a wait for another run's lock. A signal that ends the run
// (SIGTERM from the BBS or systemd, SIGHUP, Ctrl-C) must end it there at once, not at its next
// console step and not after the hard exit's seconds. Lock-free atomics: every function here is
// safe in a signal handler.

namespace qav {

/// How the process ends at once from a blocking call: a function safe in a signal handler that
/// does not return (the terminal put back, then _exit with `code`). Set once, before the signal
/// handlers that call EndBlockingCall are installed.
void SetBlockingCallEnd(void (*end)(int code));

/// Marks a call that may block until another process acts, for as long as the object lives.
/// Made while the run was already asked to end, it ends the run at once.
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

/// For the signal handlers: the run is asked to end with `code` (the first code is kept). Inside
/// a blocking call it ends now; otherwise the next blocking call ends it as it begins.
void EndBlockingCall(int code);

/// Whether a blocking call is under way.
bool InBlockingCall();

/// Forgets an end asked for; for tests that go on after one.
void ResetBlockingCallEnd();

}  // namespace qav

#endif  // QAV_FILES_BLOCKING_CALL_H_
