#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace qav {

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// Links followed on the way to a target before the chain counts as a loop, as the kernel's.
constexpr int kMostLinks = 40;

std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Six letters or digits that no other run is likely to pick at the same moment.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 3);
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
  return suffix;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool IsTrustedLink(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// Follows the links at the end of `path` as far as they lead, refusing a link of another user.
// `*end` is the last name reached (the place a file is made when the links lead nowhere).
int FollowTrustedLinks(const std::string& path, std::string* end, std::string* reason) {
  std::string at = path;
  for (int hop = 0;; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hop == kMostLinks) return ELOOP;
    if (!IsTrustedLink(st)) {
      *reason = at + " is a link that belongs to uid " + std::to_string(st.st_uid) +
                ", neither this run's user nor root; it is not followed";
      return EACCES;
    }
    char next[PATH_MAX];
    ssize_t size = readlink(at.c_str(), next, sizeof next - 1);
    if (size < 0) return errno;
    next[size] = '\0';
    at = next[0] == '/' ? std::string(next) : Joined(DirectoryOf(at), next);
  }
  *end = at;
  return 0;
}

}  // namespace

int CreateExclusive(const std::string& path, int* fd) {
  int opened;
  do {
    opened = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int CreateBeside(const std::string& target, NewFile* file) {
  // Hidden, so the BBS lists no half-written file; cut so the name stays within the limit.
  // Built a piece at a time: GCC 12's -Wrestrict misreads the one-expression form at -O3.
  std::string hidden = ".";
  hidden += NameOf(target).substr(0, 200);
  hidden += '.';
  const std::string stem = Joined(DirectoryOf(target), hidden);
  for (int tries = 0; tries < 100; ++tries) {
    std::string path = stem + RandomSuffix();
    int fd = -1;
    int error = CreateExclusive(path, &fd);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    *file = NewFile{fd, path, target};
    return 0;
  }
  return EEXIST;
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

int ReadyToReplace(const NewFile& file) {
  struct stat old;
  const bool regular = lstat(file.target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (int error = TakeOwnerAndMode(file.fd, regular ? &old : nullptr)) return error;
  // The content must be on the disk before the name points at it, or a power loss after the
  // rename could leave the file empty.
  if (fsync(file.fd) != 0 && errno != EINVAL) return errno;
  return 0;
}

int PutInPlace(const NewFile& file) {
  if (rename(file.path.c_str(), file.target.c_str()) != 0) return errno;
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

int ChooseWriteWay(const std::string& path, WriteWay* way, std::string* target,
                   std::string* reason) {
  std::string end;
  if (int error = FollowTrustedLinks(path, &end, reason)) return error;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    *way = WriteWay::kReplace;
    *target = end;
    return 0;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) {
    *way = WriteWay::kStraight;
    *target = path;
    return 0;
  }
  // The DOS read-only attribute (no owner-write bit) holds even for root; a file this run's
  // user could not write it may not replace either.
  if ((st.st_mode & S_IWUSR) == 0) return EACCES;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return errno;
  *target = real;
  std::free(real);
  *way = WriteWay::kReplace;
  return 0;
}

}  // namespace qav
