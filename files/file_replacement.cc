#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/user_name.h"

namespace qav {

namespace fs = std::filesystem;

std::string DirectoryOf(const std::string& path) {
  fs::path directory = fs::path(path).parent_path();
  return directory.empty() ? "." : directory.string();
}

std::string WholePath(const std::string& path, const std::string& directory) {
  std::error_code error;
  fs::path whole = directory.empty() ? fs::absolute(path, error) : fs::path(directory) / path;
  if (error) return path;
  whole = whole.lexically_normal();
  // The lexical form is the system's own unless a ".." came after a link: ask the system then.
  if (path.find("..") != std::string::npos && whole.has_parent_path()) {
    fs::path parent = fs::weakly_canonical(
        fs::path(directory.empty() ? "." : directory) / fs::path(path).parent_path(), error);
    if (!error) whole = parent / fs::path(path).filename();
  }
  return whole.string();
}

namespace {

// Links followed on the way to a target before the chain counts as a loop, as the kernel's.
constexpr int kMostLinks = 40;

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool IsTrustedLink(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// Follows the links at the end of `path` as far as they lead, refusing a link of another user.
// `target` gets the last name reached (the place a file is made when the links lead nowhere)
// and what stands there, each name looked up once; `*hops` counts the links followed.
int FollowTrustedLinks(const std::string& path, WriteTarget* target, int* hops,
                       std::string* reason) {
  std::string at = path;
  for (int& hop = *hops = 0;; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      target->exists = true;
      target->old = st;
      break;
    }
    if (hop == kMostLinks) return ELOOP;
    if (!IsTrustedLink(st)) {
      *reason = WholePath(at) + " is a link that belongs to " + UserName(st.st_uid) +
                ", neither this run's user nor root; it is not followed";
      return EACCES;
    }
    char next[PATH_MAX];
    ssize_t size = readlink(at.c_str(), next, sizeof next - 1);
    if (size < 0) return errno;
    next[size] = '\0';
    at = (fs::path(at).parent_path() / next).string();  // an absolute link starts afresh
  }
  target->path = at;
  return 0;
}

// Creates `path` only when no entry of that name is there, never through a link (EEXIST for
// any entry, a dangling link too), readable and writable by its owner alone.
int CreateExclusive(const std::string& path, int* fd) {
  int opened;
  do {
    opened = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

// A new file under a hidden name of its own beside `target`, so the BBS lists no half-written
// file: mkostemp picks the six letters and makes the file with O_EXCL, which never follows a
// link, readable and writable by its owner alone.
int CreateBeside(const std::string& target, std::string* path, int* fd) {
  // Cut so the name stays within the limit; built a piece at a time: GCC 12's -Wrestrict
  // misreads the one-expression form at -O3.
  std::string hidden = ".";
  hidden += fs::path(target).filename().string().substr(0, 200);
  hidden += ".XXXXXX";
  std::string name = (fs::path(target).parent_path() / hidden).string();
  int opened;
  do {
    opened = mkostemp(name.data(), O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  *path = name;
  *fd = opened;
  return 0;
}

}  // namespace

StepError MakeNewFile(const std::string& target, const std::string& work_path,
                      const struct stat* old, NewFile* file) {
  NewFile made{-1, work_path, target};
  if (!work_path.empty()) {
    // Whatever stands under the work file's name (a part of an interrupted run, a link planted
    // there) goes, and the new file is made where nothing is.
    if (unlink(work_path.c_str()) != 0 && errno != ENOENT) return {errno, "remove"};
    if (int error = CreateExclusive(work_path, &made.fd)) return {error, "create"};
  } else if (int error = CreateBeside(target, &made.path, &made.fd)) {
    return {error, "create"};
  }
  if (int error = TakeOwnerAndMode(made.fd, old)) {
    close(made.fd);
    unlink(made.path.c_str());
    return {error, "give owner and mode to"};
  }
  *file = made;
  return {};
}

int TakeOwnerAndMode(int fd, const struct stat* old) {
  mode_t mode = 0666 & ~CurrentUmask();
  if (old != nullptr) {
    // The door and the BBS run as their own user: root's run hands the file back to that owner.
    // An ordinary user cannot give a file away; then the permission bits alone carry over, and
    // never the set-id ones.
    const bool owned = fchown(fd, old->st_uid, old->st_gid) == 0;
    mode = old->st_mode & (owned ? 07777 : 0777);
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

int PutInPlace(const NewFile& file) {
  if (rename(file.path.c_str(), file.target.c_str()) != 0) {
    int error = errno;
    unlink(file.path.c_str());
    return error;
  }
  SyncDirectoryOf(file.target);
  return 0;
}

void SyncDirectoryOf(const std::string& path) {
  // A rename is only safe from a power loss once the directory itself is on the disk.
  int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}

// Links whose text names no file but which the kernel follows all the same, as /dev/stdout to a
// pipe through /proc: what stands at their end, looked up through `path` itself.
int ThroughKernelLink(const std::string& path, WriteTarget* target) {
  if (stat(path.c_str(), &target->old) != 0) return errno == ENOENT ? 0 : errno;
  target->exists = true;
  if (!S_ISREG(target->old.st_mode)) return 0;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return errno;
  target->path = real;
  std::free(real);
  return 0;
}

int ChooseWriteWay(const std::string& path, WriteTarget* target, std::string* reason) {
  *target = WriteTarget{};
  int hops = 0;
  if (int error = FollowTrustedLinks(path, target, &hops, reason)) return error;
  if (!target->exists && hops > 0) {
    if (int error = ThroughKernelLink(path, target)) return error;
  }
  if (!target->exists) return 0;
  const mode_t mode = target->old.st_mode;
  if (S_ISDIR(mode)) return EISDIR;
  if (!S_ISREG(mode)) {
    target->way = WriteWay::kStraight;
    target->path = path;
    return 0;
  }
  // The DOS read-only attribute (no owner-write bit) holds even for root; a file this run's
  // user could not write it may not replace either.
  if ((mode & S_IWUSR) == 0) return EACCES;
  if (faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace qav
