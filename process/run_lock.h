#ifndef QAV_PROCESS_RUN_LOCK_H_
#define QAV_PROCESS_RUN_LOCK_H_

// One run at a time in a QAV directory, and a lock that only the door's user can hold: a file
// of that user's in the QAV directory, mode 0600, so no other user of the machine can open it
// to lock it and stop every night. It is kept between runs; the kernel lets go of the lock when
// the process ends, killed or not.

#include <sys/file.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/qav_directory.h"
#include "files/case_blind_names.h"
#include "files/path_walk.h"
#include "files/unique_fd.h"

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
  /// The watch of the walk to the lock file: a test changes the name between the walk's look
  /// and the open there.
  PathWalk::Watch watch;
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

  /// Takes the lock on kLockFileName in the current directory (lock_file.h: made when missing,
  /// made afresh when others could open it), held while the object lives and taken again when
  /// the name no longer leads to the file locked. A shared lock is a look's: taken only where
  /// the lock file stands, and without one nothing is locked or made. With `wait_seconds` it
  /// waits that long for another run to let go, as flock -w does; a signal that ends the run
  /// ends the wait at once. Returns 0 when taken; kExitDirectoryInUse when another process holds
  /// it (after the wait) or no lock can be had at all, flock nor record lock; kExitNoPermission
  /// for a lock file that is not a plain file of one name or cannot be made. Then `message()`
  /// says why in one line, naming the holder. A wait that a signal ends returns the run's code
  /// for it (255 for Ctrl-C), without a message.
  int Take(LockMode mode, std::optional<int> wait_seconds);
  const std::string& message() const { return message_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Lock files made afresh under a run before it holds one, in a row, before it gives up.
  static constexpr int kMostTries = 100;

  // Says why the lock is not taken; returns `code`.
  int Refuse(int code, std::string message);
  int Lock(LockMode mode, bool wait, int* error);
  int RecordLock(LockMode mode, bool wait);
  int WaitForLock(LockMode mode, Clock::time_point over, int* error);
  // Whether the lock file's name in `directory` still leads to the file locked.
  bool StillNamed(const UniqueFd& directory) const;
  // The code and the words for a lock not had (`error`), after `waited` seconds of waiting.
  int NotLocked(int error, const std::string& directory, int waited);

  uid_t user_;
  LockCalls calls_;
  CaseBlindNames* names_;
  int fd_ = -1;
  bool record_locks_ = false;
  std::string message_;
};

/// The processes holding a lock on the file `inode` of the device `major`:`minor`, shared or
/// exclusive, whole-file (flock) or a record lock (POSIX), read from the kernel's lock table (the
/// text of /proc/locks), in its order. Waiting lockers are not holders, nor a lock of an open
/// file description (OFDLCK), which names no process.
std::vector<pid_t> LockHolders(std::string_view locks, unsigned major, unsigned minor,
                               unsigned long inode);
/// The first of them; 0 when none is listed.
pid_t LockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode);

/// "qavmaint (process 1234)", or a plain phrase for 0 or a process the kernel does not name (one
/// in another container, or one gone in the meantime).
std::string ProcessName(pid_t pid);

/// The whole text of a file of the kernel's (/proc/locks); empty when it cannot be read.
std::string ReadWhole(const std::string& path);

}  // namespace qav

#endif  // QAV_PROCESS_RUN_LOCK_H_
