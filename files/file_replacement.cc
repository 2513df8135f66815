#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

namespace qav {

namespace fs = std::filesystem;

namespace {

// Absolute, with no empty, "." or ".." step: as the lexical form would have it already.
bool AlreadyWhole(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (std::size_t start = 1; start < path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view step(path.data() + start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string WholePath(const std::string& path, const std::string& directory) {
  // The walks tell of whole paths already, a dozen and more a run.
  if (AlreadyWhole(path)) return path;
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

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Creates `name` in `directory` only when no entry of that name is there, never through a link
// (EEXIST for any entry, a dangling link too), readable and writable by its owner alone.
int CreateExclusive(int directory, const std::string& name, int* fd) {
  int opened;
  do {
    opened =
        openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

// Six letters and digits for a hidden name; mkostemp would pick them, but it takes a path, and
// the new file must be made in the very directory the walk checked.
std::string RandomLetters() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(getpid() + ++counter * 37);
  }
  std::string letters;
  for (unsigned char byte : bytes) letters += kLetters[byte % (sizeof kLetters - 1)];
  return letters;
}

// A new file under a hidden name of its own beside `target`, so the BBS lists no half-written
// file; made exclusively, so a name someone planted is passed over.
int CreateBeside(int directory, const std::string& target, std::string* name, int* fd) {
  const std::string prefix = HiddenPrefixOf(target);
  int error = EEXIST;
  for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
    std::string candidate = prefix + RandomLetters();
    error = CreateExclusive(directory, candidate, fd);
    if (error == 0) *name = candidate;
  }
  return error;
}

}  // namespace

std::string HiddenPrefixOf(const std::string& target) {
  // Cut so the name stays within the limit; built a piece at a time: GCC 12's -Wrestrict
  // misreads the one-expression form at -O3.
  std::string hidden = ".";
  hidden += target.substr(0, 200);
  hidden += ".";
  return hidden;
}

StepError MakeNewFile(const Directory& directory, const std::string& target,
                      const std::string& work_name, const struct stat* old, NewFile* file) {
  NewFile made{-1, directory, work_name, target};
  const int at = directory->get();
  if (!work_name.empty()) {
    // Whatever stands under the work file's name (a part of an interrupted run, a link planted
    // there) goes, and the new file is made where nothing is.
    int error = CreateExclusive(at, work_name, &made.fd);
    if (error == EEXIST) {
      if (unlinkat(at, work_name.c_str(), 0) != 0 && errno != ENOENT) return {errno, "remove"};
      error = CreateExclusive(at, work_name, &made.fd);
    }
    if (error != 0) return {error, "create"};
  } else if (int error = CreateBeside(at, target, &made.name, &made.fd)) {
    return {error, "create"};
  }
  if (int error = TakeOwnerAndMode(made.fd, old)) {
    close(made.fd);
    unlinkat(at, made.name.c_str(), 0);
    return {error, "give owner and mode to"};
  }
  *file = made;
  return {};
}

int TakeOwnerAndMode(int fd, const struct stat* old) {
  // What the new file was made with: an owner or a mode it has already is not given again.
  struct stat made;
  const bool looked = fstat(fd, &made) == 0;
  bool given = false;
  mode_t mode;
  if (old == nullptr) {
    mode = 0666 & ~CurrentUmask();
  } else {
    // The door and the BBS run as their own user: root's run hands the file back to that owner.
    // An ordinary user cannot give a file away; then the permission bits alone carry over, and
    // never the set-id ones.
    bool owned = looked && made.st_uid == old->st_uid && made.st_gid == old->st_gid;
    if (!owned) {
      given = true;
      owned = fchown(fd, old->st_uid, old->st_gid) == 0;
      // The group at least, where the run belongs to it: a door of another user in that group
      // may still write the file.
      if (!owned) fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
    mode = old->st_mode & (owned ? 07777 : 0777);
  }
  if (looked && !given && (made.st_mode & 07777) == mode) return 0;
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

int PutInPlace(const NewFile& file) {
  if (int error = RenameInPlace(file)) return error;
  SyncDirectory(file.directory->get());
  return 0;
}

int RenameInPlace(const NewFile& file) {
  const int at = file.directory->get();
  if (renameat(at, file.name.c_str(), at, file.target.c_str()) != 0) {
    int error = errno;
    unlinkat(at, file.name.c_str(), 0);
    return error;
  }
  return 0;
}

void SyncDirectory(int directory) {
  // A rename is only safe from a power loss once the directory itself is on the disk; the walk
  // holds it without reading it, and a handle that may be synced needs the right to read it.
  int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable >= 0) {
    fsync(readable);
    close(readable);
  }
}

int ChooseWriteWay(const Place& place, WriteWay* way) {
  *way = WriteWay::kReplace;
  if (!place.exists) return 0;
  const mode_t mode = place.entry.st_mode;
  if (S_ISDIR(mode)) return EISDIR;
  if (!S_ISREG(mode)) {
    *way = WriteWay::kStraight;
    return 0;
  }
  // The DOS read-only attribute (no owner-write bit) holds even for root; a file this run's
  // user could not write it may not replace either.
  if ((mode & S_IWUSR) == 0) return EACCES;
  const int follow = place.through_kernel ? 0 : AT_SYMLINK_NOFOLLOW;
  if (faccessat(place.fd(), place.name.c_str(), W_OK, AT_EACCESS | follow) != 0) return errno;
  return 0;
}

}  // namespace qav
