#ifndef QAV_PROCESS_DIRECTORY_LOCK_H_
#define QAV_PROCESS_DIRECTORY_LOCK_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qav {

/// The exit code of a program that found its QAV directory in use: a temporary failure, to try
/// again later.
inline constexpr int kExitDirectoryInUse = 75;

/// One run at a time in a QAV directory: an exclusive lock on the current directory itself,
/// held while the object lives. No file is made for it, and the kernel lets go of it when the
/// process ends, killed or not.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  /// Takes the lock without waiting, exclusive or `shared` (a run that only looks, beside
  /// other lookers). False when another process holds it in the way: `message()` then says
  /// which, as a line for standard error. True when taken, and also when the directory cannot
  /// be locked at all (it cannot be opened, or its file system has no such locks): the run goes
  /// on as before the lock existed, and `message()` says so.
  bool Take(bool shared = false);
  const std::string& message() const { return message_; }

 private:
  int fd_ = -1;
  std::string message_;
};

/// The process holding an exclusive whole-file lock (flock) on the file `inode` of the device
/// `major`:`minor`, read from the kernel's lock table (the text of /proc/locks); 0 when none is
/// listed. Waiting lockers and byte-range locks are not holders.
pid_t FlockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode);

}  // namespace qav

#endif  // QAV_PROCESS_DIRECTORY_LOCK_H_
