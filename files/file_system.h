#ifndef QAV_FILES_FILE_SYSTEM_H_
#define QAV_FILES_FILE_SYSTEM_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/door_watch.h"
#include "files/dos_path.h"
#include "files/run_time_error.h"

namespace qav {

enum class Access { kReadOnly, kReadWrite };
enum class FileKind { kNone, kFile, kDirectory, kOther };
/// What a text file written whole does with a FIFO or a device standing under its name: writes
/// it straight (a bulletin to a pipe or /dev/stdout), or refuses it (QAV.CFG, which must stay a
/// file the door can read).
enum class SpecialFile { kWriteStraight, kRefuse };

/// What the host tells of a file: its size, which file it is on its device, and when its inode
/// last changed (a write, a change of mode or times), to the nanosecond its file system keeps.
struct FileFacts {
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  /// Its permission bits and its owner's uid.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;

  bool operator==(const FileFacts&) const = default;
  /// The same file on the disk: the same device and inode.
  bool SameFile(const FileFacts& other) const {
    return device == other.device && inode == other.inode;
  }
  /// The same file, changed last at the same moment.
  bool Unchanged(const FileFacts& other) const {
    return SameFile(other) && changed_seconds == other.changed_seconds &&
           changed_nanoseconds == other.changed_nanoseconds;
  }
};

/// What asking for a read lease came to.
enum class Lease {
  kGranted,  // nobody has the file open for writing, and an open for writing now waits for us
  kBusy,     // a handle somewhere has the file open for writing
  kNone,     // the host gives no lease here: a file of another owner, a file system without them
};

/// One open file of the seam, owned by the File that opened it: the descriptor and everything
/// the host keeps of the file. Every operation returns its FileStatus, kOk or the DOS error of
/// its failure with the host's words for it. Destroyed while open (a run that ends early), it
/// lets the file go without a word: a new file not yet in place is removed, so the old file
/// stands whole. Tests put in their own, around the host's.
class FileHandle {
 public:
  virtual ~FileHandle() = default;

  virtual FileStatus Size(std::uint64_t* size) = 0;
  /// Reads up to `size` bytes at `offset`; `*got` is what was read (less only at the end).
  virtual FileStatus Read(std::uint64_t offset, void* buffer, std::size_t size,
                          std::size_t* got) = 0;
  /// Writes all `size` bytes at `offset` (ignored for a file written straight); a short write
  /// is kDiskWriteError.
  virtual FileStatus Write(std::uint64_t offset, const void* data, std::size_t size) = 0;
  /// Puts everything written so far on the disk; nothing for a file written straight.
  virtual FileStatus Sync() = 0;
  /// Gives a new file of CreateReplacement or CreateReplacing, synced, the name of the file it
  /// replaces in one rename; the handle stays open on it, now the file under that name. When
  /// the rename fails the new file is removed and the old one stands. Nothing for any other
  /// file. The rename survives a power loss once the directory is synced (SyncDirectory).
  virtual FileStatus PutInPlace() = 0;
  /// Puts the directory the file was found or made in on the disk: every rename in it so far
  /// survives a power loss. Nothing for a file written straight.
  virtual FileStatus SyncDirectory() = 0;
  /// Lets the descriptor go, even when the close reports a failure; the handle is only to be
  /// destroyed then. A new file of CreateReplacing not yet in place is put in place here, after
  /// its close; when that fails it is removed and the old file stands.
  virtual FileStatus Close() = 0;

  /// Whether another handle, of this process or another, has the file open; false also where
  /// the host cannot tell.
  virtual FileStatus InUseElsewhere(bool* in_use) = 0;
  /// The facts of the open file.
  virtual FileStatus Facts(FileFacts* facts) = 0;

  /// Asks for a read lease on a file opened read-only (see Lease). While it is held, another
  /// process's open for writing waits until the lease is given up (the host says so in
  /// LeaseBroken); a reader does not.
  virtual FileStatus TakeReadLease(Lease* lease) = 0;
  /// True when an open for writing waits for the lease to be given up, or the lease is gone.
  virtual FileStatus LeaseBroken(bool* broken) = 0;
  /// Gives the lease up; nothing when none is held.
  virtual FileStatus ReleaseLease() = 0;
  /// Asks for a write lease on a file open for writing that this run made: held only while no
  /// other handle anywhere has the file open; then any open of it waits for it to be given up
  /// (LeaseBroken tells when one does). kNone where the host gives none.
  virtual FileStatus TakeWriteLease(Lease* lease) = 0;
  /// Hears the doors at the file from now on (opens, writes, closes: DoorWatch), the file
  /// itself whatever name it has later. `*id` is its id in `watch`; -1 where the host gives no
  /// notices.
  virtual FileStatus Watch(DoorWatch& watch, int* id) = 0;
  /// Gives the file a second name, `name`, in the directory it was found in, whatever stood
  /// under that name removed first and never followed. `*kept` is false where the file system
  /// keeps no second name (a DOS partition); the file is then left as it was.
  virtual FileStatus KeepAs(std::string_view name, bool* kept) = 0;
  /// Takes the second name `name` away again, from the directory the file was found in, never
  /// following it; nothing when none stands there. A directory there is kAccessDenied.
  virtual FileStatus ForgetSecondName(std::string_view name) = 0;
  /// Puts everything written on the disk, without the file's times.
  virtual FileStatus SyncData() = 0;

  /// A write lock on `length` bytes from `offset` (0: to the end, however far the file grows), of
  /// the kind a DOS emulator gives a door's record locks, on a file open for writing, waiting
  /// up to `wait` for a lock in the way to go (a signal that ends the run ends it at once).
  /// `*holder` is 0 when taken; else the process whose lock is in the way, -1 when the host
  /// cannot say which.
  virtual FileStatus LockRange(std::uint64_t offset, std::uint64_t length,
                               std::chrono::milliseconds wait, int* holder) = 0;
  virtual FileStatus UnlockRange(std::uint64_t offset, std::uint64_t length) = 0;

  /// Writes all `size` bytes at the end of the file as it stands at that moment, in one step
  /// with another process appending too; from then on every write to the file goes to the end.
  /// A short write is kDiskWriteError.
  virtual FileStatus Append(const void* data, std::size_t size) = 0;
  /// Moves the file's change time on to now, its bytes untouched.
  virtual FileStatus MarkChanged() = 0;
  /// Another process that has the file open for writing, as the sysop is told of it ("door
  /// (process 1234)"); "another program" when the host cannot see one. Never fails.
  virtual std::string WriterOf() const = 0;
};

/// The seam between the programs and the host's files: only what the programs do with files
/// by their names; what they do with a file once open is its FileHandle's. Every operation
/// returns its FileStatus, and an open that goes through gives its handle in `*file`. Names are
/// DOS-style or Linux-style paths translated under Drives() (see dos_path.h), a bare name lying
/// in the current directory. Every path is walked step by step and a link on it followed only
/// when the running user or root owns it and no one else can write its directory
/// (path_walk.h): a link refused is kAccessDenied, a chain of more than 40 links
/// kPathNotFound. A FIFO or a device is never waited for: opened without blocking, a FIFO that
/// nothing reads is kDriveNotReady. Tests put in their own implementation here.
///
/// A file replaced whole goes in steps, so a caller can look around between them: a new file
/// is made beside the old one (CreateReplacing, CreateReplacement), written, put on the disk
/// (Sync) and given the old one's name in one rename (PutInPlace, or Close for a text file);
/// callers of the BBS and the door see the old file or the new one, never a part.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Opens an existing file; a file without its owner-write bit is read-only (kAccessDenied for
  /// kReadWrite). Read-only, the way text files are read, it opens a regular file only:
  /// kAccessDenied for a FIFO or a device, which could block the run or never end.
  virtual FileStatus Open(std::string_view name, Access access,
                          std::unique_ptr<FileHandle>* file) = 0;
  /// Creates a file only when none of that name exists: kAccessDenied when one does, and it
  /// stays untouched.
  virtual FileStatus CreateNew(std::string_view name, std::unique_ptr<FileHandle>* file) = 0;
  /// Open, or CreateNew when the open finds no file (kFileNotFound): `*creating` tells that the
  /// status is the creation's. The host walks a name that nothing stands under only once.
  virtual FileStatus OpenOrCreateNew(std::string_view name, Access access,
                                     std::unique_ptr<FileHandle>* file, bool* creating) {
    *creating = false;
    FileStatus opened = Open(name, access, file);
    if (opened.code != kFileNotFound) return opened;
    *creating = true;
    return CreateNew(name, file);
  }
  /// Opens a text file to replace whole what `name` names: a regular file (or none yet) gets a
  /// new file beside it under a hidden name of its own, which takes its name at Close (hidden
  /// files that an earlier run left there, held by no one, are removed first); a symlink that
  /// the walk may follow is kept and the file it leads to replaced; a device or a FIFO is
  /// written straight, front to back, or refused (kAccessDenied) as `special` says.
  virtual FileStatus CreateReplacing(std::string_view name, SpecialFile special,
                                     std::unique_ptr<FileHandle>* file) = 0;
  /// Makes the new file that is to replace the open file `old` whole, under `work_name` in its
  /// directory, open for reading and writing: whatever stood under that name (a file, a link,
  /// anything but a directory) is removed first, and the new file is made where nothing stands,
  /// never through a link.
  virtual FileStatus CreateReplacement(const FileHandle& old, std::string_view work_name,
                                       std::unique_ptr<FileHandle>* file) = 0;
  /// Standard output as a write-only file: a text file opened under an empty name.
  virtual FileStatus OpenStandardOutput(std::unique_ptr<FileHandle>* file) = 0;
  /// Makes a new file of the suite's own, mode 0600, under `work_name` in the current
  /// directory (whatever stood there removed first, never followed), open for reading and
  /// writing, to take the name `name` at PutInPlace; `name` may not exist yet.
  virtual FileStatus CreateOwnFile(std::string_view name, std::string_view work_name,
                                   std::unique_ptr<FileHandle>* file) = 0;
  /// Removes the suite's own file `name` from the current directory, found exactly as written
  /// and never followed; nothing when none stands there. A directory there is kAccessDenied.
  virtual FileStatus Remove(std::string_view name) = 0;

  /// What `name` is at the end of its links: no entry, a file, a directory or something else (a
  /// link the walk may not follow among them). Never fails.
  virtual FileKind Probe(std::string_view name) = 0;
  /// Looks at a data file that the run will read and replace, without opening it: present, a
  /// regular file, readable and writable by this run (no owner-write bit: read-only, even for
  /// root). kOk with its facts, or the failure that opening it for reading and writing would
  /// meet, told the same way (2, 3, 5).
  virtual FileStatus Examine(std::string_view name, FileFacts* facts) = 0;

  /// The drives and the current directory that names are translated under.
  virtual const DriveMap& Drives() const = 0;
  /// The user the run acts as, whom the walk's link rule and the sysop's words go by.
  virtual uid_t RunUser() const = 0;
};

/// The host's real files under the drives of the run's environment, read at the first call.
FileSystem& HostFiles();
/// The host's files act as `user` from now on: the one the run was decided to act as (a root
/// run that took on the BBS's user). Until told, the process's user when they were first used.
void HostFilesActAs(uid_t user);

class CaseBlindNames;
/// The listings HostFiles() finds names in ignoring case, for a walk of the host's paths outside
/// the seam (a root run's look at its inputs) to share: each directory is read once a run.
CaseBlindNames& HostCaseBlindNames();

/// The host's real files under `drives`, for a caller that knows its drives itself.
std::unique_ptr<FileSystem> HostFilesUnder(DriveMap drives);

}  // namespace qav

#endif  // QAV_FILES_FILE_SYSTEM_H_
