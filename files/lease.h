#ifndef QAV_FILES_LEASE_H_
#define QAV_FILES_LEASE_H_

// Read leases on the host (fcntl F_SETLEASE with F_RDLCK): the kernel grants one on a
// descriptor opened read-only exactly when no descriptor anywhere has the file open for writing,
// and while it is held an open for writing waits for the holder to give it up, so the night can
// replace an ad file knowing that no door is writing to it. Failures are errno values; the file
// seam turns them into its own words.

namespace qav {

/// The signal the kernel sends when a writer waits for one of our leases. It only wakes a
/// sleep: the night looks at its leases itself (LeaseIsBroken).
int LeaseBreakSignal();

/// Asks for a read lease on `fd`, opened read-only. 0 when held; EAGAIN when a descriptor
/// somewhere has the file open for writing; EACCES when the run neither owns the file nor may
/// lease files of others, EINVAL on a file system without leases; or another errno. The first
/// call makes the break signal harmless (a handler that does nothing, never the default action
/// that would end the process).
int TakeReadLeaseOn(int fd);

/// Asks for a write lease on `fd`, opened for writing: held only while no other descriptor
/// anywhere has the file open, and then any open of it (a door's, a reader's) waits until the
/// lease is given up. The night holds one on a new file of its own while it fills it. Errors as
/// TakeReadLeaseOn.
int TakeWriteLeaseOn(int fd);

/// True when another process waits in its open for the lease on `fd` (a read lease or, with
/// `write_lease`, a write lease) to be given up, or the lease is gone; false while it is held
/// and nobody waits. `*error` gets the errno of a failed look.
bool LeaseIsBroken(int fd, bool write_lease, int* error);

/// Gives the lease on `fd` up; 0, or the errno.
int ReleaseLeaseOn(int fd);

}  // namespace qav

#endif  // QAV_FILES_LEASE_H_
