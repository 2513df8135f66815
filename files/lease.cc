#include "files/lease.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace qav {

namespace {

void OnLeaseBreak(int) {}

// The break comes as our own signal; the kernel falls back on SIGIO when it cannot queue it.
// Neither may end the run. Both go to the thread that took the lease and are held back there
// but while it waits for them (DoorWatch::Wait), so a break that comes between two looks wakes
// the next wait instead of being lost; job control and the exit signals stay as they are.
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
  thread_local bool held_back = false;
  if (held_back) return;
  sigset_t breaks;
  sigemptyset(&breaks);
  sigaddset(&breaks, LeaseBreakSignal());
  sigaddset(&breaks, SIGIO);
  pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
  held_back = true;
}

int TakeLeaseOn(int fd, int kind) {
  MakeBreakSignalsHarmless();
  // The kernel forgets the signal when a lease is given up: it is set before every lease.
  if (fcntl(fd, F_SETSIG, LeaseBreakSignal()) != 0) return errno;
  if (fcntl(fd, F_SETLEASE, kind) != 0) return errno;
  // The kernel sends the break to the whole process; it is for the thread that waits on it.
  thread_local const pid_t self = gettid();
  f_owner_ex owner{F_OWNER_TID, self};
  fcntl(fd, F_SETOWN_EX, &owner);
  return 0;
}

}  // namespace

int LeaseBreakSignal() { return SIGRTMIN + 2; }

int TakeReadLeaseOn(int fd) { return TakeLeaseOn(fd, F_RDLCK); }

int TakeWriteLeaseOn(int fd) { return TakeLeaseOn(fd, F_WRLCK); }

bool LeaseIsBroken(int fd, bool write_lease, int* error) {
  *error = 0;
  int held = fcntl(fd, F_GETLEASE);
  if (held < 0) {
    *error = errno;
    return true;
  }
  // A lease that another process waits for reads as the kind it is to become: a read lease
  // none, a write lease a read lease or none.
  return held != (write_lease ? F_WRLCK : F_RDLCK);
}

int ReleaseLeaseOn(int fd) {
  if (fcntl(fd, F_SETLEASE, F_UNLCK) == 0) return 0;
  // No lease left to give up (the kernel broke it after its grace): nothing is held either way.
  return errno == EAGAIN ? 0 : errno;
}

}  // namespace qav
