#ifndef QAV_FILES_CONTROLLERS_H_
#define QAV_FILES_CONTROLLERS_H_

// Who can change an entry of the host's files: the one answer that both a root run (whom to act
// as) and the walk of a path (which links to follow) go by. ACLs are not read: a sysop who grants
// write access through one is not seen here.

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>

#include "files/user_name.h"

namespace qav {

/// The users who can change an entry (for a directory: make, remove and rename names in it).
struct Controllers {
  /// The other-write bit: every user of the machine.
  bool everyone = false;
  /// Its owner, and the members of its group when the group may write.
  std::set<uid_t> users;

  /// Whether no one but `a` and `b` can change it.
  bool OnlyAmong(uid_t a, uid_t b) const;
  /// "root, bbs and peer", or "everyone".
  std::string Names() const;
};

/// Who controls the entry `st` describes: its owner always (an owner can chmod), the members of
/// its group when it has the group write bit (a group stands for its listed members and the users
/// whose primary group it is), everyone when it has the other write bit. A symbolic link's own
/// mode means nothing: its owner alone.
Controllers ControllersOf(const struct stat& st);

/// The users of the group `gid`: its listed members and the users whose primary group it is,
/// looked up once per run.
const std::set<uid_t>& MembersOf(gid_t gid);

/// "bbs", or "gid 1234" for a group without an entry.
std::string GroupName(gid_t gid);

}  // namespace qav

#endif  // QAV_FILES_CONTROLLERS_H_
