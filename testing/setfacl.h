#ifndef QAV_TESTING_SETFACL_H_
#define QAV_TESTING_SETFACL_H_

// ACLs set the way a sysop sets them, with Debian's setfacl (package acl), for the tests of who
// an ACL lets change the door's files.

#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_users.h"

namespace qav {

inline constexpr char kSetfacl[] = "/usr/bin/setfacl";

/// Whether setfacl is there and the file system under `directory` takes ACLs; `*why` when not.
inline bool AclsWork(const std::string& directory, std::string* why) {
  if (access(kSetfacl, X_OK) != 0) {
    *why = "needs setfacl (Debian's package acl)";
    return false;
  }
  const std::string probe = directory + "/.acl-probe";
  WriteFileBytes(probe, "");
  const bool set = test_users_detail::Spawn({kSetfacl, "-m", "u:root:rw", probe}) == 0;
  unlink(probe.c_str());
  if (!set) *why = "the file system under " + directory + " takes no ACL";
  return set;
}

/// setfacl with `args` (as "-m", "u:qavpeer:rw", "FILE"); true when it went through.
inline bool SetFacl(std::vector<std::string> args) {
  args.insert(args.begin(), kSetfacl);
  return test_users_detail::Spawn(std::move(args)) == 0;
}

}  // namespace qav

#endif  // QAV_TESTING_SETFACL_H_
