#ifndef QAV_FILES_FILE_H_
#define QAV_FILES_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "files/run_time_error.h"

namespace qav {

/// One file of the seam, owned while open: it holds the FileHandle its open returned, and moves
/// but is never copied. Each operation that fails ends the run with the failure the seam
/// returned (Fail), located at the caller's check site; one on a file that is not open fails
/// with kFileNotOpen, explained by the open or creation that failed before it when there was
/// one. Opening a file that is already open closes it first.
class File {
 public:
  using Where = std::source_location;

  explicit File(FileSystem& files) : files_(&files) {}
  /// A file still open when the run ends early, or when another is moved over it, is let go
  /// without a word (FileHandle): a new file not yet in place is dropped and the old file stands.
  ~File() = default;
  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  /// Opens an existing file (2, 3, 4, 5).
  void Open(std::string_view name, Access access, Where where = Where::current());
  /// A new file that replaces what `name` names whole at Close (FileSystem::CreateReplacing).
  void CreateReplacing(std::string_view name, SpecialFile special = SpecialFile::kWriteStraight,
                       Where where = Where::current());
  /// The new file, named `work_name`, that is to replace the open `old` whole
  /// (FileSystem::CreateReplacement).
  /// A new file of the suite's own, mode 0600, made under `work_name` to take the name `name`
  /// at PutInPlace (FileSystem::CreateOwnFile).
  void CreateOwnFile(std::string_view name, std::string_view work_name,
                     Where where = Where::current());
  void CreateReplacement(const File& old, std::string_view work_name,
                         Where where = Where::current());
  /// Standard output, write-only.
  void OpenStandardOutput(Where where = Where::current());
  /// As Open, but a refusal is returned and the file stays closed.
  FileStatus TryOpen(std::string_view name, Access access, Where where = Where::current());
  /// Creates the file only when none of that name exists; a refusal is returned.
  FileStatus TryCreateNew(std::string_view name, Where where = Where::current());
  /// TryOpen, or TryCreateNew when no file is found (FileSystem::OpenOrCreateNew); `*creating`
  /// tells that the status is the creation's.
  FileStatus TryOpenOrCreateNew(std::string_view name, Access access, bool* creating,
                                Where where = Where::current());

  std::uint64_t Size(Where where = Where::current());
  /// Reads up to `size` bytes at `offset`; returns how many (fewer only at the end).
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size,
                     Where where = Where::current());
  /// Reads all `size` bytes at `offset`; fewer left in the file: kDiskReadError, the file
  /// ending inside a record.
  void ReadAllAt(std::uint64_t offset, void* buffer, std::size_t size,
                 Where where = Where::current());
  /// Writes all `size` bytes at `offset` (a full disk: kDiskWriteError).
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size,
               Where where = Where::current());
  /// Puts everything written on the disk.
  void Sync(Where where = Where::current());
  /// A new file, synced, takes the name of the file it replaces, and the directory goes on the
  /// disk with the new name (FileHandle::PutInPlace, then SyncDirectory).
  void PutInPlace(Where where = Where::current());
  /// The rename of PutInPlace alone: the new name survives a power loss only from the next
  /// SyncDirectory on, so nothing may count on it being there before.
  void TakeName(Where where = Where::current());
  /// Puts the file's directory on the disk, with every rename made in it so far.
  void SyncDirectory(Where where = Where::current());
  /// Closes the file; a failing close (the last write refused) ends the run with its code.
  void Close(Where where = Where::current());

  /// Whether another handle, of this process or another, has the file open.
  bool InUseElsewhere(Where where = Where::current());

  /// The file's size, identity and change time (FileHandle::Facts).
  FileFacts Facts(Where where = Where::current());
  /// Asks for a read lease on the file, opened read-only (FileHandle::TakeReadLease).
  Lease TakeReadLease(Where where = Where::current());
  /// Whether a writer waits for the lease to be given up, or it is gone.
  bool LeaseBroken(Where where = Where::current());
  /// Asks for a write lease on a file of the run's own, open for writing
  /// (FileHandle::TakeWriteLease); LeaseBroken and ReleaseLease then go for it.
  Lease TakeWriteLease(Where where = Where::current());
  /// Starts hearing the doors at the file (FileHandle::Watch): its id in `watch`, or -1 where
  /// the host gives no notices.
  int Watch(DoorWatch& watch, Where where = Where::current());
  /// Gives the file the second name `name` in its directory (FileHandle::KeepAs); false where
  /// the file system keeps none.
  bool KeepAs(std::string_view name, Where where = Where::current());
  /// Takes that second name away again (FileHandle::ForgetSecondName).
  void ForgetSecondName(std::string_view name, Where where = Where::current());
  /// Puts everything written on the disk, not the file's times.
  void SyncData(Where where = Where::current());
  void ReleaseLease(Where where = Where::current());
  /// A write lock on `length` bytes from `offset` (0: to the end), without waiting: 0 when
  /// taken, else the process in the way (-1 when the host cannot say which).
  int LockRange(std::uint64_t offset, std::uint64_t length, Where where = Where::current()) {
    return LockRange(offset, length, std::chrono::milliseconds(0), where);
  }
  /// The same, waiting up to `wait` for a lock in the way to go.
  int LockRange(std::uint64_t offset, std::uint64_t length, std::chrono::milliseconds wait,
                Where where = Where::current());
  void UnlockRange(std::uint64_t offset, std::uint64_t length, Where where = Where::current());
  /// Writes all `size` bytes at the end of the file as it is then (FileHandle::Append).
  void Append(const void* data, std::size_t size, Where where = Where::current());
  /// Moves the file's change time on to now.
  void MarkChanged(Where where = Where::current());
  /// Another process writing to the file, as the sysop is told of it (FileHandle::WriterOf).
  std::string WriterOf() const;

  bool is_open() const { return handle_ != nullptr; }
  /// The whole path of the open file, as the seam named it (the last one opened once closed).
  const std::string& path() const { return path_; }
  /// Why the last open or creation failed; kOk since one went through.
  const FileStatus& failed_attempt() const { return failed_attempt_; }
  /// Ends the run with 103 unless the file is open, explained by the failed attempt if any.
  void RequireOpen(Where where = Where::current()) const;
  /// Ends the run with 100: the file ends inside a record, fewer bytes left than one needs.
  [[noreturn]] void FailShortRead(Where where) const;

 private:
  template <typename Opening>
  FileStatus OpenWith(Opening open, Where where);

  FileSystem* files_;
  std::unique_ptr<FileHandle> handle_;
  // The whole path of the open file, as the seam named it.
  std::string path_;
  // Why the last open or creation failed, kept to explain a "file not open" after it.
  FileStatus failed_attempt_;
};

/// Removes the suite's own file `name` from the current directory (FileSystem::Remove); a
/// failure ends the run with its code.
void RemoveOwnFile(FileSystem& files, std::string_view name,
                   std::source_location where = std::source_location::current());

}  // namespace qav

#endif  // QAV_FILES_FILE_H_
