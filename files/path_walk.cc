#include "files/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "files/access_acl.h"
#include "files/controllers.h"

namespace qav {

namespace {

namespace fs = std::filesystem;

// The steps of `text` in reverse order, so the next one is at the back: the walk takes them
// from there and a link's own steps go there in front of the rest. "." steps mean nothing.
void PushSteps(const std::string& text, std::vector<std::string>* pending) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string step = text.substr(start, end - start);
    if (!step.empty() && step != ".") steps.push_back(std::move(step));
    start = end + 1;
  }
  pending->insert(pending->end(), steps.rbegin(), steps.rend());
}

// `name` is one step, never absolute: a separator between the two is all a join needs.
std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + '/' + name;
}

std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// The kernel's own links (/proc/PID/fd/N and the like) name open files, pipes and sockets whose
// text is no path.
bool InProc(int directory) {
  struct statfs st;
  return fstatfs(directory, &st) == 0 && st.f_type == PROC_SUPER_MAGIC;
}

// A /proc link to a pipe, a socket or a terminal names no file: the kernel follows it. One to a
// file names where that file is, which is walked as any link's text.
bool KernelFollows(int directory, const std::string& name, const std::string& text) {
  if (!InProc(directory)) return false;
  struct stat through;
  return text[0] != '/' || fstatat(directory, name.c_str(), &through, 0) != 0 ||
         !S_ISREG(through.st_mode);
}

int OpenDirectory(const char* path) {
  int fd;
  do {
    fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The stays of StayingInDirectory: how many are held, and which one began last.
struct Stays {
  std::mutex lock;
  int held = 0;
  unsigned begun = 0;
};

Stays& TheStays() {
  static Stays stays;
  return stays;
}

// The directory a walk starts from ("/" or the current one), held open from one walk to the
// next: a run walks dozens of paths from the same current directory. A stat tells whether it is
// still the one held (the process may have changed directory since), unless the run stays where
// it was when the stat was made; `*st` is what it is. Null with errno when it cannot be had.
Directory StartDirectory(bool absolute, struct stat* st) {
  const char* path = absolute ? "/" : ".";
  struct Held {
    Directory directory;
    struct stat st {};
    unsigned stay = 0;  // the stay it was found in, 0 for none
  };
  static Held held[2];
  Stays& stays = TheStays();
  std::lock_guard hold(stays.lock);
  Held& start = held[absolute ? 1 : 0];
  const unsigned stay = stays.held > 0 ? stays.begun : 0;
  if (start.directory && stay != 0 && start.stay == stay) {
    *st = start.st;
    return start.directory;
  }
  if (stat(path, st) != 0) return nullptr;
  if (!start.directory || start.st.st_dev != st->st_dev || start.st.st_ino != st->st_ino) {
    int fd = OpenDirectory(path);
    if (fd < 0) return nullptr;
    Directory opened = std::make_shared<UniqueFd>(fd);
    if (fstat(fd, st) != 0) return nullptr;
    start.directory = std::move(opened);
  }
  start.st = *st;
  start.stay = stay;
  return start.directory;
}

// A link is followed when its owner is the running user or root and no one else can make or
// rename names in its directory; in a sticky directory that others may write, no one else can
// take away or rename the running user's own link.
bool MayFollow(uid_t me, const Controllers& directory_controllers, const struct stat& directory,
               const struct stat& link) {
  if (link.st_uid != me && link.st_uid != 0) return false;
  if (directory_controllers.OnlyAmong(me, 0)) return true;
  return (directory.st_mode & S_ISVTX) != 0 && link.st_uid == me;
}

std::string Refusal(uid_t user, const std::string& link_path, const std::string& directory_path,
                    const Controllers& directory_controllers, const struct stat& directory,
                    const struct stat& link) {
  const std::string shown_directory = directory_path.empty() ? "." : directory_path;
  const std::string me = user == 0 ? "root" : UserName(user) + " or root";
  const bool sticky = (directory.st_mode & S_ISVTX) != 0;
  return link_path + " is a link of " + UserName(link.st_uid) + " in " +
         (sticky ? "the sticky directory " : "") + shown_directory + ", which " +
         directory_controllers.Names() + " can write; it is not followed (only " +
         (sticky ? "a link of " + UserName(user) + "'s own is followed there)"
                 : "a link of " + me + " in a directory no one else can write is)");
}

}  // namespace

StayingInDirectory::StayingInDirectory() {
  Stays& stays = TheStays();
  std::lock_guard hold(stays.lock);
  if (stays.held++ == 0) ++stays.begun;
}

StayingInDirectory::~StayingInDirectory() {
  Stays& stays = TheStays();
  std::lock_guard hold(stays.lock);
  --stays.held;
}

int OpenStep(int directory, const std::string& name) {
  static std::atomic<bool> no_openat2{false};
  constexpr int kFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd;
    do {
      fd = syscall(SYS_openat2, directory, name.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    // A kernel before 5.6 has no openat2; a container's filter may refuse it instead.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    if (errno == ENOSYS) no_openat2.store(true, std::memory_order_relaxed);
  }
  int fd;
  do {
    fd = openat(directory, name.c_str(), kFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A directory the walk stands in: held open, what it is, and its path as the walk reached it
// ("" the current directory).
struct PathWalk::Position {
  Directory directory;
  struct stat st {};
  std::string path;
  int fd() const { return directory->get(); }
};

PathWalk::PathWalk(uid_t user, CaseBlindNames* names, std::string current_directory, Watch watch)
    : user_(user),
      names_(names),
      current_directory_(std::move(current_directory)),
      watch_(std::move(watch)) {}

WalkFailure PathWalk::ToLast(const std::string& path, Place* place) {
  hops_ = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  Position at{nullptr, {}, absolute ? "/" : current_directory_};
  at.directory = StartDirectory(absolute, &at.st);
  if (!at.directory) return {errno, true, ""};
  WatchedStart(at.path.empty() ? "." : at.path, at.st, at.fd());
  std::vector<std::string> pending;
  PushSteps(path, &pending);
  return Walk(std::move(at), std::move(pending), place);
}

WalkFailure PathWalk::ToEnd(const std::string& path, Place* place) {
  if (WalkFailure failed = ToLast(path, place)) return failed;
  return FollowLast(place);
}

WalkFailure PathWalk::Walk(Position at, std::vector<std::string> pending, Place* place) {
  while (pending.size() > 1) {
    std::string step = std::move(pending.back());
    pending.pop_back();
    if (WalkFailure failed = StepInto(&at, step, &pending)) return failed;
  }
  *place = Place{};
  place->directory = at.directory;
  place->name = pending.empty() ? "." : pending.back();
  return LookAtLast(place, at.path);
}

WalkFailure PathWalk::FindIgnoringCase(int directory, std::string* name) {
  if (names_ == nullptr || *name == "..") return {ENOENT, false, ""};
  std::string match;
  if (names_->Find(directory, *name, &match) == kTooManyOpenFiles) return {EMFILE, false, ""};
  if (match.empty()) return {ENOENT, false, ""};
  *name = match;
  return {};
}

// One step on the way: into a directory, or along a link the rule lets the walk follow.
WalkFailure PathWalk::StepInto(Position* at, const std::string& written,
                               std::vector<std::string>* pending) {
  std::string step = written;
  int fd = OpenStep(at->fd(), step);
  if (fd < 0 && errno == ENOENT) {
    if (WalkFailure missing = FindIgnoringCase(at->fd(), &step)) return {missing.error, true, ""};
    fd = OpenStep(at->fd(), step);
  }
  if (fd < 0) return {errno, true, ""};
  UniqueFd handle(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return {errno, true, ""};
  const std::string path = Join(at->path, step);
  Watched(path, st, [fd] { return ReadAccessAcl(fd); });
  if (S_ISLNK(st.st_mode)) return StepAlong(at, fd, st, step, path, pending);
  if (!S_ISDIR(st.st_mode)) return {ENOTDIR, true, ""};
  *at = Position{std::make_shared<UniqueFd>(std::move(handle)), st, path};
  return {};
}

// Along the link `link` (a handle on the link itself, the step `step` of `at`): its text goes in
// front of the steps still to take, or a link of /proc's is followed by the kernel.
WalkFailure PathWalk::StepAlong(Position* at, int link, const struct stat& st,
                                const std::string& step, const std::string& path,
                                std::vector<std::string>* pending) {
  std::string text;
  if (WalkFailure refused = Follow(*at, link, st, path, &text)) return refused;
  if (InProc(at->fd())) {
    int next = openat(at->fd(), step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return {errno, true, ""};
    Position into{std::make_shared<UniqueFd>(next), {}, path};
    if (fstat(next, &into.st) != 0) return {errno, true, ""};
    *at = std::move(into);
    return {};
  }
  PushSteps(text, pending);
  if (text[0] == '/') return FromRoot(at);
  return {};
}

WalkFailure PathWalk::FromRoot(Position* at) {
  Position root{nullptr, {}, "/"};
  root.directory = StartDirectory(true, &root.st);
  if (!root.directory) return {errno, true, ""};
  *at = std::move(root);
  return {};
}

// Whether the link `link` (a handle on the link itself, at `path` in `at`) may be followed, and
// its text when it may.
WalkFailure PathWalk::Follow(const Position& at, int link, const struct stat& st,
                             const std::string& path, std::string* text) {
  if (++hops_ > kMostLinks) return {ELOOP, true, ""};
  const Controllers directory = ControllersOf(at.st, ReadAccessAcl(at.fd()));
  if (!MayFollow(user_, directory, at.st, st))
    return {EACCES, false, Refusal(user_, path, at.path, directory, at.st, st)};
  char target[PATH_MAX];
  ssize_t size = readlinkat(link, "", target, sizeof target - 1);
  if (size < 0) return {errno, true, ""};
  if (size == 0) return {ENOENT, true, ""};
  text->assign(target, static_cast<std::size_t>(size));
  return {};
}

WalkFailure PathWalk::LookAtLast(Place* place, const std::string& directory_path) {
  place->path = Join(directory_path, place->name);
  place->exists = false;
  if (fstatat(place->fd(), place->name.c_str(), &place->entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return {errno, false, ""};
    if (WalkFailure missing = FindIgnoringCase(place->fd(), &place->name)) {
      return missing.error == ENOENT ? WalkFailure{} : missing;
    }
    place->path = Join(directory_path, place->name);
    if (fstatat(place->fd(), place->name.c_str(), &place->entry, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? WalkFailure{} : WalkFailure{errno, false, ""};
  }
  place->exists = true;
  if (!watch_) return {};
  const WriteGrants grants =
      S_ISLNK(place->entry.st_mode) ? WriteGrants{} : ReadAccessAclAt(place->fd(), place->name);
  // An entry taken away between the two looks (a night removing the second name of an ad file
  // it replaced) is not there.
  if (grants.error == ENOENT) {
    place->exists = false;
    return {};
  }
  watch_(place->path, place->entry, grants);
  return {};
}

void PathWalk::WatchedStart(const std::string& path, const struct stat& st, int fd) {
  if (!watch_) return;
  // A run walks dozens of paths from the one directory: its ACL is read once.
  if (!start_ || start_->device != st.st_dev || start_->inode != st.st_ino)
    start_ = StartLook{st.st_dev, st.st_ino, ReadAccessAcl(fd)};
  watch_(path, st, start_->grants);
}

void PathWalk::Watched(const std::string& path, const struct stat& st,
                       const std::function<WriteGrants()>& read_acl) const {
  if (!watch_) return;
  watch_(path, st, S_ISLNK(st.st_mode) ? WriteGrants{} : read_acl());
}

WalkFailure PathWalk::FollowLast(Place* place) {
  while (place->exists && S_ISLNK(place->entry.st_mode) && !place->through_kernel) {
    Position at{place->directory, {}, ParentOf(place->path)};
    if (fstat(at.fd(), &at.st) != 0) return {errno, false, ""};
    int fd = OpenStep(at.fd(), place->name);
    if (fd < 0) return {errno, false, ""};
    UniqueFd link(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return {errno, false, ""};
    if (!S_ISLNK(st.st_mode)) {
      place->entry = st;  // something else took the name meanwhile: that is what stands there
      continue;
    }
    std::string text;
    if (WalkFailure refused = Follow(at, fd, st, place->path, &text)) {
      refused.on_the_way = false;
      return refused;
    }
    if (KernelFollows(at.fd(), place->name, text)) {
      place->through_kernel = true;
      place->exists = fstatat(at.fd(), place->name.c_str(), &place->entry, 0) == 0;
      if (!place->exists && errno != ENOENT) return {errno, false, ""};
      break;
    }
    if (text[0] == '/') {
      if (WalkFailure failed = FromRoot(&at)) return {failed.error, false, ""};
    }
    std::vector<std::string> pending;
    PushSteps(text, &pending);
    if (WalkFailure failed = Walk(std::move(at), std::move(pending), place)) return failed;
  }
  return {};
}

WalkFailure PathWalk::Open(Place* place, int flags, mode_t mode, int* fd) {
  // A name that turns into a link at every try is a loop like any other.
  for (int tries = 0; tries <= kMostLinks; ++tries) {
    const int follow = place->through_kernel ? 0 : O_NOFOLLOW;
    int opened;
    do {
      opened = openat(place->fd(), place->name.c_str(), flags | follow | O_CLOEXEC, mode);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0) {
      *fd = opened;
      return {};
    }
    // O_NOFOLLOW met a link: one took the name after the place was looked at.
    if (errno != ELOOP || follow == 0 || (flags & O_EXCL) != 0) return {errno, false, ""};
    const std::string directory_path = ParentOf(place->path);
    if (WalkFailure failed = LookAtLast(place, directory_path)) return failed;
    if (!place->exists || !S_ISLNK(place->entry.st_mode)) return {ELOOP, false, ""};
    if (WalkFailure failed = FollowLast(place)) return failed;
  }
  return {ELOOP, false, ""};
}

}  // namespace qav
