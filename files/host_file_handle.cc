#include "files/host_file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "files/blocking_call.h"
#include "files/door_watch.h"
#include "files/file_holder.h"
#include "files/lease.h"
#include "files/range_lock.h"

namespace qav {

namespace {

constexpr const char* kShortWriteCause = "nothing more could be written";

// A failing disk is a general failure; anything else a read can meet is a read error.
DosError ReadErrorCode(int error) {
  if (error == EIO || error == EBADF) return DosErrorFromErrno(error);
  return kDiskReadError;
}

}  // namespace

FileStatus HostFailure(const char* operation, const std::string& path, int error) {
  return HostFailure(operation, path, error, DosErrorFromErrno(error));
}

FileStatus HostFailure(const char* operation, const std::string& path, int error, DosError code) {
  return {code, operation, path, std::strerror(error)};
}

DosError WriteErrorCode(int error) {
  DosError code = DosErrorFromErrno(error);
  if (error == EIO || code == kFileNotOpen || code == kDiskWriteError || code == kWriteProtected)
    return code;
  return kDiskWriteError;
}

FileFacts FactsOf(const struct stat& st) {
  return {
      static_cast<std::uint64_t>(st.st_size),        static_cast<std::uint64_t>(st.st_dev),
      static_cast<std::uint64_t>(st.st_ino),         static_cast<std::int64_t>(st.st_ctim.tv_sec),
      static_cast<std::int64_t>(st.st_ctim.tv_nsec), static_cast<std::uint32_t>(st.st_mode & 07777),
      static_cast<std::uint32_t>(st.st_uid)};
}

// Let go without a word: a new file that never took its target's name goes with its handle.
HostFileHandle::~HostFileHandle() {
  if (!fd_) return;
  fd_ = UniqueFd();
  if (opening_.replacement) Forget(*opening_.replacement);
}

FileStatus HostFileHandle::Size(std::uint64_t* size) {
  struct stat st;
  if (fstat(fd(), &st) != 0) return HostFailure("read the size of", opening_.path, errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

void HostFileHandle::BlockingForTransfers() {
  // O_NONBLOCK is the only status flag the open set.
  if (std::exchange(opening_.unblock_before_transfer, false)) fcntl(fd(), F_SETFL, 0);
}

FileStatus HostFileHandle::Read(std::uint64_t offset, void* buffer, std::size_t size,
                                std::size_t* got) {
  BlockingForTransfers();
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd(), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HostFailure("read", opening_.path, errno, ReadErrorCode(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return {};
}

FileStatus HostFileHandle::Write(std::uint64_t offset, const void* data, std::size_t size) {
  BlockingForTransfers();
  const auto* in = static_cast<const char*>(data);
  // A FIFO whose reader stopped reading holds the write until a signal ends the run there.
  std::optional<BlockingCall> waiting;
  if (opening_.straight) waiting.emplace();
  return WriteOut(in, size, opening_.straight ? std::nullopt : std::optional(offset));
}

// All `size` bytes written at `at`, or where the handle writes (in order, or at the end of a
// file opened to append) when there is no position.
FileStatus HostFileHandle::WriteOut(const char* in, std::size_t size,
                                    std::optional<std::uint64_t> at) const {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = at ? pwrite(fd(), in + done, size - done, static_cast<off_t>(*at + done))
                   : write(fd(), in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HostFailure("write", opening_.path, errno, WriteErrorCode(errno));
    if (n == 0) return {kDiskWriteError, "write", opening_.path, kShortWriteCause};
    done += static_cast<std::size_t>(n);
  }
  return {};
}

FileStatus HostFileHandle::Sync() {
  if (opening_.straight) return {};
  if (fsync(fd()) != 0 && errno != EINVAL) return HostFailure("sync", opening_.path, errno);
  return {};
}

FileStatus HostFileHandle::PutInPlace() {
  if (!opening_.replacement) return {};
  NewFile made = *std::exchange(opening_.replacement, std::nullopt);
  if (FileStatus status = Rename(made, opening_.replaced_path, false); !status.ok()) return status;
  // From here on the handle is the file under the old name.
  opening_.path = opening_.replaced_path;
  opening_.name = made.target;
  return {};
}

FileStatus HostFileHandle::SyncDirectory() {
  if (opening_.straight || !opening_.directory) return {};
  qav::SyncDirectory(opening_.directory->get());
  return {};
}

FileStatus HostFileHandle::Close() {
  std::optional<NewFile> replacement = std::exchange(opening_.replacement, std::nullopt);
  if (close(fd_.release()) != 0 && errno != EINTR) {
    const int error = errno;
    if (!replacement) return HostFailure("close", opening_.path, error);
    // The last of a new file's content refused: it never takes the old file's name.
    Forget(*replacement);
    return HostFailure("write", opening_.path, error, WriteErrorCode(error));
  }
  if (replacement) return Rename(*replacement, opening_.replaced_path, true);
  return {};
}

// The new file takes its target's name, or goes when it cannot.
FileStatus HostFileHandle::Rename(const NewFile& file, const std::string& target_path,
                                  bool sync_directory) {
  int error = sync_directory ? qav::PutInPlace(file) : qav::RenameInPlace(file);
  if (error != 0) {
    names_.Removed(file.directory->get(), file.name);
    return HostFailure("replace", target_path, error);
  }
  names_.Renamed(file.directory->get(), file.name, file.target);
  return {};
}

// A new file that will never take its target's name is removed.
void HostFileHandle::Forget(const NewFile& file) {
  unlinkat(file.directory->get(), file.name.c_str(), 0);
  names_.Removed(file.directory->get(), file.name);
}

FileStatus HostFileHandle::InUseElsewhere(bool* in_use) {
  // A write lease is granted only on a file that no other handle has open; taken and given
  // back at once, it only asks. A file system without leases cannot tell.
  *in_use = false;
  if (opening_.straight) return {};
  if (fcntl(fd(), F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd(), F_SETLEASE, F_UNLCK);
  } else if (errno == EAGAIN) {
    *in_use = true;
  }
  return {};
}

FileStatus HostFileHandle::Facts(FileFacts* facts) {
  struct stat st;
  if (fstat(fd(), &st) != 0) return HostFailure("look at", opening_.path, errno);
  *facts = FactsOf(st);
  return {};
}

FileStatus HostFileHandle::TakeReadLease(Lease* lease) { return TakeLease(false, lease); }

FileStatus HostFileHandle::TakeWriteLease(Lease* lease) { return TakeLease(true, lease); }

FileStatus HostFileHandle::TakeLease(bool write_lease, Lease* lease) {
  *lease = Lease::kNone;
  if (opening_.straight) return {};
  write_lease_ = write_lease;
  int error = write_lease ? TakeWriteLeaseOn(fd()) : TakeReadLeaseOn(fd());
  if (error == 0) {
    *lease = Lease::kGranted;
  } else if (error == EAGAIN) {
    *lease = Lease::kBusy;
  } else if (error != EACCES && error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    return HostFailure("lease", opening_.path, error);
  }
  return {};
}

FileStatus HostFileHandle::LeaseBroken(bool* broken) {
  int error = 0;
  *broken = LeaseIsBroken(fd(), write_lease_, &error);
  if (error != 0) return HostFailure("look at the lease of", opening_.path, error);
  return {};
}

FileStatus HostFileHandle::ReleaseLease() {
  if (int error = ReleaseLeaseOn(fd()))
    return HostFailure("give up the lease of", opening_.path, error);
  return {};
}

FileStatus HostFileHandle::Watch(DoorWatch& watch, int* id) {
  *id = -1;
  if (opening_.straight) return {};
  // A host without notices (or out of watches) leaves the file unwatched: the caller says so.
  int error = 0;
  *id = watch.Add(fd(), &error);
  return {};
}

// The file linked under `second` beside its own name: through the kernel's link to the
// descriptor, so it is that very file; where /proc is not there, through its name, and taken
// back unless the name still held it. Returns 0 or the errno.
int HostFileHandle::LinkAs(const std::string& second) const {
  const int at = opening_.directory->get();
  const std::string self = "/proc/self/fd/" + std::to_string(fd());
  if (linkat(AT_FDCWD, self.c_str(), at, second.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  if (linkat(at, opening_.name.c_str(), at, second.c_str(), 0) != 0) return errno;
  struct stat opened, linked;
  if (fstat(fd(), &opened) == 0 && fstatat(at, second.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
      opened.st_dev == linked.st_dev && opened.st_ino == linked.st_ino)
    return 0;
  unlinkat(at, second.c_str(), 0);
  return ESTALE;
}

FileStatus HostFileHandle::KeepAs(std::string_view name, bool* kept) {
  *kept = false;
  const std::string second(name);
  if (!opening_.directory) return HostFailure("keep", second, EBADF, kFileNotOpen);
  const int at = opening_.directory->get();
  const std::string path = (std::filesystem::path(opening_.path).parent_path() / second).string();
  int error = LinkAs(second);
  if (error == EEXIST) {
    // The name is the suite's own: whatever a night cut short left under it goes.
    if (unlinkat(at, second.c_str(), 0) != 0 && errno != ENOENT)
      return HostFailure("remove", path, errno);
    names_.Removed(at, second);
    error = LinkAs(second);
  }
  if (error != 0) {
    // A file system that keeps one name a file (a DOS partition) keeps none here.
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV) return {};
    return HostFailure("keep", path, error);
  }
  names_.Added(at, second);
  *kept = true;
  return {};
}

FileStatus HostFileHandle::ForgetSecondName(std::string_view name) {
  const std::string second(name);
  if (!opening_.directory) return HostFailure("remove", second, EBADF, kFileNotOpen);
  const int at = opening_.directory->get();
  if (unlinkat(at, second.c_str(), 0) != 0 && errno != ENOENT) {
    const std::string path = (std::filesystem::path(opening_.path).parent_path() / second).string();
    return HostFailure("remove", path, errno);
  }
  names_.Removed(at, second);
  return {};
}

FileStatus HostFileHandle::SyncData() {
  if (opening_.straight) return {};
  if (fdatasync(fd()) != 0 && errno != EINVAL) return HostFailure("sync", opening_.path, errno);
  return {};
}

FileStatus HostFileHandle::LockRange(std::uint64_t offset, std::uint64_t length,
                                     std::chrono::milliseconds wait, int* holder) {
  pid_t in_the_way = 0;
  int error = LockWriteRangeWaiting(fd(), offset, length, wait, &in_the_way);
  *holder = error == EAGAIN ? (in_the_way > 0 ? in_the_way : -1) : 0;
  if (error != 0 && error != EAGAIN) return HostFailure("lock", opening_.path, error);
  return {};
}

FileStatus HostFileHandle::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  if (int error = qav::UnlockRange(fd(), offset, length))
    return HostFailure("unlock", opening_.path, error);
  return {};
}

FileStatus HostFileHandle::Append(const void* data, std::size_t size) {
  BlockingForTransfers();
  if (!appending_) {
    int flags = fcntl(fd(), F_GETFL);
    if (flags < 0 || fcntl(fd(), F_SETFL, flags | O_APPEND) != 0)
      return HostFailure("write", opening_.path, errno, WriteErrorCode(errno));
    appending_ = true;
  }
  return WriteOut(static_cast<const char*>(data), size, std::nullopt);
}

FileStatus HostFileHandle::MarkChanged() {
  if (futimens(fd(), nullptr) != 0) return HostFailure("set the times of", opening_.path, errno);
  return {};
}

std::string HostFileHandle::WriterOf() const { return WriterOfFile(fd()); }

}  // namespace qav
