#ifndef QAV_FILES_HOST_FILE_HANDLE_H_
#define QAV_FILES_HOST_FILE_HANDLE_H_

// The host's side of one open file: its descriptor and what the host keeps of it, gone with it.
// With host_file_system.cc, the one place that turns system calls and errno into DOS error
// codes and the sysop's words for each failure, returned with it.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "files/case_blind_names.h"
#include "files/file_replacement.h"
#include "files/file_system.h"
#include "files/run_time_error.h"
#include "files/unique_fd.h"

namespace qav {

/// The failure of `operation` on the file at `path` (whole, as the sysop is told of it), with
/// the host's words for `error`, an errno taken before anything else could change it.
FileStatus HostFailure(const char* operation, const std::string& path, int error);
FileStatus HostFailure(const char* operation, const std::string& path, int error, DosError code);

/// The code of a write that failed with `error`: a full disk, a write-protected one and a
/// failing one keep theirs; any other refusal is a write error.
DosError WriteErrorCode(int error);

/// What the host tells of a file, in the seam's words.
FileFacts FactsOf(const struct stat& st);

/// What the host keeps of an open file besides its descriptor.
struct HostOpening {
  /// The whole path it was opened under, as the sysop is told of it.
  std::string path;
  /// A device, a FIFO or standard output: plain writes in order, nothing to sync or lease.
  bool straight = false;
  /// A regular file opened without blocking: made blocking before its first read or write (a
  /// file system in user space may pass the flag on to them); one only looked at never is.
  bool unblock_before_transfer = false;
  /// The directory it was found or made in, and its name there; none for a file written
  /// straight.
  Directory directory;
  std::string name;
  /// A new file still to take the name of the file it replaces, and that file's whole path.
  std::optional<NewFile> replacement;
  std::string replaced_path;
};

/// One open file of the host's. A regular file keeps its directory, where a new file may come
/// to replace it (the night reads an ad file through a read-only handle that holds its lease).
class HostFileHandle final : public FileHandle {
 public:
  /// `names` is the listing the new file's name is entered in or struck from when it is put in
  /// place or removed; it outlives the handle.
  HostFileHandle(UniqueFd fd, HostOpening opening, CaseBlindNames& names)
      : fd_(std::move(fd)), opening_(std::move(opening)), names_(names) {}
  ~HostFileHandle() override;
  HostFileHandle(const HostFileHandle&) = delete;
  HostFileHandle& operator=(const HostFileHandle&) = delete;

  FileStatus Size(std::uint64_t* size) override;
  FileStatus Read(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) override;
  FileStatus Write(std::uint64_t offset, const void* data, std::size_t size) override;
  FileStatus Sync() override;
  FileStatus PutInPlace() override;
  FileStatus SyncDirectory() override;
  FileStatus Close() override;
  FileStatus InUseElsewhere(bool* in_use) override;
  FileStatus Facts(FileFacts* facts) override;
  FileStatus TakeReadLease(Lease* lease) override;
  FileStatus LeaseBroken(bool* broken) override;
  FileStatus ReleaseLease() override;
  FileStatus TakeWriteLease(Lease* lease) override;
  FileStatus Watch(DoorWatch& watch, int* id) override;
  FileStatus KeepAs(std::string_view name, bool* kept) override;
  FileStatus ForgetSecondName(std::string_view name) override;
  FileStatus SyncData() override;
  FileStatus LockRange(std::uint64_t offset, std::uint64_t length, std::chrono::milliseconds wait,
                       int* holder) override;
  FileStatus UnlockRange(std::uint64_t offset, std::uint64_t length) override;
  FileStatus Append(const void* data, std::size_t size) override;
  FileStatus MarkChanged() override;
  std::string WriterOf() const override;

  int fd() const { return fd_.get(); }
  const HostOpening& opening() const { return opening_; }

 private:
  FileStatus WriteOut(const char* in, std::size_t size, std::optional<std::uint64_t> at) const;
  void BlockingForTransfers();
  FileStatus TakeLease(bool write_lease, Lease* lease);
  int LinkAs(const std::string& second) const;
  FileStatus Rename(const NewFile& file, const std::string& target_path, bool sync_directory);
  void Forget(const NewFile& file);

  UniqueFd fd_;
  HostOpening opening_;
  CaseBlindNames& names_;
  // Opened to append: every write goes to the end of the file as it is then.
  bool appending_ = false;
  // The lease asked for last is a write lease (on a new file of the run's own).
  bool write_lease_ = false;
};

}  // namespace qav

#endif  // QAV_FILES_HOST_FILE_HANDLE_H_
