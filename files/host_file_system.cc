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

#include "files/case_blind_names.h"
#include "files/dos_path.h"
#include "files/file_replacement.h"
#include "files/file_system.h"
#include "files/run_time_error.h"
#include "files/user_name.h"

namespace qav {

namespace {

namespace fs = std::filesystem;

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

// Everything the host keeps of one open file, under its descriptor; gone with the handle.
struct OpenFile {
  // The host path it was opened under, as the sysop is told of it.
  std::string path;
  // A device, a FIFO or standard output: plain writes in order, nothing to sync or lease.
  bool straight = false;
  // A new file still to take the name of the file it replaces.
  std::optional<NewFile> replacement;
};

class HostFileSystem final : public FileSystem {
 public:
  explicit HostFileSystem(DriveMap drives) : drives_(std::move(drives)) {}

  FileStatus Open(std::string_view name, Access access, int* handle) override {
    std::string path;
    if (FileStatus status = Resolve("open", name, &path); !status.ok()) return status;
    if (access == Access::kReadOnly) return OpenRegular(path, handle);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Failed("open", path, errno);
    if (S_ISDIR(st.st_mode)) return Failed("open", path, EISDIR);
    // The DOS read-only attribute: no owner-write bit refuses writing even to root.
    if ((st.st_mode & S_IWUSR) == 0) return Refused("open", path, kReadOnlyCause, kAccessDenied);
    return OpenPath("open", path, O_RDWR | O_CLOEXEC, handle);
  }

  FileStatus CreateNew(std::string_view name, int* handle) override {
    std::string path;
    if (FileStatus status = Resolve("create", name, &path); !status.ok()) return status;
    FileStatus status = OpenPath("create", path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, handle);
    if (status.ok()) names_.Added(path);
    return status;
  }

  FileStatus CreateReplacing(std::string_view name, int* handle) override {
    std::string path;
    if (FileStatus status = Resolve("create", name, &path); !status.ok()) return status;
    WriteTarget target;
    std::string reason;
    if (int error = ChooseWriteWay(path, &target, &reason)) {
      if (!reason.empty()) return Refused("create", path, reason, DosErrorFromErrno(error));
      return Failed("create", path, error);
    }
    if (target.way == WriteWay::kStraight) {
      FileStatus status = OpenPath("create", path, O_WRONLY | O_NOCTTY | O_CLOEXEC, handle);
      if (status.ok()) open_[*handle].straight = true;
      return status;
    }
    return StartReplacement(target.path, "", target.exists ? &target.old : nullptr, handle);
  }

  FileStatus CreateReplacement(int old, std::string_view work_name, int* handle) override {
    const std::string target = PathOf(old);
    struct stat old_file;
    if (fstat(old, &old_file) != 0) return Failed("read the owner of", target, errno);
    std::string work_path;
    const std::string beside = (fs::path(target).parent_path() / work_name).string();
    if (DosError code = names_.Match(beside, &work_path))
      return Refused("create", beside, std::strerror(EMFILE), code);
    return StartReplacement(target, work_path, &old_file, handle);
  }

  FileStatus OpenStandardOutput(int* handle) override {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Failed("open", kStandardOutput, errno);
    open_[fd] = OpenFile{kStandardOutput, true, std::nullopt};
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
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = straight
                      ? write(handle, in + done, size - done)
                      : pwrite(handle, in + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed("write", PathOf(handle), errno, WriteErrorCode(errno));
      if (n == 0) return Refused("write", PathOf(handle), kShortWriteCause, kDiskWriteError);
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  FileStatus Sync(int handle) override {
    if (IsStraight(handle)) return {};
    if (fsync(handle) != 0 && errno != EINVAL) return Failed("sync", PathOf(handle), errno);
    return {};
  }

  FileStatus PutInPlace(int handle) override {
    auto found = open_.find(handle);
    if (found == open_.end() || !found->second.replacement) return {};
    NewFile file = *std::exchange(found->second.replacement, std::nullopt);
    if (FileStatus status = Rename(file); !status.ok()) return status;
    // From here on the handle is the file under the old name.
    found->second.path = file.target;
    return {};
  }

  FileStatus Close(int handle) override {
    auto found = open_.find(handle);
    OpenFile file = found != open_.end() ? std::move(found->second)
                                         : OpenFile{kUnknownFile, false, std::nullopt};
    if (found != open_.end()) open_.erase(found);
    if (close(handle) != 0 && errno != EINTR) {
      const int error = errno;
      if (!file.replacement) return Failed("close", file.path, error);
      // The last of a new file's content refused: it never takes the old file's name.
      Forget(*file.replacement);
      return Failed("write", file.path, error, WriteErrorCode(error));
    }
    if (file.replacement) return Rename(*file.replacement);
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
  static constexpr const char* kShortWriteCause = "nothing more could be written";
  static constexpr const char* kStandardOutput = "standard output";
  static constexpr const char* kUnknownFile = "a file";

  // `host` gets the name translated under the drives, even when it is not found after that.
  DosError ResolveQuietly(std::string_view name, std::string* path, std::string* host) {
    if (name.empty()) return kFileNotFound;
    if (DosError code = TranslatePath(drives_, name, host)) return code;
    return names_.Match(*host, path);
  }
  DosError ResolveQuietly(std::string_view name, std::string* path) {
    std::string host;
    return ResolveQuietly(name, path, &host);
  }

  // The one way a name becomes a host path: translated under the drives, then found ignoring
  // case where it is absent as written.
  FileStatus Resolve(const char* operation, std::string_view name, std::string* path) {
    std::string host;
    DosError code = ResolveQuietly(name, path, &host);
    if (code == kOk) return {};
    std::string cause = name.empty() ? "the name is empty" : "the name leads nowhere";
    if (code == kTooManyOpenFiles) {
      cause = std::strerror(EMFILE);
    } else if (code == kPathNotFound && name.size() >= 2 && name[1] == ':') {
      char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      cause =
          std::string("drive ") + drive + ": is not mapped (QAV_DRIVE_" + drive + " is not set)";
    }
    // A name that never became a host path is told as the sysop gave it; one that did, whole,
    // even where it could not be looked for (no handle left to read its directory).
    return {code, operation, host.empty() ? std::string(name) : Absolute(host), cause};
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
    DosError code = error == ENOENT ? MissingCode(path) : DosErrorFromErrno(error);
    return Failed(operation, path, error, code);
  }
  FileStatus Failed(const char* operation, const std::string& path, int error,
                    DosError code) const {
    return Refused(operation, path, std::strerror(error), code);
  }

  // The new file of a replacement of `target` (named `work_path`, or hidden when that is
  // empty), recorded under its handle until it takes the target's name.
  FileStatus StartReplacement(const std::string& target, const std::string& work_path,
                              const struct stat* old, int* handle) {
    NewFile file;
    // A hidden name means nothing to the sysop: the file it replaces is named instead.
    const std::string& shown = work_path.empty() ? target : work_path;
    if (StepError failed = MakeNewFile(target, work_path, old, &file)) {
      if (!work_path.empty() && std::strcmp(failed.step, "remove") != 0) names_.Removed(work_path);
      return CreationRefused(failed, shown, work_path.empty());
    }
    names_.Added(file.path);
    open_[file.fd] = OpenFile{shown, false, file};
    *handle = file.fd;
    return {kOk, "", Absolute(shown), ""};
  }

  FileStatus CreationRefused(const StepError& failed, const std::string& shown, bool beside) {
    // The usual cause under root's cron job: a directory only root may write, while the run
    // has taken on the BBS's user.
    if (beside && (failed.error == EACCES || failed.error == EPERM)) {
      return Refused(failed.step, shown,
                     "its directory takes no new file from " + UserName(geteuid()) +
                         "; make it writable by that user",
                     DosErrorFromErrno(failed.error));
    }
    return Failed(failed.step, shown, failed.error);
  }

  // The new file takes its target's name, or goes when it cannot.
  FileStatus Rename(const NewFile& file) {
    int error = qav::PutInPlace(file);
    names_.Removed(file.path);
    if (error != 0) return Failed("replace", file.target, error);
    names_.Added(file.target);
    return {};
  }

  // A new file that will never take its target's name is removed.
  void Forget(const NewFile& file) {
    unlink(file.path.c_str());
    names_.Removed(file.path);
  }

  // A file that is not regular could block the reader (a FIFO) or never end (a device): it is
  // looked at through a handle that cannot block before anything is read from it.
  FileStatus OpenRegular(const std::string& path, int* handle) {
    int fd = -1;
    FileStatus status = OpenPath("open", path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, &fd);
    if (!status.ok()) return status;
    struct stat st;
    const bool looked = fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
      const int error = looked ? EISDIR : errno;
      open_.erase(fd);
      close(fd);
      if (looked && !S_ISDIR(st.st_mode))
        return Refused("open", path, "it is not a regular file", kAccessDenied);
      return Failed("open", path, error);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *handle = fd;
    return status;
  }

  FileStatus OpenPath(const char* operation, const std::string& path, int flags, int* handle) {
    int fd;
    do {
      fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(operation, path, errno);
    open_[fd] = OpenFile{path, false, std::nullopt};
    *handle = fd;
    return {kOk, "", Absolute(path), ""};
  }

  DriveMap drives_;
  CaseBlindNames names_;
  std::map<int, OpenFile> open_;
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
