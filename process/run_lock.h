#ifndef QAV_PROCESS_RUN_LOCK_H_
#define QAV_PROCESS_RUN_LOCK_H_

// One run at a time in a QAV directory, and a lock that only the door's user can hold: a file
// of that user's in the QAV directory, mode 0600, so no other user of the machine can open it
// to lock it and stop every night. It is kept between runs; the kernel lets go of the lock when
// the process ends, killed or not.

#include <sys/file.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "data/qav_directory.h"
#include "files/case_blind_names.h"

namespace qav {

/// The exit code of a program that found its QAV directory in use, or could not lock it: a
/// temporary failure, to try again later.
inline constexpr int kExitDirectoryInUse = 75;
/// The exit code of a run that must not go on for want of a right: a lock file that is not this
/// user's, or a root run that others could steer (sysexits' "no permission").
inline constexpr int kExitNoPermission = 77;

/// A run that changes the door's files locks exclusively; one that only reads them (a look at
/// what the night would do) may share the lock with other readers.
enum class LockMode { kExclusive, kShared };

/// The system calls the lock is taken with: flock, and fcntl record locks (F_SETLK, F_SETLKW)
/// where a file system refuses flock. A test puts in a file system that refuses either.
struct LockCalls {
  int (*flock)(int fd, int operation) = ::flock;
  int (*record_lock)(int fd, int command, struct flock* lock) = nullptr;  // nullptr: fcntl
};

class RunLock {
 public:
  /// `user` is the user the run acts as, whose file the lock file must be. `names`, when given,
  /// is told of a lock file the run makes, so the listing it keeps of the QAV directory stays
  /// true without another read.
  explicit RunLock(uid_t user, LockCalls calls = {}, CaseBlindNames* names = nullptr)
      : user_(user), calls_(calls), names_(names) {}
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  /// Takes the lock on kLockFileName in the current directory, made when missing (through the
  /// walk of paths, never through a link; mode 0600), held while the object lives. With
  /// `wait_seconds` it waits that long for another run to let go, as flock -w does; a signal
  /// that ends the run ends the wait at once. Returns 0 when taken; kExitDirectoryInUse when
  /// another process holds it (after the wait) or no lock can be had at all, flock nor record
  /// lock; kExitNoPermission for a lock file that is not a file of this run's user alone (a
  /// link, a directory, a file of another user, one with more names). Then `message()` says
  /// why in one line, naming the holder. A wait that a signal ends returns the run's code for it
  /// (255 for Ctrl-C), without a message.
  int Take(LockMode mode, std::optional<int> wait_seconds);
  const std::string& message() const { return message_; }

 private:
  int OpenLockFile(const std::string& path);
  // Says why the lock is not taken; returns `code`.
  int Refuse(int code, std::string message);
  int Lock(LockMode mode, bool wait, int* error);
  int RecordLock(LockMode mode, bool wait);
  int WaitForLock(LockMode mode, int seconds, int* error);

  uid_t user_;
  LockCalls calls_;
  CaseBlindNames* names_;
  int fd_ = -1;
  bool record_locks_ = false;
  std::string message_;
};

/// The process holding a lock on the file `inode` of the device `major`:`minor`, shared or
/// exclusive, whole-file (flock) or a record lock (POSIX), read from the kernel's lock table (the
/// text of /proc/locks); 0 when none is listed. Waiting lockers are not holders, nor a lock of
/// an open file description (OFDLCK), which names no process.
pid_t LockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode);

}  // namespace qav

#endif  // QAV_PROCESS_RUN_LOCK_H_
