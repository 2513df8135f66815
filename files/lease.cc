#include "files/lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

namespace qav {

namespace {

void OnLeaseBreak(int) {}

// The break comes as our own signal; the kernel falls back on SIGIO when it cannot queue it.
// Neither may end the run, and neither is blocked: job control and the exit signals stay as
// they are.
void MakeBreakSignalsHarmless() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = OnLeaseBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(LeaseBreakSignal(), &action, nullptr);
    sigaction(SIGIO, &action, nullptr);
  });
}

}  // namespace

int LeaseBreakSignal() { return SIGRTMIN + 2; }

int TakeReadLeaseOn(int fd) {
  MakeBreakSignalsHarmless();
  // The kernel forgets the signal when a lease is given up: it is set before every lease.
  if (fcntl(fd, F_SETSIG, LeaseBreakSignal()) != 0) return errno;
  return fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
}

bool LeaseIsBroken(int fd, int* error) {
  *error = 0;
  int held = fcntl(fd, F_GETLEASE);
  if (held < 0) {
    *error = errno;
    return true;
  }
  // A lease that a writer waits for reads as the kind it is to become: none.
  return held != F_RDLCK;
}

int ReleaseLeaseOn(int fd) {
  if (fcntl(fd, F_SETLEASE, F_UNLCK) == 0) return 0;
  // No lease left to give up (the kernel broke it after its grace): nothing is held either way.
  return errno == EAGAIN ? 0 : errno;
}

}  // namespace qav
