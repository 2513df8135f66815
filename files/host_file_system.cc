// The real files: the one place that turns system calls and errno into DOS error codes.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "files/dos_path.h"
#include "files/failure_reason.h"
#include "files/file_replacement.h"
#include "files/file_system.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing name is a missing path when the directory that should hold it is missing too.
DosError MissingCode(const std::string& path) {
  return IsDirectory(ParentOf(path)) ? kFileNotFound : kPathNotFound;
}

DosError ErrnoCode(const std::string& path) {
  int error = errno;
  if (error == ENOENT) return MissingCode(path);
  return DosErrorFromErrno(error);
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

// DOS emulators often keep lower-case names on the Linux side: when the exact name is absent,
// an entry of the same directory whose name matches ignoring case stands in for it. Returns kOk,
// or kTooManyOpenFiles when the directory cannot be scanned for want of a file handle (a missing
// file it is not).
// The entry of `directory` whose name matches `name` ignoring case, or empty when none does.
DosError FindIgnoringCase(const std::string& directory, const std::string& name,
                          std::string* match) {
  match->clear();
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return errno == EMFILE || errno == ENFILE ? kTooManyOpenFiles : kOk;
  while (dirent* entry = readdir(listing)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      *match = entry->d_name;
      break;
    }
  }
  closedir(listing);
  return kOk;
}

std::string Joined(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// DOS emulators often keep lower-case names on the Linux side, for directories as well as
// files: each step of the path that is absent under its exact name is taken from an entry that
// matches it ignoring case. Steps past the first one missing stay as written.
DosError MatchIgnoringCase(const std::string& path, std::string* found) {
  *found = path;
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return kOk;
  std::string resolved = path[0] == '/' ? "/" : "";
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(start, end - start);
    start = end + 1;
    if (step.empty()) continue;
    std::string candidate = Joined(resolved, step);
    if (step != "." && step != ".." && lstat(candidate.c_str(), &st) != 0) {
      std::string match;
      if (DosError code = FindIgnoringCase(resolved, step, &match)) return code;
      if (match.empty()) {
        *found = end >= path.size() ? candidate : Joined(candidate, path.substr(end + 1));
        return kOk;
      }
      candidate = Joined(resolved, match);
    }
    resolved = candidate;
  }
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  *found = resolved;
  return kOk;
}

class HostFileSystem final : public FileSystem {
 public:
  explicit HostFileSystem(DriveMap drives) : drives_(std::move(drives)) {}

  DosError Open(std::string_view name, Access access, int* handle) override {
    std::string path;
    if (DosError code = Resolve(name, &path)) return code;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return ErrnoCode(path);
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    // The DOS read-only attribute: no owner-write bit refuses writing even to root.
    if (access == Access::kReadWrite && (st.st_mode & S_IWUSR) == 0) return kAccessDenied;
    if (access == Access::kReadWrite) return OpenPath(path, O_RDWR | O_CLOEXEC, handle);
    return OpenRegular(path, handle);
  }

  DosError Create(std::string_view name, int* handle) override {
    std::string path;
    if (DosError code = Resolve(name, &path)) return code;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return kAccessDenied;
    }
    return OpenPath(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, handle);
  }

  DosError CreateNew(std::string_view name, int* handle) override {
    std::string path;
    if (DosError code = Resolve(name, &path)) return code;
    return OpenPath(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, handle);
  }

  DosError CreateReplacing(std::string_view name, int* handle) override {
    std::string path;
    if (DosError code = Resolve(name, &path)) return code;
    WriteWay way;
    std::string target, reason;
    if (int error = ChooseWriteWay(path, &way, &target, &reason)) {
      if (!reason.empty()) NoteFailureReason(reason);
      errno = error;
      return ErrnoCode(path);
    }
    if (way == WriteWay::kStraight) {
      DosError code = OpenPath(path, O_WRONLY | O_NOCTTY | O_CLOEXEC, handle);
      if (code == kOk) streams_.insert(*handle);
      return code;
    }
    NewFile file;
    if (int error = CreateBeside(target, &file)) {
      // The usual cause under root's cron job: a directory only root may write, while the run
      // has taken on the BBS's user.
      if (error == EACCES || error == EPERM) {
        NoteFailureReason(target +
                          " cannot be replaced: its directory takes no new file from uid " +
                          std::to_string(geteuid()) + "; make it writable by that user");
      }
      errno = error;
      return ErrnoCode(target);
    }
    replacements_[file.fd] = file;
    *handle = file.fd;
    return kOk;
  }

  DosError OpenStandardOutput(int* handle) override {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return DosErrorFromErrno(errno);
    streams_.insert(fd);
    *handle = fd;
    return kOk;
  }

  DosError Size(int handle, std::uint64_t* size) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
    *size = static_cast<std::uint64_t>(st.st_size);
    return kOk;
  }

  DosError Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t* got) override {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = pread(handle, out + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ReadErrorCode(errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    *got = done;
    return kOk;
  }

  DosError Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    const auto* in = static_cast<const char*>(data);
    bool stream = streams_.count(handle) != 0;
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = stream
                      ? write(handle, in + done, size - done)
                      : pwrite(handle, in + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return WriteErrorCode(errno);
      if (n == 0) return kDiskWriteError;
      done += static_cast<std::size_t>(n);
    }
    return kOk;
  }

  DosError Sync(int handle) override {
    if (streams_.count(handle) != 0) return kOk;
    if (fsync(handle) != 0 && errno != EINVAL) return DosErrorFromErrno(errno);
    return kOk;
  }

  DosError Close(int handle) override {
    streams_.erase(handle);
    if (auto replacement = replacements_.find(handle); replacement != replacements_.end()) {
      NewFile file = replacement->second;
      replacements_.erase(replacement);
      return PutNewFileInPlace(file);
    }
    if (close(handle) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return kOk;
  }

  void Discard(int handle) override {
    streams_.erase(handle);
    close(handle);
    if (auto replacement = replacements_.find(handle); replacement != replacements_.end()) {
      unlink(replacement->second.path.c_str());
      replacements_.erase(replacement);
    }
  }

  DosError CreateAfresh(std::string_view name, int like, int* handle) override {
    std::string path;
    if (DosError code = Resolve(name, &path)) return code;
    struct stat old_file;
    if (fstat(like, &old_file) != 0) return DosErrorFromErrno(errno);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoCode(path);
    int fd = -1;
    if (int error = CreateExclusive(path, &fd)) {
      errno = error;
      return ErrnoCode(path);
    }
    if (int error = TakeOwnerAndMode(fd, &old_file)) {
      close(fd);
      return DosErrorFromErrno(error);
    }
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
    std::string from_path, to_path;
    if (DosError code = Resolve(from, &from_path)) return code;
    if (DosError code = Resolve(to, &to_path)) return code;
    struct stat st;
    if (lstat(from_path.c_str(), &st) != 0) return ErrnoCode(from_path);
    if (stat(to_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
    if (rename(from_path.c_str(), to_path.c_str()) != 0) return ErrnoCode(to_path);
    return kOk;
  }

  DosError SyncDirectory(std::string_view name) override {
    std::string path;
    if (DosError code = Resolve(name, &path)) return code;
    SyncDirectoryOf(path);
    return kOk;
  }

  FileKind Probe(std::string_view name) override {
    std::string path;
    if (Resolve(name, &path) != 0) return FileKind::kNone;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FileKind::kNone;
    if (S_ISREG(st.st_mode)) return FileKind::kFile;
    if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
    return FileKind::kOther;
  }

  const DriveMap& Drives() const override { return drives_; }

 private:
  DosError Resolve(std::string_view name, std::string* path) const {
    if (name.empty()) return kFileNotFound;
    std::string host;
    if (DosError code = TranslatePath(drives_, name, &host)) return code;
    return MatchIgnoringCase(host, path);
  }

  // A file that is not regular could block the reader (a FIFO) or never end (a device): it is
  // looked at through a handle that cannot block before anything is read from it.
  static DosError OpenRegular(const std::string& path, int* handle) {
    int fd = -1;
    if (DosError code = OpenPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, &fd)) return code;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      NoteFailureReason(path + " is not a regular file");
      return kAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *handle = fd;
    return kOk;
  }

  // Owner, mode and content on the disk, the handle closed, then the one rename; on any
  // failure the new file goes and the old one stands.
  static DosError PutNewFileInPlace(const NewFile& file) {
    DosError code = kOk;
    if (int error = ReadyToReplace(file)) code = WriteErrorCode(error);
    if (close(file.fd) != 0 && errno != EINTR && code == kOk) code = WriteErrorCode(errno);
    if (code == kOk) {
      if (int error = PutInPlace(file)) {
        errno = error;
        code = ErrnoCode(file.target);
      }
    }
    if (code != kOk) unlink(file.path.c_str());
    return code;
  }

  static DosError OpenPath(const std::string& path, int flags, int* handle) {
    int fd;
    do {
      fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrnoCode(path);
    *handle = fd;
    return kOk;
  }

  DriveMap drives_;
  std::set<int> streams_;
  std::map<int, NewFile> replacements_;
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
