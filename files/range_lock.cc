/*
 * Takes and releases byte-range write locks with fcntl on an open file description. The waiting
 * form first goes through the non-waiting one and blocks only when that reports a conflict. Both
 * learn who is in the way from a separate query made after the refusal.
 */
#include "files/range_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "files/blocking_call.h"
#include "files/wait_timer.h"

namespace qav {

namespace {

struct flock Range(short type, std::uint64_t offset, std::uint64_t length) {
  // The empty braces leave l_pid at zero, which the F_OFD_ commands insist on; they fail with
  // EINVAL otherwise.
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  return range;
}

// Another description's lock shows its process when it is a door's record lock; an OFD lock
// shows none.
pid_t HolderOf(int fd, std::uint64_t offset, std::uint64_t length) {
  struct flock range = Range(F_WRLCK, offset, length);
  // F_UNLCK means the lock went away between the refusal and this query, so there is no process to
  // tell.
  if (fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK) return -1;
  return range.l_pid > 0 ? range.l_pid : -1;
}

}  // namespace

int LockWriteRange(int fd, std::uint64_t offset, std::uint64_t length, pid_t* holder) {
  *holder = 0;
  struct flock range = Range(F_WRLCK, offset, length);
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  int error = errno;
  // The two errnos for a conflict become one, the value LockWriteRangeWaiting tests before it
  // starts to wait.
  if (error == EAGAIN || error == EACCES) {
    *holder = HolderOf(fd, offset, length);
    return EAGAIN;
  }
  return error;
}

int LockWriteRangeWaiting(int fd, std::uint64_t offset, std::uint64_t length,
                          std::chrono::milliseconds wait, pid_t* holder) {
  int error = LockWriteRange(fd, offset, length, holder);
  if (error != EAGAIN || wait.count() <= 0) return error;
  const auto over = std::chrono::steady_clock::now() + wait;
  WaitTimer timer(wait);
  struct flock range = Range(F_WRLCK, offset, length);
  for (;;) {
    int result;
    {
      BlockingCall waiting;  // SIGTERM or Ctrl-C ends the run here at once
      result = fcntl(fd, F_OFD_SETLKW, &range);
    }
    if (result == 0) {
      *holder = 0;
      return 0;
    }
    // EINTR alone leads on to the clock: before `over` the lock is asked for again, afterwards the
    // conflict is reported.
    if (errno != EINTR) return errno;
    if (std::chrono::steady_clock::now() >= over) {
      *holder = HolderOf(fd, offset, length);
      return EAGAIN;
    }
  }
}

int UnlockRange(int fd, std::uint64_t offset, std::uint64_t length) {
  struct flock range = Range(F_UNLCK, offset, length);
  return fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : errno;
}

}  // namespace qav
