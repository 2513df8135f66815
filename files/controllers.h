#ifndef QAV_FILES_CONTROLLERS_H_
#define QAV_FILES_CONTROLLERS_H_

// Who can change an entry of the host's files: the one answer that both a root run (whom to act
// as) and the walk of a path (which links to follow) go by. Its mode and its ACL both count: a
// sysop who lets a user write through an ACL has given that user the entry as much as by a
// group.

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>

#include "files/access_acl.h"
#include "files/user_name.h"

namespace qav {

/// The users who can change an entry (for a directory: make, remove and rename names in it).
struct Controllers {
  /// The other-write bit: every user of the machine.
  bool everyone = false;
  /// Its owner, and the members of its group when the group may write, and of its ACL.
  std::set<uid_t> users;
  /// How the users besides the owner came in, for what the sysop is told to do: the owning group,
  /// the named users and groups of its ACL.
  bool group_writes = false;
  std::set<uid_t> acl_users;
  std::set<gid_t> acl_groups;
  /// Why its ACL could not be read (an errno): then no one can say it is only among some.
  int acl_error = 0;

  /// Whether no one but `a` and `b` can change it.
  bool OnlyAmong(uid_t a, uid_t b) const;
  /// "root, bbs and peer", or "everyone".
  std::string Names() const;
};

/// Who controls the entry `st` describes, whose access ACL grants `acl`: its owner always (an
/// owner can chmod), the members of its group when the group may write (the group write bit, or
/// with an ACL its group entry through the mask; a group stands for its listed members and the
/// users whose primary group it is), the named users and the members of the named groups of its
/// ACL that may write through the mask, everyone when it has the other write bit. A symbolic
/// link's own mode means nothing: its owner alone.
Controllers ControllersOf(const struct stat& st, const WriteGrants& acl);

/// The users of the group `gid`: its listed members and the users whose primary group it is,
/// looked up once per run.
const std::set<uid_t>& MembersOf(gid_t gid);

/// "bbs", or "gid 1234" for a group without an entry.
std::string GroupName(gid_t gid);

}  // namespace qav

#endif  // QAV_FILES_CONTROLLERS_H_
