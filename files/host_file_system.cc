// The real files by their names: the walk of a path, the opens and creations, the looks. What
// is done with a file once open is its handle's (host_file_handle.cc).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "files/case_blind_names.h"
#include "files/dos_path.h"
#include "files/file_replacement.h"
#include "files/file_system.h"
#include "files/host_file_handle.h"
#include "files/leftovers.h"
#include "files/path_walk.h"
#include "files/run_time_error.h"
#include "files/unique_fd.h"
#include "files/user_name.h"

namespace qav {

namespace {

namespace fs = std::filesystem;

// `*st` is what the handle `fd` opens; returns 0, or the errno of a look at it that failed.
int LookAtOpened(int fd, struct stat* st) { return fstat(fd, st) != 0 ? errno : 0; }

class HostFileSystem final : public FileSystem {
 public:
  // `names` is the listing the files find names in ignoring case; its own when none is given.
  explicit HostFileSystem(DriveMap drives, CaseBlindNames* names = nullptr)
      : drives_(std::move(drives)), names_(names != nullptr ? names : &own_names_) {}

  uid_t RunUser() const override { return user_; }
  void ActAs(uid_t user) { user_ = user; }

  FileStatus Open(std::string_view name, Access access,
                  std::unique_ptr<FileHandle>* file) override {
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string shown;
    if (FileStatus status = ResolveToLast("open", name, walk, &place, &shown); !status.ok())
      return status;
    return OpenFound(walk, &place, shown, access, file);
  }

  FileStatus CreateNew(std::string_view name, std::unique_ptr<FileHandle>* file) override {
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string path;
    if (FileStatus status = ResolveToLast("create", name, walk, &place, &path); !status.ok())
      return status;
    return CreateAt(walk, &place, file);
  }

  FileStatus OpenOrCreateNew(std::string_view name, Access access,
                             std::unique_ptr<FileHandle>* file, bool* creating) override {
    *creating = false;
    PathWalk walk(RunUser(), names_, drives_.current_directory);
    Place place;
    std::string shown;
    FileStatus status = ResolveToLast("open", name, walk, &place, &shown);
    // Nothing under the name in any case: made where the walk ended, with no second walk.
    if (status.ok() && !place.exists) {
      *creating = true;
      return CreateAt(walk, &place, file);
    }
    if (status.ok()) status = OpenFound(walk, &place, shown, access, file);
    // A link at the end that leads nowhere: the creation sees the link, as on its own.
    if (status.code != kFileNotFound) return status;
    *creating = true;
    return CreateNew(name, file);
  }

 private:
  // Open's steps once the walk stands at the name's last step.
  FileStatus OpenFound(PathWalk& walk, Place* found, const std::string& shown, Access access,
                       std::unique_ptr<FileHandle>* file) {
    if (WalkFailure failed = walk.FollowLast(found)) return WalkRefused("open", shown, failed);
    Place& place = *found;
    if (!place.exists) return Failed("open", shown, ENOENT);
    if (access == Access::kReadOnly) return OpenRegular(walk, &place, shown, file);
    if (S_ISDIR(place.entry.st_mode)) return Failed("open", shown, EISDIR);
    // The DOS read-only attribute: no owner-write bit refuses writing even to root.
    if ((place.entry.st_mode & S_IWUSR) == 0)
      return Refused("open", shown, kReadOnlyCause, kAccessDenied);
    OpenedPlace opened;
    FileStatus status = OpenPlace(walk, &place, shown, O_RDWR, &opened);
    if (!status.ok()) return status;
    return Opened(std::move(opened.fd), place, shown, /*straight=*/false, file, opened.unblock);
  }

  // CreateNew's steps once the walk stands where the new name goes.
  FileStatus CreateAt(PathWalk& walk, Place* place, std::unique_ptr<FileHandle>* file) {
    int fd = -1;
    if (WalkFailure failed = walk.Open(place, O_RDWR | O_CREAT | O_EXCL, 0666, &fd))
      return WalkRefused("create", place->path, failed);
    names_->Added(place->fd(), place->name);
    return Opened(UniqueFd(fd), *place, place->path, /*straight=*/false, file);
  }

 public:
  FileStatus CreateReplacing(std::string_view name, SpecialFile special,
                             std::unique_ptr<FileHandle>* file) override {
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
      return OpenStraight(walk, &place, shown, file);
    }
    // A killed run's hidden files go before this one makes its own.
    RemoveLeftovers(*names_, place.directory, place.name, RunUser());
    return StartReplacement(place, "", place.exists ? &place.entry : nullptr, file);
  }

  FileStatus CreateReplacement(const FileHandle& old, std::string_view work_name,
                               std::unique_ptr<FileHandle>* file) override {
    const auto* replaced = dynamic_cast<const HostFileHandle*>(&old);
    if (replaced == nullptr || !replaced->opening().directory)
      return Refused("create", std::string(work_name), std::strerror(EBADF), kFileNotOpen);
    const HostOpening& opening = replaced->opening();
    struct stat old_file;
    if (fstat(replaced->fd(), &old_file) != 0)
      return Failed("read the owner of", opening.path, errno);
    // The work file is the suite's own: made and found by its name alone, so a night reads no
    // directory listing for it.
    const std::string work_path = (fs::path(opening.path).parent_path() / work_name).string();
    Place target{opening.directory, opening.name, opening.path, true, old_file, false};
    return StartReplacement(target, std::string(work_name), &old_file, file, work_path);
  }

  FileStatus CreateOwnFile(std::string_view name, std::string_view work_name,
                           std::unique_ptr<FileHandle>* file) override {
    PathWalk walk(RunUser(), nullptr, drives_.current_directory);
    Place place;
    std::string path;
    if (FileStatus status = ResolveToLast("create", name, walk, &place, &path); !status.ok())
      return status;
    const std::string work_path = (fs::path(place.path).parent_path() / work_name).string();
    FileStatus status = StartReplacement(place, std::string(work_name), nullptr, file, work_path);
    if (!status.ok()) return status;
    // The suite's own state: no other user reads it, so none can lock it from under a run.
    if (fchmod(static_cast<HostFileHandle&>(**file).fd(), 0600) != 0) {
      const int error = errno;
      file->reset();
      return Failed("create", work_path, error);
    }
    return status;
  }

  FileStatus Remove(std::string_view name) override {
    PathWalk walk(RunUser(), nullptr, drives_.current_directory);
    Place place;
    std::string path;
    if (FileStatus status = ResolveToLast("remove", name, walk, &place, &path); !status.ok())
      return status;
    if (!place.exists) return {};
    if (S_ISDIR(place.entry.st_mode)) return Failed("remove", path, EISDIR);
    if (unlinkat(place.fd(), place.name.c_str(), 0) != 0 && errno != ENOENT)
      return Failed("remove", path, errno);
    names_->Removed(place.fd(), place.name);
    return {};
  }

  FileStatus OpenStandardOutput(std::unique_ptr<FileHandle>* file) override {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Failed("open", kStandardOutput, errno);
    return Opened(UniqueFd(fd), Place{}, kStandardOutput, /*straight=*/true, file);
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
  static constexpr const char* kStandardOutput = "standard output";
  // The host's files outlive a root run's change of user: told whom the run acts as then.
  uid_t user_ = geteuid();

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
    if (path.empty() || path == kStandardOutput) return path;
    return WholePath(path, drives_.current_directory);
  }

  FileStatus Refused(const char* operation, const std::string& path, std::string cause,
                     DosError code) const {
    return {code, operation, Absolute(path), std::move(cause)};
  }

  // `error` is the errno of the failed call, taken before anything else can change it.
  FileStatus Failed(const char* operation, const std::string& path, int error) const {
    return HostFailure(operation, Absolute(path), error);
  }
  FileStatus Failed(const char* operation, const std::string& path, int error,
                    DosError code) const {
    return HostFailure(operation, Absolute(path), error, code);
  }

  // The handle of the open file `fd` at `place`, shown as `path`; a file written straight
  // keeps no directory, as nothing can come to replace it. `unblock`: see OpenedPlace.
  FileStatus Opened(UniqueFd fd, const Place& place, const std::string& path, bool straight,
                    std::unique_ptr<FileHandle>* file, bool unblock = false) {
    HostOpening opening;
    opening.path = Absolute(path);
    opening.straight = straight;
    opening.unblock_before_transfer = unblock;
    if (!straight) opening.directory = place.directory;
    opening.name = place.name;
    FileStatus status{kOk, "", opening.path, ""};
    *file = std::make_unique<HostFileHandle>(std::move(fd), std::move(opening), *names_);
    return status;
  }

  // The new file of a replacement of the file at `target` (named `work_name`, or hidden when
  // that is empty, shown as `work_path`), kept by its handle until it takes the target's name.
  FileStatus StartReplacement(const Place& target, const std::string& work_name,
                              const struct stat* old, std::unique_ptr<FileHandle>* handle,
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
    HostOpening opening{.path = Absolute(shown),
                        .directory = target.directory,
                        .name = file.name,
                        .replacement = file,
                        .replaced_path = Absolute(target.path)};
    FileStatus status{kOk, "", opening.path, ""};
    *handle = std::make_unique<HostFileHandle>(UniqueFd(file.fd), std::move(opening), *names_);
    return status;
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

  // A handle opened without blocking (a FIFO, a device, a file that someone holds a lease on),
  // what it opens (`st`) or why that could not be seen, and whether it is a regular file that
  // reads and writes as usual: made blocking before its first, a FIFO or a device keeps it.
  struct OpenedPlace {
    UniqueFd fd;
    struct stat st {};
    int look_error = 0;
    bool unblock = false;
  };

  // Opens the file at `place` with `flags`, never blocking on a FIFO or a device.
  FileStatus OpenPlace(PathWalk& walk, Place* place, const std::string& shown, int flags,
                       OpenedPlace* opened) {
    int fd = -1;
    WalkFailure failed = walk.Open(place, flags | O_NONBLOCK, 0, &fd);
    // A lease another program holds refuses an open that may not wait; a regular file is
    // worth the wait, as before the suite opened anything without blocking.
    bool waited = false;
    if (failed.error == EWOULDBLOCK && S_ISREG(place->entry.st_mode)) {
      failed = walk.Open(place, flags, 0, &fd);
      waited = true;
    }
    if (failed) return WalkRefused("open", shown, failed);
    opened->fd = UniqueFd(fd);
    opened->look_error = LookAtOpened(fd, &opened->st);
    opened->unblock = !waited && opened->look_error == 0 && S_ISREG(opened->st.st_mode);
    return {};
  }

  // A file that is not regular could block the reader (a FIFO) or never end (a device): it is
  // looked at through a handle that cannot block before anything is read from it.
  FileStatus OpenRegular(PathWalk& walk, Place* place, const std::string& shown,
                         std::unique_ptr<FileHandle>* file) {
    OpenedPlace opened;
    FileStatus status = OpenPlace(walk, place, shown, O_RDONLY, &opened);
    if (!status.ok()) return status;
    const bool looked = opened.look_error == 0;
    if (!looked || !S_ISREG(opened.st.st_mode)) {
      opened.fd = UniqueFd();
      if (looked && !S_ISDIR(opened.st.st_mode))
        return Refused("open", shown, kNotRegularCause, kAccessDenied);
      return Failed("open", shown, looked ? EISDIR : opened.look_error);
    }
    return Opened(std::move(opened.fd), *place, shown, /*straight=*/false, file, opened.unblock);
  }

  // A FIFO or a device written straight: opened without waiting for a reader, so a FIFO that
  // nothing reads is told at once; its writes may wait for a reader that is slow.
  FileStatus OpenStraight(PathWalk& walk, Place* place, const std::string& shown,
                          std::unique_ptr<FileHandle>* file) {
    int fd = -1;
    if (WalkFailure failed = walk.Open(place, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0, &fd)) {
      if (failed.error == ENXIO && S_ISFIFO(place->entry.st_mode))
        return Refused("create", shown, kNoReaderCause, kDriveNotReady);
      return WalkRefused("create", shown, failed);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Opened(UniqueFd(fd), *place, shown, /*straight=*/true, file);
  }

  DriveMap drives_;
  CaseBlindNames own_names_;
  CaseBlindNames* names_;
};

}  // namespace

CaseBlindNames& HostCaseBlindNames() {
  static CaseBlindNames names;
  return names;
}

void HostFilesActAs(uid_t user) { static_cast<HostFileSystem&>(HostFiles()).ActAs(user); }

FileSystem& HostFiles() {
  static HostFileSystem files(DriveMap::FromEnvironment(), &HostCaseBlindNames());
  return files;
}

std::unique_ptr<FileSystem> HostFilesUnder(DriveMap drives) {
  return std::make_unique<HostFileSystem>(std::move(drives));
}

}  // namespace qav
