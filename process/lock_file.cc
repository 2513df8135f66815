#include "process/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "data/qav_directory.h"
#include "files/file_replacement.h"
#include "files/small_text.h"
#include "files/user_name.h"
#include "process/run_lock.h"

namespace qav {

namespace {

constexpr mode_t kLockMode = 0600;

LockFileOpened Refused(int code, std::string message) {
  LockFileOpened refused;
  refused.code = code;
  refused.message = std::move(message);
  return refused;
}

LockFileOpened WithOutcome(LockFileOpened::Outcome outcome) {
  LockFileOpened opened;
  opened.outcome = outcome;
  return opened;
}

LockFileOpened Opened(int fd, const Directory& directory) {
  LockFileOpened opened = WithOutcome(LockFileOpened::kOpened);
  opened.fd = UniqueFd(fd);
  opened.directory = directory;
  return opened;
}

std::string NotTheLockFile(const std::string& path, uid_t user) {
  return path + " is not the suite's lock file (a plain file of " + UserName(user) +
         "'s alone); remove it and the next run makes it anew";
}

std::string OfAnotherUser(const std::string& path, uid_t owner, uid_t user) {
  return "the lock file " + path + " belongs to " + UserName(owner) + ", not to " + UserName(user) +
         " who runs this; remove it and the next run makes it anew";
}

std::string CannotOpen(const std::string& path, int error) {
  return "cannot open the lock file " + path + ": " + std::strerror(error);
}

// The words for a lock file that cannot be made, or made afresh, by `user` in its directory.
std::string CannotMake(const std::string& path, uid_t user, int error, const struct stat* old) {
  const std::string by_hand = "install -o " + UserName(user) + " -m 600 /dev/null " + path;
  if (old == nullptr) {
    return "cannot make the lock file " + path + " (" + std::strerror(error) +
           "): make it once with " + by_hand;
  }
  if (old->st_uid != user) {
    return "the lock file " + path + " belongs to " + UserName(old->st_uid) + ", not to " +
           UserName(user) + " who runs this, and cannot be made afresh (" + std::strerror(error) +
           "); remove it and the next run makes it anew, or make it with rm " + path + " && " +
           by_hand;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(old->st_mode & 07777));
  return "the lock file " + path + " has mode " + mode +
         ", so others could open it and hold the lock, and cannot be made afresh (" +
         std::strerror(error) + "); make it with rm " + path + " && " + by_hand;
}

bool ParseNumber(std::string_view text, unsigned long* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size();
}

// The effective user of process `pid`, from the kernel's status of it; nullopt once it is gone.
std::optional<uid_t> UserOfProcess(pid_t pid) {
  return EffectiveUserInStatus(ReadSmallText("/proc/" + std::to_string(pid) + "/status"));
}

// A process of `user`'s or root's holding a lock on the file `st` describes: a run, not a
// squatter; 0 when none does.
pid_t RunHolding(const struct stat& st, uid_t user) {
  for (pid_t pid : LockHolders(ReadWhole("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                               static_cast<unsigned long>(st.st_ino))) {
    std::optional<uid_t> holder = UserOfProcess(pid);
    if (holder && (*holder == user || *holder == 0)) return pid;
  }
  return 0;
}

bool IsTheLockFile(const struct stat& st, uid_t user) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == user &&
         (st.st_mode & 07777) == kLockMode;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the lock file standing at `place`, which the look found to be `looked`; kChanged when
// what the open meets is not what the look saw.
LockFileOpened OpenStanding(const Place& place, const std::string& path, bool only_looks,
                            uid_t user) {
  const int access = only_looks ? O_RDONLY : O_RDWR;
  int fd = openat(place.fd(), place.name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return Refused(kExitNoPermission, NotTheLockFile(path, user));
    if (error == ENOENT) return WithOutcome(LockFileOpened::kChanged);
    if ((error == EACCES || error == EPERM) && place.entry.st_uid != user)
      return Refused(kExitNoPermission, OfAnotherUser(path, place.entry.st_uid, user));
    return Refused(kExitDirectoryInUse, CannotOpen(path, error));
  }
  UniqueFd file(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return Refused(kExitDirectoryInUse, CannotOpen(path, errno));
  if (!SameFile(st, place.entry)) return WithOutcome(LockFileOpened::kChanged);
  return Opened(file.release(), place.directory);
}

// Makes the lock file where nothing stands at `place`, 0600 from its first moment.
LockFileOpened MakeFirst(const Place& place, const std::string& path, uid_t user,
                         CaseBlindNames* names) {
  int fd = openat(place.fd(), place.name.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockMode);
  if (fd < 0 && errno == EEXIST) return WithOutcome(LockFileOpened::kChanged);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      return Refused(kExitNoPermission, CannotMake(path, user, error, nullptr));
    return Refused(kExitDirectoryInUse, CannotOpen(path, error));
  }
  UniqueFd file(fd);
  fchmod(fd, kLockMode);  // what the umask took away; it can only have narrowed it
  if (names != nullptr) names->Added(place.fd(), place.name);
  return Opened(file.release(), place.directory);
}

// Makes the lock file afresh at `place`: a new file of its own renamed over the one that stands
// there (`old`), so a handle on the old one locks nothing.
LockFileOpened MakeAfresh(const Place& place, const std::string& path, uid_t user,
                          const struct stat& old, CaseBlindNames* names) {
  NewFile made;
  const std::string work(kLockFileWorkName);
  // Made 0600 and the user's from the first moment: no one may open it even before it is in
  // place.
  struct stat wanted {};
  wanted.st_uid = user;
  wanted.st_gid = static_cast<gid_t>(-1);
  wanted.st_mode = S_IFREG | kLockMode;
  if (StepError failed = MakeNewFile(place.directory, place.name, work, &wanted, &made)) {
    if (failed.error == EEXIST) return WithOutcome(LockFileOpened::kChanged);
    return Refused(kExitNoPermission, CannotMake(path, user, failed.error, &old));
  }
  UniqueFd file(made.fd);
  const int error = PutInPlace(made);
  if (names != nullptr) names->Removed(place.fd(), work);
  if (error != 0) return Refused(kExitNoPermission, CannotMake(path, user, error, &old));
  return Opened(file.release(), place.directory);
}

}  // namespace

LockFileOpened OpenLockFile(uid_t user, bool only_looks, const std::string& path,
                            const PathWalk::Watch& watch, CaseBlindNames* names) {
  PathWalk walk(user, nullptr, "", watch);
  Place place;
  if (WalkFailure failed = walk.ToLast(std::string(kLockFileName), &place))
    return Refused(kExitDirectoryInUse, CannotOpen(path, failed.error));
  if (!place.exists) {
    if (only_looks) return WithOutcome(LockFileOpened::kNone);
    return MakeFirst(place, path, user, names);
  }
  const struct stat& st = place.entry;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
    return Refused(kExitNoPermission, NotTheLockFile(path, user));
  // A look changes nothing: it shares the lock on the file as it stands, if it can open it.
  if (only_looks || IsTheLockFile(st, user)) return OpenStanding(place, path, only_looks, user);
  // One that a run of this user's (or root's) holds stays for now: made afresh under it, it
  // would let a second night run beside that one. Only others' handles are left locking nothing.
  if (pid_t run = RunHolding(st, user)) {
    LockFileOpened standing = OpenStanding(place, path, false, user);
    if (standing.outcome != LockFileOpened::kRefused) return standing;
    return Refused(kExitDirectoryInUse, "the QAV directory is in use by " + ProcessName(run) +
                                            "; nothing was changed, try again later");
  }
  return MakeAfresh(place, path, user, st, names);
}

std::optional<uid_t> EffectiveUserInStatus(std::string_view status) {
  for (std::string_view line : SplitLines(status)) {
    if (!line.starts_with("Uid:")) continue;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    const std::vector<std::string_view> ids = SplitWords(line.substr(4));
    unsigned long real = 0, effective = 0;
    if (ids.size() < 2 || !ParseNumber(ids[0], &real) || !ParseNumber(ids[1], &effective)) continue;
    return static_cast<uid_t>(effective);
  }
  return std::nullopt;
}

}  // namespace qav
