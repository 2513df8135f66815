#ifndef QAV_FILES_ACCESS_ACL_H_
#define QAV_FILES_ACCESS_ACL_H_

// A sysop may let another user write a file or a directory through a POSIX ACL (setfacl -m
// u:peer:rw) while its mode still reads 0644: who controls an entry is told from its access ACL
// too, read here from the kernel's own form of it (the system.posix_acl_access attribute).

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qav {

/// Who an entry's access ACL lets write besides its owner, each entry through the mask.
struct WriteGrants {
  /// The entry has an ACL beyond its mode bits; without one the mode bits alone tell.
  bool has_acl = false;
  /// The owning group's entry may write (only meaningful with `has_acl`).
  bool owning_group = false;
  /// The named users and named groups that may write.
  std::set<uid_t> users;
  std::set<gid_t> groups;
  /// Why the ACL could not be read (an errno), 0 when it was: then no one can say who may write.
  int error = 0;
};

/// The grants of the attribute's bytes: version 2, then entries of eight bytes (tag, permissions,
/// id; little-endian). Nullopt for bytes of another form.
std::optional<WriteGrants> ParseAccessAcl(std::string_view bytes);

/// The grants of the open file or directory `fd`, a handle that neither reads nor follows
/// (O_PATH) too: none for an entry without an ACL or on a file system without them.
WriteGrants ReadAccessAcl(int fd);

/// The grants of the entry `name` of the open directory `directory`, a link there not followed
/// (a link has no ACL of its own).
WriteGrants ReadAccessAclAt(int directory, const std::string& name);

}  // namespace qav

#endif  // QAV_FILES_ACCESS_ACL_H_
