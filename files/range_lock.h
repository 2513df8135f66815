#ifndef QAV_FILES_RANGE_LOCK_H_
#define QAV_FILES_RANGE_LOCK_H_

// Byte-range write locks on the host, the kind a DOS emulator maps a door's record locks to.
// They belong to the open file description (F_OFD_SETLK), so closing another descriptor of the
// same file does not let them go, and they meet a door's own record locks (F_SETLK) as any
// two such locks do. Failures are errno values.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace qav {

/// Takes a write lock on `length` bytes of `fd` from `offset` (0: to the end and beyond)
/// without waiting: 0 when taken; EAGAIN when another lock is in the way, `*holder` then the
/// process of a door's record lock, -1 when another description's lock holds it (its process is
/// not told); or another errno (EBADF when `fd` is not open for writing).
int LockWriteRange(int fd, std::uint64_t offset, std::uint64_t length, pid_t* holder);

/// As LockWriteRange, waiting up to `wait` for another lock in the way to go; a signal that
/// ends the run ends the wait at once.
int LockWriteRangeWaiting(int fd, std::uint64_t offset, std::uint64_t length,
                          std::chrono::milliseconds wait, pid_t* holder);

/// Lets the lock on those bytes go; 0, or the errno.
int UnlockRange(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace qav

#endif  // QAV_FILES_RANGE_LOCK_H_
