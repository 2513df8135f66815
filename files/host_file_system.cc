// The real files: the one place that turns system calls and errno into DOS error codes, and
// notes each failure in plain words (failure_note.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "files/case_blind_names.h"
#include "files/dos_path.h"
#include "files/failure_note.h"
#include "files/file_replacement.h"
#include "files/file_system.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing name is a missing path when the directory that should hold it is missing too.
DosError MissingCode(const std::string& path) {
  return IsDirectory(DirectoryOf(path)) ? kFileNotFound : kPathNotFound;
}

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

class HostFileSystem final : public FileSystem {
 public:
  explicit HostFileSystem(DriveMap drives) : drives_(std::move(drives)) {}

  DosError Open(std::string_view name, Access access, int* handle) override {
    ClearFailureNote();
    std::string path;
    if (DosError code = Resolve("open", name, &path)) return code;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Failed("open", path, errno);
    if (S_ISDIR(st.st_mode)) return Failed("open", path, EISDIR);
    // The DOS read-only attribute: no owner-write bit refuses writing even to root.
    if (access == Access::kReadWrite && (st.st_mode & S_IWUSR) == 0)
      return Refused("open", path, kReadOnlyCause, kAccessDenied);
    if (access == Access::kReadWrite) return OpenPath("open", path, O_RDWR | O_CLOEXEC, handle);
    return OpenRegular(path, handle);
  }

  DosError Create(std::string_view name, int* handle) override {
    ClearFailureNote();
    std::string path;
    if (DosError code = Resolve("create", name, &path)) return code;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Failed("create", path, EISDIR);
      if ((st.st_mode & S_IWUSR) == 0)
        return Refused("create", path, kReadOnlyCause, kAccessDenied);
    }
    DosError code = OpenPath("create", path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, handle);
    if (code == kOk) names_.Added(path);
    return code;
  }

  DosError CreateNew(std::string_view name, int* handle) override {
    ClearFailureNote();
    std::string path;
    if (DosError code = Resolve("create", name, &path)) return code;
    DosError code = OpenPath("create", path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, handle);
    if (code == kOk) names_.Added(path);
    return code;
  }

  DosError CreateReplacing(std::string_view name, int* handle) override {
    ClearFailureNote();
    std::string path;
    if (DosError code = Resolve("create", name, &path)) return code;
    WriteWay way;
    std::string target, reason;
    if (int error = ChooseWriteWay(path, &way, &target, &reason)) {
      if (!reason.empty()) return Refused("create", path, reason, DosErrorFromErrno(error));
      return Failed("create", path, error);
    }
    if (way == WriteWay::kStraight) {
      DosError code = OpenPath("create", path, O_WRONLY | O_NOCTTY | O_CLOEXEC, handle);
      if (code == kOk) streams_.insert(*handle);
      return code;
    }
    NewFile file;
    if (int error = CreateBeside(target, &file)) {
      // The usual cause under root's cron job: a directory only root may write, while the run
      // has taken on the BBS's user.
      if (error == EACCES || error == EPERM) {
        return Refused("create", target,
                       "its directory takes no new file from uid " + std::to_string(geteuid()) +
                           "; make it writable by that user",
                       DosErrorFromErrno(error));
      }
      return Failed("create", target, error);
    }
    names_.Added(file.path);
    replacements_[file.fd] = file;
    paths_[file.fd] = Absolute(target);
    *handle = file.fd;
    return kOk;
  }

  DosError OpenStandardOutput(int* handle) override {
    ClearFailureNote();
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Failed("open", kStandardOutput, errno);
    streams_.insert(fd);
    paths_[fd] = kStandardOutput;
    *handle = fd;
    return kOk;
  }

  DosError Size(int handle, std::uint64_t* size) override {
    ClearFailureNote();
    struct stat st;
    if (fstat(handle, &st) != 0) return Failed("read the size of", PathOf(handle), errno);
    *size = static_cast<std::uint64_t>(st.st_size);
    return kOk;
  }

  DosError Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t* got) override {
    ClearFailureNote();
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
    // Not a failure here, but what a record read that stops on it will be told.
    if (done < size) NoteFailure({"read", PathOf(handle), kShortReadCause, kDiskReadError});
    return kOk;
  }

  DosError Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    ClearFailureNote();
    const auto* in = static_cast<const char*>(data);
    bool stream = streams_.count(handle) != 0;
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = stream
                      ? write(handle, in + done, size - done)
                      : pwrite(handle, in + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed("write", PathOf(handle), errno, WriteErrorCode(errno));
      if (n == 0) return Refused("write", PathOf(handle), kShortWriteCause, kDiskWriteError);
      done += static_cast<std::size_t>(n);
    }
    return kOk;
  }

  DosError Sync(int handle) override {
    ClearFailureNote();
    if (streams_.count(handle) != 0) return kOk;
    if (fsync(handle) != 0 && errno != EINVAL) return Failed("sync", PathOf(handle), errno);
    return kOk;
  }

  DosError Close(int handle) override {
    ClearFailureNote();
    std::string path = PathOf(handle);
    streams_.erase(handle);
    paths_.erase(handle);
    if (auto replacement = replacements_.find(handle); replacement != replacements_.end()) {
      NewFile file = replacement->second;
      replacements_.erase(replacement);
      return PutNewFileInPlace(file);
    }
    if (close(handle) != 0 && errno != EINTR) return Failed("close", path, errno);
    return kOk;
  }

  void Discard(int handle) override {
    streams_.erase(handle);
    paths_.erase(handle);
    close(handle);
    if (auto replacement = replacements_.find(handle); replacement != replacements_.end()) {
      unlink(replacement->second.path.c_str());
      names_.Removed(replacement->second.path);
      replacements_.erase(replacement);
    }
  }

  DosError CreateAfresh(std::string_view name, int like, int* handle) override {
    ClearFailureNote();
    std::string path;
    if (DosError code = Resolve("create", name, &path)) return code;
    struct stat old_file;
    if (fstat(like, &old_file) != 0) return Failed("read the owner of", PathOf(like), errno);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return Failed("remove", path, errno);
    names_.Removed(path);
    int fd = -1;
    if (int error = CreateExclusive(path, &fd)) return Failed("create", path, error);
    names_.Added(path);
    if (int error = TakeOwnerAndMode(fd, &old_file)) {
      close(fd);
      return Failed("give owner and mode to", path, error, DosErrorFromErrno(error));
    }
    paths_[fd] = Absolute(path);
    *handle = fd;
    return kOk;
  }

  DosError InUseElsewhere(int handle, bool* in_use) override {
    // A write lease is granted only on a file that no other handle has open; taken and given
    // back at once, it only asks. A file system without leases cannot tell.
    *in_use = false;
    if (streams_.count(handle) != 0) return kOk;
    if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) {
      fcntl(handle, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
      *in_use = true;
    }
    return kOk;
  }

  DosError Replace(std::string_view from, std::string_view to) override {
    ClearFailureNote();
    std::string from_path, to_path;
    if (DosError code = Resolve("replace", from, &from_path)) return code;
    if (DosError code = Resolve("replace", to, &to_path)) return code;
    struct stat st;
    if (lstat(from_path.c_str(), &st) != 0) return Failed("move into place", from_path, errno);
    if (stat(to_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return Failed("replace", to_path, EISDIR);
    if (rename(from_path.c_str(), to_path.c_str()) != 0) return Failed("replace", to_path, errno);
    names_.Removed(from_path);
    names_.Added(to_path);
    return kOk;
  }

  DosError SyncDirectory(std::string_view name) override {
    ClearFailureNote();
    std::string path;
    if (DosError code = Resolve("sync", name, &path)) return code;
    SyncDirectoryOf(path);
    return kOk;
  }

  FileKind Probe(std::string_view name) override {
    std::string path;
    if (ResolveQuietly(name, &path) != kOk) return FileKind::kNone;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FileKind::kNone;
    if (S_ISREG(st.st_mode)) return FileKind::kFile;
    if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
    return FileKind::kOther;
  }

  const DriveMap& Drives() const override { return drives_; }

 private:
  static constexpr const char* kReadOnlyCause = "the file is read-only (no owner-write permission)";
  static constexpr const char* kShortReadCause = "the file ends inside a record";
  static constexpr const char* kShortWriteCause = "nothing more could be written";
  static constexpr const char* kStandardOutput = "standard output";

  DosError ResolveQuietly(std::string_view name, std::string* path) {
    if (name.empty()) return kFileNotFound;
    std::string host;
    if (DosError code = TranslatePath(drives_, name, &host)) return code;
    return names_.Match(host, path);
  }

  DosError Resolve(const char* operation, std::string_view name, std::string* path) {
    DosError code = ResolveQuietly(name, path);
    if (code == kOk) return kOk;
    std::string cause = name.empty() ? "the name is empty" : "the name leads nowhere";
    if (code == kTooManyOpenFiles) {
      cause = std::strerror(EMFILE);
    } else if (code == kPathNotFound && name.size() >= 2 && name[1] == ':') {
      char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      cause =
          std::string("drive ") + drive + ": is not mapped (QAV_DRIVE_" + drive + " is not set)";
    }
    // A name that never became a host path is told as the sysop gave it.
    NoteFailure({operation, std::string(name), cause, code});
    return code;
  }

  // The path as the sysop would type it to look: absolute, from the run's current directory.
  std::string Absolute(const std::string& path) const {
    if (path.empty() || path[0] == '/' || path == kStandardOutput) return path;
    const std::string& here = drives_.current_directory;
    return (here == "/" ? "" : here) + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
  }

  std::string PathOf(int handle) const {
    auto found = paths_.find(handle);
    return found == paths_.end() ? "a file" : found->second;
  }

  DosError Refused(const char* operation, const std::string& path, std::string cause,
                   DosError code) const {
    NoteFailure({operation, Absolute(path), std::move(cause), code});
    return code;
  }

  // `error` is the errno of the failed call, taken before anything else can change it.
  DosError Failed(const char* operation, const std::string& path, int error) const {
    DosError code = error == ENOENT ? MissingCode(path) : DosErrorFromErrno(error);
    return Failed(operation, path, error, code);
  }
  DosError Failed(const char* operation, const std::string& path, int error, DosError code) const {
    return Refused(operation, path, std::strerror(error), code);
  }

  // A file that is not regular could block the reader (a FIFO) or never end (a device): it is
  // looked at through a handle that cannot block before anything is read from it.
  DosError OpenRegular(const std::string& path, int* handle) {
    int fd = -1;
    if (DosError code = OpenPath("open", path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, &fd)) return code;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      paths_.erase(fd);
      close(fd);
      return Refused("open", path, "it is not a regular file", kAccessDenied);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *handle = fd;
    return kOk;
  }

  // Owner, mode and content on the disk, the handle closed, then the one rename; on any
  // failure the new file goes and the old one stands.
  DosError PutNewFileInPlace(const NewFile& file) {
    DosError code = kOk;
    if (int error = ReadyToReplace(file))
      code = Failed("write", file.target, error, WriteErrorCode(error));
    if (close(file.fd) != 0 && errno != EINTR && code == kOk)
      code = Failed("write", file.target, errno, WriteErrorCode(errno));
    if (code == kOk) {
      if (int error = PutInPlace(file)) code = Failed("replace", file.target, error);
    }
    names_.Removed(file.path);
    if (code != kOk) {
      unlink(file.path.c_str());
    } else {
      names_.Added(file.target);
    }
    return code;
  }

  DosError OpenPath(const char* operation, const std::string& path, int flags, int* handle) {
    int fd;
    do {
      fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(operation, path, errno);
    paths_[fd] = Absolute(path);
    *handle = fd;
    return kOk;
  }

  DriveMap drives_;
  CaseBlindNames names_;
  std::set<int> streams_;
  std::map<int, NewFile> replacements_;
  // The path of each open handle, for the sysop's line when an operation on it fails.
  std::map<int, std::string> paths_;
};

}  // namespace

FileSystem& HostFiles() {
  static HostFileSystem files(DriveMap::FromEnvironment());
  return files;
}

std::unique_ptr<FileSystem> HostFilesUnder(DriveMap drives) {
  return std::make_unique<HostFileSystem>(std::move(drives));
}

}  // namespace qav
