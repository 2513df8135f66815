#ifndef QAV_PROCESS_LOCK_FILE_H_
#define QAV_PROCESS_LOCK_FILE_H_

// The file the run lock is taken on: a file of the door's user alone, mode 0600, so that no
// other user can open it and hold a lock that stops every night. One that others could open
// (a careless chmod -R a+rX) or that is another user's is made afresh and renamed over the old
// one, never just re-moded: a handle someone opened on the old one then locks nothing.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/case_blind_names.h"
#include "files/path_walk.h"
#include "files/unique_fd.h"

namespace qav {

/// What came of opening the lock file.
struct LockFileOpened {
  enum Outcome {
    kOpened,   // `fd` is the lock file, in `directory` under kLockFileName
    kNone,     // a look, and no lock file there: nothing to share, nothing made
    kChanged,  // the name changed between the look and the open: to be opened again
    kRefused,  // `code` and `message` say why
  } outcome = kRefused;
  UniqueFd fd;
  Directory directory;
  int code = 0;
  std::string message;
};

/// Opens kLockFileName of the current directory (shown as `path`) for a run of `user`: made
/// when missing, made afresh when it is not 0600 or not `user`'s, through the walk of paths
/// (`watch` is its watch), never through a link. A run that `only_looks` opens it for reading
/// where it stands and makes and changes nothing. Refused with kExitNoPermission for what is no
/// plain file of one name (a link, a directory, a door file's second name) or one that cannot be
/// made afresh; kExitDirectoryInUse when it cannot be opened at all. `names`, when given, is
/// told of the names made and removed.
LockFileOpened OpenLockFile(uid_t user, bool only_looks, const std::string& path,
                            const PathWalk::Watch& watch, CaseBlindNames* names);

/// The effective user in a process's /proc status text (the second number of its "Uid:" line);
/// nullopt when the text has no such line.
std::optional<uid_t> EffectiveUserInStatus(std::string_view status);

}  // namespace qav

#endif  // QAV_PROCESS_LOCK_FILE_H_
