#ifndef QAV_FILES_PATH_WALK_H_
#define QAV_FILES_PATH_WALK_H_

// Every path of the suite is walked here, one step at a time, from "/" or from the current
// directory, so that no link another user controls leads a run where that user chose: a BBS
// user who may write the QAV directory or a bulletin's directory could otherwise plant a link
// there to a file only root may touch. A step is opened without following a link (openat2 with
// RESOLVE_NO_SYMLINKS, or O_PATH | O_NOFOLLOW where the kernel has no openat2); a link met on the
// way is followed by the walk itself, and only when it belongs to the running user or root and
// the directory holding it can be written by no one else (in a sticky directory others may
// write, only the running user's own link). Its text is walked from the link's own directory.
// The kernel's fs.protected_symlinks is off on many machines, so the suite keeps the rule
// itself. A step absent under its exact name is taken from an entry that matches it ignoring
// case (case_blind_names.h).

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/access_acl.h"
#include "files/case_blind_names.h"
#include "files/unique_fd.h"

namespace qav {

/// Links followed on one walk before it counts as a loop, as the kernel's.
inline constexpr int kMostLinks = 40;

/// Why a walk stopped short: the errno, whether it was a step on the way (a directory missing
/// or not a directory: path not found) rather than the last one, and for a link the rule
/// refused (EACCES) the sysop's words for it.
struct WalkFailure {
  int error = 0;
  bool on_the_way = false;
  std::string reason;
  explicit operator bool() const { return error != 0; }
};

/// Where a walk ended: the directory that holds the path's last step, held open, and the step's
/// name in it.
struct Place {
  Directory directory;
  /// The last step: as written, or the entry that matches it ignoring case when it is absent
  /// as written; "." for a path that names a directory by a separator or nothing at its end.
  std::string name;
  /// The host path of the last step as the walk reached it, for the sysop.
  std::string path;
  /// What stands under the name, as lstat tells it; `exists` false when nothing does.
  bool exists = false;
  struct stat entry {};
  /// The last step is a link of the kernel's own (a /proc link to an open file, such as
  /// /dev/stdout to a pipe) whose text names no file: it is opened by the kernel's following.
  bool through_kernel = false;

  int fd() const { return directory ? directory->get() : -1; }
};

class PathWalk {
 public:
  /// Called with each entry a walk relies on: the directory it starts from, each directory it
  /// steps into, each link it meets and the entry at its end, with what its ACL grants (none
  /// for a link); for a root run that must know who controls its inputs.
  using Watch =
      std::function<void(const std::string& path, const struct stat& st, const WriteGrants& acl)>;

  /// `user` is the user the run acts as, whose rule the links are followed by; `names` (may be
  /// null) finds steps ignoring case; `current_directory` is the current directory's absolute
  /// path, for the paths the walk tells of (empty: they stay relative).
  PathWalk(uid_t user, CaseBlindNames* names, std::string current_directory = "", Watch watch = {});

  /// Walks `path` (a host path: absolute, or from the current directory) to the directory that
  /// holds its last step, following the links on the way by the rule; `*place` tells what stands
  /// at the last step, which is not followed. Fails with the errno of a step (ENOENT or ENOTDIR
  /// on the way when a directory is missing), EACCES with a reason for a link refused, ELOOP
  /// after kMostLinks links.
  WalkFailure ToLast(const std::string& path, Place* place);

  /// Follows the links standing at the place's last step by the rule, until something else or
  /// nothing stands there; `*place` becomes where they lead.
  WalkFailure FollowLast(Place* place);

  /// ToLast, then FollowLast.
  WalkFailure ToEnd(const std::string& path, Place* place);

  /// Opens the place's last step with `flags` (and `mode` when it makes a file), never following
  /// a link there (O_NOFOLLOW) but the kernel's own. A link that took the name since the place
  /// was found is followed by the rule and the open tried again. `*fd` on success.
  WalkFailure Open(Place* place, int flags, mode_t mode, int* fd);

 private:
  struct Position;

  // Takes the steps from the back of `pending` (reversed) from `start`, all but the last.
  WalkFailure Walk(Position start, std::vector<std::string> pending, Place* place);
  WalkFailure StepInto(Position* at, const std::string& written, std::vector<std::string>* pending);
  WalkFailure StepAlong(Position* at, int link, const struct stat& st, const std::string& step,
                        const std::string& path, std::vector<std::string>* pending);
  static WalkFailure FromRoot(Position* at);
  WalkFailure Follow(const Position& at, int link, const struct stat& st, const std::string& path,
                     std::string* text);
  // What stands under the place's name in its directory (at `directory_path`), found ignoring
  // case when absent as written.
  WalkFailure LookAtLast(Place* place, const std::string& directory_path);
  WalkFailure FindIgnoringCase(int directory, std::string* name);
  // Tells the watch of the entry `st` at `path`, whose ACL `read_acl` reads.
  void Watched(const std::string& path, const struct stat& st,
               const std::function<WriteGrants()>& read_acl) const;
  // The same for the directory a walk starts from, the open `fd`.
  void WatchedStart(const std::string& path, const struct stat& st, int fd);

  uid_t user_;
  CaseBlindNames* names_;
  std::string current_directory_;
  Watch watch_;
  int hops_ = 0;
  // The directory the walks start from as the watch was last told of it.
  struct StartLook {
    dev_t device;
    ino_t inode;
    WriteGrants grants;
  };
  std::optional<StartLook> start_;
};

/// Held by a run that changes no directory while it walks many paths (the set-up's data files,
/// a root run's look at its inputs):
/// the walks made meanwhile start where the first of them found the current directory and "/",
/// without asking again each time. Walks before it and after it ask.
class StayingInDirectory {
 public:
  StayingInDirectory();
  ~StayingInDirectory();
  StayingInDirectory(const StayingInDirectory&) = delete;
  StayingInDirectory& operator=(const StayingInDirectory&) = delete;
};

/// Opens one step `name` of the open directory `directory` as a handle that neither reads it nor
/// follows it: a link there is the link itself. openat2 without resolving links where the kernel
/// has it, openat with O_PATH | O_NOFOLLOW where it does not (ENOSYS). Returns the handle or -1
/// with errno.
int OpenStep(int directory, const std::string& name);

}  // namespace qav

#endif  // QAV_FILES_PATH_WALK_H_
