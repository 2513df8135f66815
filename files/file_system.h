#ifndef QAV_FILES_FILE_SYSTEM_H_
#define QAV_FILES_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "files/dos_path.h"
#include "files/run_time_error.h"

namespace qav {

enum class Access { kReadOnly, kReadWrite };
enum class FileKind { kNone, kFile, kDirectory, kOther };

/// The seam between the programs and the host's files: only what the programs do with files.
/// Every operation returns kOk or the DOS error of its failure; names are DOS-style or
/// Linux-style paths translated under Drives() (see dos_path.h), a bare name lying in the
/// current directory. Tests put in their own implementation here.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Opens an existing file; a file without its owner-write bit is read-only (kAccessDenied for
  /// kReadWrite). Read-only, the way text files are read, it opens a regular file only:
  /// kAccessDenied for a FIFO or a device, which could block the run or never end.
  virtual DosError Open(std::string_view name, Access access, int* handle) = 0;
  /// Creates a file, or cuts an existing one to 0 bytes, open for reading and writing.
  virtual DosError Create(std::string_view name, int* handle) = 0;
  /// Creates a file only when none of that name exists: kAccessDenied when one does, and it
  /// stays untouched.
  virtual DosError CreateNew(std::string_view name, int* handle) = 0;
  /// Opens a text file to replace whole what `name` names: a regular file (or none yet) gets a
  /// new file beside it that takes its name only when closed; a symlink is kept and the file it
  /// leads to replaced, while the links belong to the running user or root (else
  /// kAccessDenied); a device or a FIFO is written straight, front to back. Fails as Create.
  virtual DosError CreateReplacing(std::string_view name, int* handle) = 0;
  /// Standard output as a write-only handle: a text file opened under an empty name.
  virtual DosError OpenStandardOutput(int* handle) = 0;

  virtual DosError Size(int handle, std::uint64_t* size) = 0;
  /// Reads up to `size` bytes at `offset`; `*got` is what was read (less only at the end).
  virtual DosError Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                        std::size_t* got) = 0;
  /// Writes all `size` bytes at `offset` (ignored for standard output); a short write is
  /// kDiskWriteError.
  virtual DosError Write(int handle, std::uint64_t offset, const void* data, std::size_t size) = 0;
  /// Puts everything written so far on the disk.
  virtual DosError Sync(int handle) = 0;
  /// Lets the handle go, even when the close reports a failure. A handle of CreateReplacing is
  /// put in place here: synced, with the old file's owner and mode, renamed over it; when that
  /// fails the new file is removed and the old one stands.
  virtual DosError Close(int handle) = 0;
  /// Lets a handle go when the run ends early: a replacement not yet in place is removed, so the
  /// old file stands whole. Never fails.
  virtual void Discard(int handle) = 0;

  /// What `name` is: no entry, a file, a directory or something else. Never fails.
  virtual FileKind Probe(std::string_view name) = 0;

  // A file replaced whole: its new contents written to a file made afresh beside it, synced,
  // renamed over it, the directory synced.

  /// Removes whatever stands under `name` (a file, a link, anything but a directory) and makes
  /// a new file there, open for reading and writing, created only where nothing stands and never
  /// through a link, with the permission bits of the open file `like` and its owner where this
  /// user may give a file away: all through the handles, never by name.
  virtual DosError CreateAfresh(std::string_view name, int like, int* handle) = 0;
  /// Whether another handle, of this process or another, has the file open; false also where
  /// the host cannot tell.
  virtual DosError InUseElsewhere(int handle, bool* in_use) = 0;
  /// Puts the file `from` in the place of `to` in one atomic step: whoever opens `to` from then
  /// on gets the new file.
  virtual DosError Replace(std::string_view from, std::string_view to) = 0;
  /// Puts the directory that holds `name` on the disk, so a rename in it survives a power loss.
  virtual DosError SyncDirectory(std::string_view name) = 0;

  /// The drives and the current directory that names are translated under.
  virtual const DriveMap& Drives() const = 0;
};

/// The host's real files under the drives of the run's environment, read at the first call.
FileSystem& HostFiles();

/// The host's real files under `drives`, for a caller that knows its drives itself.
std::unique_ptr<FileSystem> HostFilesUnder(DriveMap drives);

}  // namespace qav

#endif  // QAV_FILES_FILE_SYSTEM_H_
