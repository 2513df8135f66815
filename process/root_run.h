#ifndef QAV_PROCESS_ROOT_RUN_H_
#define QAV_PROCESS_ROOT_RUN_H_

// Root's cron job must do no more with the door's files than the user who controls them could:
// nothing that user (or anyone else) plants there may lead root's run to a file that user could
// not touch. A root run looks, before it touches anything, at who can change its inputs, and
// acts as that user.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "files/access_acl.h"
#include "files/case_blind_names.h"
#include "files/file_system.h"

namespace qav {

/// One entry a run's inputs stand on: a directory, a file or a link, as the walk of their paths
/// met it.
struct InputEntry {
  std::string path;
  struct stat st {};
  WriteGrants acl;
  /// Its controllers choose whom the run acts as: the QAV directory, the door's files, QAV.CFG
  /// and the bulletin paths. The suite's own files and work files choose nobody: they may only
  /// be root's or that user's.
  bool elects = true;
};

/// The entries a root run's inputs stand on, walked as root: the QAV directory (the current
/// one); each file of the directory's table that exists (qav_directory.h: the door's files,
/// QAV.CFG, the work files, the night record and the lock file); with `bulletins`, every
/// directory on the two bulletin paths that QAV.CFG names, from "/" or the QAV directory down,
/// and the bulletins that exist. QAV.CFG is only read, and a path or file that cannot be walked
/// adds what it met. The door's names absent as written are found ignoring case in `names`.
std::vector<InputEntry> GatherInputs(FileSystem& files, CaseBlindNames& names, bool bulletins);

/// Whom a root run with these inputs acts as.
struct RootRunVerdict {
  enum Kind { kStayRoot, kTakeOn, kRefuse } kind = kStayRoot;
  /// The one user who controls the inputs besides root (kTakeOn).
  uid_t user = 0;
  /// The entry that brought that user in, or what lets several users in and what to do (one
  /// line, kRefuse).
  std::string entry;
  std::string refusal;
  /// The refusal's parts, for a look that reports the rule: what lets the others in, and the
  /// command that takes them out (empty where none does).
  std::string cause;
  std::string remedy;
};

/// The controllers of every entry that elects (files/controllers.h; of a sticky directory, its
/// owner alone) but root: none, the run stays root; exactly one user, it takes on that user;
/// several, or everyone, it must not run, and the refusal names the entry that lets them in, its
/// mode, owner or group and the users, and what to do. Then an entry that elects nobody and that
/// a user other than root and the one chosen can change stops the run too, named with what to
/// do.
RootRunVerdict JudgeInputs(const std::vector<InputEntry>& entries);

/// Takes on `uid` for good: the user's supplementary groups, then group and user, real,
/// effective and saved alike, each checked afterwards. `entry` names what brought the user in
/// ("the current directory", a path). Returns empty when done, else why not (the user has no
/// account, or the host refused the change).
std::string TakeOnUser(uid_t uid, const std::string& entry);

/// Whom a run acts as, once the rule is applied: `user`, or the line why it must not run (exit
/// kExitNoPermission).
struct RunUserOutcome {
  uid_t user = 0;
  std::string refusal;
};

/// The rule for a run on the host of the process's user `user`: nothing for a run that is not
/// root's; else gathers, judges and takes on the user. The user the run then acts as, or the
/// refusal.
RunUserOutcome ActAsTheInputsUser(FileSystem& files, bool bulletins, uid_t user);

}  // namespace qav

#endif  // QAV_PROCESS_ROOT_RUN_H_
