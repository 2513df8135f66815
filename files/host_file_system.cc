// The real files: the one place that turns system calls and errno into DOS error codes and the
// sysop's words for each failure, returned with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "files/blocking_call.h"
#include "files/case_blind_names.h"
#include "files/dos_path.h"
#include "files/file_holder.h"
#include "files/file_replacement.h"
#include "files/file_system.h"
#include "files/lease.h"
#include "files/leftovers.h"
#include "files/path_walk.h"
#include "files/range_lock.h"
#include "files/run_time_error.h"
#include "files/user_name.h"

namespace qav {

namespace {

namespace fs = std::filesystem;

// A failing disk is a general failure; anything else a read can meet is a read error.
DosError ReadErrorCode(int error) {
  if (error == EIO || error == EBADF) return DosErrorFromErrno(error);
  return kDiskReadError;
}

// A full disk, a write-protected one and a failing one keep their codes; any other refusal is a
// write error.
DosError WriteErrorCode(int error) {
  DosError code = DosErrorFromErrno(error);
  if (error == EIO || code == kFileNotOpen || code == kDiskWriteError || code == kWriteProtected)
    return code;
  return kDiskWriteError;
}

FileFacts FactsOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_ctim.tv_sec),
          static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

// A handle opened without blocking (a FIFO, a device, a file that someone holds a lease on)
// reads and writes as usual once it is open; a FIFO or a device keeps it for its reads, which
// must never wait for a writer that is the run itself.
// `*st` is what the handle opens; returns 0, or the errno of a look at it that failed.
int BlockingAgainWhenRegular(int fd, struct stat* st) {
  if (fstat(fd, st) != 0) return errno;
  if (S_ISREG(st->st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

// Everything the host keeps of one open file, under its descriptor; gone with the handle.
struct OpenFile {
  // The host path it was opened under, as the sysop is told of it.
  std::string path;
  // A device, a FIFO or standard output: plain writes in order, nothing to sync or lease.
  bool straight = false;
  // The directory it was found or made in, and its name there.
  Directory directory;
  std::string name;
  // A new file still to take the name of the file it replaces, and that file's path.
  std::optional<NewFile> replacement;
  std::string replaced_path;
  // Opened to append: every write goes to the end of the file as it is then.
  bool appending = false;
};

class HostFileSystem final : public FileSystem {
 public:
  // `names` is the listing the files find names in ignoring case; its own when none is given.
  explicit HostFileSystem(DriveMap drives, CaseBlindNames* names = nullptr)
      : drives_(std::move(drives)), names_(names != nullptr ? names : &own_names_) {}

  FileStatus Open(std::string_view name, Access access, int* handle) override {
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string shown;
    if (FileStatus status = Resolve("open", name, walk, &place, &shown); !status.ok())
      return status;
    if (!place.exists) return Failed("open", shown, ENOENT);
    if (access == Access::kReadOnly) return OpenRegular(walk, &place, shown, handle);
    if (S_ISDIR(place.entry.st_mode)) return Failed("open", shown, EISDIR);
    // The DOS read-only attribute: no owner-write bit refuses writing even to root.
    if ((place.entry.st_mode & S_IWUSR) == 0)
      return Refused("open", shown, kReadOnlyCause, kAccessDenied);
    return OpenPlace(walk, &place, shown, O_RDWR, handle);
  }

  FileStatus CreateNew(std::string_view name, int* handle) override {
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string path;
    if (FileStatus status = ResolveToLast("create", name, walk, &place, &path); !status.ok())
      return status;
    int fd = -1;
    if (WalkFailure failed = walk.Open(&place, O_RDWR | O_CREAT | O_EXCL, 0666, &fd))
      return WalkRefused("create", place.path, failed);
    names_->Added(place.fd(), place.name);
    *handle = fd;
    return Opened(fd, place, place.path);
  }

  FileStatus CreateReplacing(std::string_view name, SpecialFile special, int* handle) override {
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string shown;
    if (FileStatus status = Resolve("create", name, walk, &place, &shown); !status.ok())
      return status;
    WriteWay way;
    if (int error = ChooseWriteWay(place, &way)) return Failed("create", shown, error);
    if (way == WriteWay::kStraight) {
      if (special == SpecialFile::kRefuse)
        return Refused("create", shown, kNotRegularCause, kAccessDenied);
      return OpenStraight(walk, &place, shown, handle);
    }
    // A killed run's hidden files go before this one makes its own.
    RemoveLeftovers(*names_, place.directory, place.name, RunUser());
    return StartReplacement(place, "", place.exists ? &place.entry : nullptr, handle);
  }

  FileStatus CreateReplacement(int old, std::string_view work_name, int* handle) override {
    auto found = open_.find(old);
    if (found == open_.end() || !found->second.directory)
      return Refused("create", std::string(work_name), std::strerror(EBADF), kFileNotOpen);
    const OpenFile& replaced = found->second;
    struct stat old_file;
    if (fstat(old, &old_file) != 0) return Failed("read the owner of", replaced.path, errno);
    // The work file is the suite's own: made and found by its name alone, so a night reads no
    // directory listing for it.
    const std::string work_path = (fs::path(replaced.path).parent_path() / work_name).string();
    Place target{replaced.directory, replaced.name, replaced.path, true, old_file, false};
    return StartReplacement(target, std::string(work_name), &old_file, handle, work_path);
  }

  FileStatus OpenStandardOutput(int* handle) override {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Failed("open", kStandardOutput, errno);
    open_[fd] = OpenFile{kStandardOutput, true, nullptr, "", std::nullopt, ""};
    *handle = fd;
    return {kOk, "", kStandardOutput, ""};
  }

  FileStatus Size(int handle, std::uint64_t* size) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return Failed("read the size of", PathOf(handle), errno);
    *size = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  FileStatus Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                  std::size_t* got) override {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = pread(handle, out + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed("read", PathOf(handle), errno, ReadErrorCode(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    *got = done;
    return {};
  }

  FileStatus Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    const auto* in = static_cast<const char*>(data);
    const bool straight = IsStraight(handle);
    // A FIFO whose reader stopped reading holds the write until a signal ends the run there.
    std::optional<BlockingCall> waiting;
    if (straight) waiting.emplace();
    return WriteOut(handle, in, size, straight ? std::nullopt : std::optional(offset));
  }

  FileStatus Sync(int handle) override {
    if (IsStraight(handle)) return {};
    if (fsync(handle) != 0 && errno != EINVAL) return Failed("sync", PathOf(handle), errno);
    return {};
  }

  FileStatus PutInPlace(int handle) override {
    auto found = open_.find(handle);
    if (found == open_.end() || !found->second.replacement) return {};
    OpenFile& file = found->second;
    NewFile made = *std::exchange(file.replacement, std::nullopt);
    if (FileStatus status = Rename(made, file.replaced_path); !status.ok()) return status;
    // From here on the handle is the file under the old name.
    file.path = file.replaced_path;
    file.name = made.target;
    return {};
  }

  FileStatus Close(int handle) override {
    auto found = open_.find(handle);
    OpenFile file = found != open_.end() ? std::move(found->second)
                                         : OpenFile{kUnknownFile, false, nullptr, "", {}, ""};
    if (found != open_.end()) open_.erase(found);
    if (close(handle) != 0 && errno != EINTR) {
      const int error = errno;
      if (!file.replacement) return Failed("close", file.path, error);
      // The last of a new file's content refused: it never takes the old file's name.
      Forget(*file.replacement);
      return Failed("write", file.path, error, WriteErrorCode(error));
    }
    if (file.replacement) return Rename(*file.replacement, file.replaced_path);
    return {};
  }

  void Discard(int handle) override {
    auto found = open_.find(handle);
    close(handle);
    if (found == open_.end()) return;
    if (found->second.replacement) Forget(*found->second.replacement);
    open_.erase(found);
  }

  FileStatus InUseElsewhere(int handle, bool* in_use) override {
    // A write lease is granted only on a file that no other handle has open; taken and given
    // back at once, it only asks. A file system without leases cannot tell.
    *in_use = false;
    if (IsStraight(handle)) return {};
    if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) {
      fcntl(handle, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
      *in_use = true;
    }
    return {};
  }

  FileStatus Examine(std::string_view name, FileFacts* facts) override {
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string path;
    if (FileStatus status = Resolve("open", name, walk, &place, &path); !status.ok()) return status;
    // The refusals of Open for reading and writing, in its order and words, with no open: a
    // lease a door's server holds on the file is not broken by looking.
    if (!place.exists) return Failed("open", path, ENOENT);
    const struct stat& st = place.entry;
    if (S_ISDIR(st.st_mode)) return Failed("open", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return Refused("open", path, kNotRegularCause, kAccessDenied);
    if ((st.st_mode & S_IWUSR) == 0) return Refused("open", path, kReadOnlyCause, kAccessDenied);
    if (faccessat(place.fd(), place.name.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
      return Failed("open", path, errno);
    *facts = FactsOf(st);
    return {kOk, "", Absolute(path), ""};
  }

  FileStatus Facts(int handle, FileFacts* facts) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return Failed("look at", PathOf(handle), errno);
    *facts = FactsOf(st);
    return {};
  }

  FileStatus TakeReadLease(int handle, Lease* lease) override {
    *lease = Lease::kNone;
    if (IsStraight(handle)) return {};
    int error = TakeReadLeaseOn(handle);
    if (error == 0) {
      *lease = Lease::kHeld;
    } else if (error == EAGAIN) {
      *lease = Lease::kBusy;
    } else if (error != EACCES && error != EINVAL && error != ENOSYS && error != ENOTSUP) {
      return Failed("lease", PathOf(handle), error);
    }
    return {};
  }

  FileStatus LeaseBroken(int handle, bool* broken) override {
    int error = 0;
    *broken = LeaseIsBroken(handle, &error);
    if (error != 0) return Failed("look at the lease of", PathOf(handle), error);
    return {};
  }

  FileStatus ReleaseLease(int handle) override {
    if (int error = ReleaseLeaseOn(handle))
      return Failed("give up the lease of", PathOf(handle), error);
    return {};
  }

  FileStatus LockRange(int handle, std::uint64_t offset, std::uint64_t length,
                       int* holder) override {
    pid_t in_the_way = 0;
    int error = LockWriteRange(handle, offset, length, &in_the_way);
    *holder = error == EAGAIN ? (in_the_way > 0 ? in_the_way : -1) : 0;
    if (error != 0 && error != EAGAIN) return Failed("lock", PathOf(handle), error);
    return {};
  }

  FileStatus UnlockRange(int handle, std::uint64_t offset, std::uint64_t length) override {
    if (int error = qav::UnlockRange(handle, offset, length))
      return Failed("unlock", PathOf(handle), error);
    return {};
  }

  FileStatus Append(int handle, const void* data, std::size_t size) override {
    auto found = open_.find(handle);
    if (found != open_.end() && !found->second.appending) {
      int flags = fcntl(handle, F_GETFL);
      if (flags < 0 || fcntl(handle, F_SETFL, flags | O_APPEND) != 0)
        return Failed("write", PathOf(handle), errno, WriteErrorCode(errno));
      found->second.appending = true;
    }
    return WriteOut(handle, static_cast<const char*>(data), size, std::nullopt);
  }

  FileStatus MarkChanged(int handle) override {
    if (futimens(handle, nullptr) != 0) return Failed("set the times of", PathOf(handle), errno);
    return {};
  }

  std::string WriterOf(int handle) override { return WriterOfFile(handle); }

  FileKind Probe(std::string_view name) override {
    std::string host;
    if (name.empty() || TranslatePath(drives_, name, &host) != kOk) return FileKind::kNone;
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    if (WalkFailure failed = walk.ToEnd(host, &place)) {
      // Something stands there that the walk may not follow: no file the run can use.
      return failed.error == EACCES && !failed.reason.empty() ? FileKind::kOther : FileKind::kNone;
    }
    if (!place.exists) return FileKind::kNone;
    if (S_ISREG(place.entry.st_mode)) return FileKind::kFile;
    if (S_ISDIR(place.entry.st_mode)) return FileKind::kDirectory;
    return FileKind::kOther;
  }

  const DriveMap& Drives() const override { return drives_; }

 private:
  static constexpr const char* kReadOnlyCause = "the file is read-only (no owner-write permission)";
  static constexpr const char* kNotRegularCause = "it is not a regular file";
  static constexpr const char* kNoReaderCause = "nothing reads the FIFO";
  static constexpr const char* kShortWriteCause = "nothing more could be written";
  static constexpr const char* kStandardOutput = "standard output";
  static constexpr const char* kUnknownFile = "a file";

  // The host's files outlive a root run's change of user: each walk is the process's user's.
  static uid_t RunUser() { return geteuid(); }

  // The one way a name becomes a place: translated under the drives, then walked step by step
  // to the directory of its last step, found ignoring case where it is absent as written.
  // `*path` is the host path of the last step, its links not followed.
  FileStatus ResolveToLast(const char* operation, std::string_view name, PathWalk& walk,
                           Place* place, std::string* path) {
    if (name.empty()) return {kFileNotFound, operation, "", "the name is empty"};
    std::string host;
    if (TranslatePath(drives_, name, &host) != kOk) {
      char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      // A name that never became a host path is told as the sysop gave it.
      return {
          kPathNotFound, operation, std::string(name),
          std::string("drive ") + drive + ": is not mapped (QAV_DRIVE_" + drive + " is not set)"};
    }
    if (WalkFailure failed = walk.ToLast(host, place)) return WalkRefused(operation, host, failed);
    *path = place->path;
    return {};
  }

  // As ResolveToLast, then along the links at the end to what they lead to.
  FileStatus Resolve(const char* operation, std::string_view name, PathWalk& walk, Place* place,
                     std::string* path) {
    if (FileStatus status = ResolveToLast(operation, name, walk, place, path); !status.ok())
      return status;
    if (WalkFailure failed = walk.FollowLast(place)) return WalkRefused(operation, *path, failed);
    return {};
  }

  FileStatus WalkRefused(const char* operation, const std::string& path,
                         const WalkFailure& failed) const {
    if (!failed.reason.empty()) {
      FileStatus status = Refused(operation, path, failed.reason, DosErrorFromErrno(failed.error));
      status.owners_named = true;
      return status;
    }
    if (failed.error == ENOENT && failed.on_the_way)
      return Failed(operation, path, failed.error, kPathNotFound);
    return Failed(operation, path, failed.error);
  }

  // The path as the sysop would type it to look: whole, from the run's current directory.
  std::string Absolute(const std::string& path) const {
    if (path.empty() || path == kStandardOutput || path == kUnknownFile) return path;
    return WholePath(path, drives_.current_directory);
  }

  std::string PathOf(int handle) const {
    auto found = open_.find(handle);
    return found == open_.end() ? kUnknownFile : found->second.path;
  }

  bool IsStraight(int handle) const {
    auto found = open_.find(handle);
    return found != open_.end() && found->second.straight;
  }

  FileStatus Refused(const char* operation, const std::string& path, std::string cause,
                     DosError code) const {
    return {code, operation, Absolute(path), std::move(cause)};
  }

  // `error` is the errno of the failed call, taken before anything else can change it.
  FileStatus Failed(const char* operation, const std::string& path, int error) const {
    return Failed(operation, path, error, DosErrorFromErrno(error));
  }
  FileStatus Failed(const char* operation, const std::string& path, int error,
                    DosError code) const {
    return Refused(operation, path, std::strerror(error), code);
  }

  // All `size` bytes written at `at`, or where the handle writes (in order, or at the end of a
  // file opened to append) when there is no position.
  FileStatus WriteOut(int handle, const char* in, std::size_t size,
                      std::optional<std::uint64_t> at) const {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = at ? pwrite(handle, in + done, size - done, static_cast<off_t>(*at + done))
                     : write(handle, in + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed("write", PathOf(handle), errno, WriteErrorCode(errno));
      if (n == 0) return Refused("write", PathOf(handle), kShortWriteCause, kDiskWriteError);
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  // Records the open handle `fd` of the file at `place`, shown as `path`. A regular file keeps
  // its directory, where a new file may come to replace it (the night reads an ad file through
  // a read-only handle that holds its lease); a file written straight needs none.
  FileStatus Opened(int fd, const Place& place, const std::string& path, bool straight = false) {
    open_[fd] = OpenFile{path,       straight,     straight ? nullptr : place.directory,
                         place.name, std::nullopt, ""};
    return {kOk, "", Absolute(path), ""};
  }

  // The new file of a replacement of the file at `target` (named `work_name`, or hidden when
  // that is empty, shown as `work_path`), recorded under its handle until it takes the target's
  // name.
  FileStatus StartReplacement(const Place& target, const std::string& work_name,
                              const struct stat* old, int* handle,
                              const std::string& work_path = "") {
    NewFile file;
    // A hidden name means nothing to the sysop: the file it replaces is named instead.
    const std::string& shown = work_name.empty() ? target.path : work_path;
    if (StepError failed = MakeNewFile(target.directory, target.name, work_name, old, &file)) {
      if (!work_name.empty() && std::strcmp(failed.step, "remove") != 0)
        names_->Removed(target.fd(), work_name);
      return CreationRefused(failed, shown, work_name.empty());
    }
    names_->Added(target.fd(), file.name);
    open_[file.fd] = OpenFile{shown, false, target.directory, file.name, file, target.path};
    *handle = file.fd;
    return {kOk, "", Absolute(shown), ""};
  }

  FileStatus CreationRefused(const StepError& failed, const std::string& shown, bool beside) {
    // The usual cause under root's cron job: a directory only root may write, while the run
    // has taken on the BBS's user.
    if (beside && (failed.error == EACCES || failed.error == EPERM)) {
      return Refused(failed.step, shown,
                     "its directory takes no new file from " + UserName(RunUser()) +
                         "; make it writable by that user",
                     DosErrorFromErrno(failed.error));
    }
    return Failed(failed.step, shown, failed.error);
  }

  // The new file takes its target's name, or goes when it cannot.
  FileStatus Rename(const NewFile& file, const std::string& target_path) {
    int error = qav::PutInPlace(file);
    names_->Removed(file.directory->get(), file.name);
    if (error != 0) return Failed("replace", target_path, error);
    names_->Added(file.directory->get(), file.target);
    return {};
  }

  // A new file that will never take its target's name is removed.
  void Forget(const NewFile& file) {
    unlinkat(file.directory->get(), file.name.c_str(), 0);
    names_->Removed(file.directory->get(), file.name);
  }

  // Opens the file at `place` with `flags`, never blocking on a FIFO or a device; `*st` (when
  // given) is what the handle opens, or `*look_error` why that could not be seen.
  FileStatus OpenPlace(PathWalk& walk, Place* place, const std::string& shown, int flags,
                       int* handle, struct stat* st = nullptr, int* look_error = nullptr) {
    int fd = -1;
    WalkFailure failed = walk.Open(place, flags | O_NONBLOCK, 0, &fd);
    // A lease another program holds refuses an open that may not wait; a regular file is
    // worth the wait, as before the suite opened anything without blocking.
    if (failed.error == EWOULDBLOCK && S_ISREG(place->entry.st_mode))
      failed = walk.Open(place, flags, 0, &fd);
    if (failed) return WalkRefused("open", shown, failed);
    struct stat opened;
    const int error = BlockingAgainWhenRegular(fd, st != nullptr ? st : &opened);
    if (look_error != nullptr) *look_error = error;
    *handle = fd;
    return Opened(fd, *place, shown);
  }

  // A file that is not regular could block the reader (a FIFO) or never end (a device): it is
  // looked at through a handle that cannot block before anything is read from it.
  FileStatus OpenRegular(PathWalk& walk, Place* place, const std::string& shown, int* handle) {
    int fd = -1;
    struct stat st;
    int look_error = 0;
    FileStatus status = OpenPlace(walk, place, shown, O_RDONLY, &fd, &st, &look_error);
    if (!status.ok()) return status;
    const bool looked = look_error == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
      const int error = looked ? EISDIR : look_error;
      open_.erase(fd);
      close(fd);
      if (looked && !S_ISDIR(st.st_mode))
        return Refused("open", shown, kNotRegularCause, kAccessDenied);
      return Failed("open", shown, error);
    }
    *handle = fd;
    return status;
  }

  // A FIFO or a device written straight: opened without waiting for a reader, so a FIFO that
  // nothing reads is told at once; its writes may wait for a reader that is slow.
  FileStatus OpenStraight(PathWalk& walk, Place* place, const std::string& shown, int* handle) {
    int fd = -1;
    if (WalkFailure failed = walk.Open(place, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0, &fd)) {
      if (failed.error == ENXIO && S_ISFIFO(place->entry.st_mode))
        return Refused("create", shown, kNoReaderCause, kDriveNotReady);
      return WalkRefused("create", shown, failed);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *handle = fd;
    return Opened(fd, *place, shown, /*straight=*/true);
  }

  DriveMap drives_;
  CaseBlindNames own_names_;
  CaseBlindNames* names_;
  std::map<int, OpenFile> open_;
};

}  // namespace

CaseBlindNames& HostCaseBlindNames() {
  static CaseBlindNames names;
  return names;
}

FileSystem& HostFiles() {
  static HostFileSystem files(DriveMap::FromEnvironment(), &HostCaseBlindNames());
  return files;
}

std::unique_ptr<FileSystem> HostFilesUnder(DriveMap drives) {
  return std::make_unique<HostFileSystem>(std::move(drives));
}

}  // namespace qav
