/*
 * Works out which user ids can change an entry and puts the answer into words. ControllersOf fills
 * the struct from the owner, the mode and the ACL, asking MembersOf to turn groups into users;
 * OnlyAmong and Names then look at `everyone` and `acl_error` before the set of users, which by
 * itself may fall short of the full answer. The account look-ups share the C library's static
 * storage and read position, so they need one thread at a time.
 */
#include "files/controllers.h"

#include <grp.h>
#include <pwd.h>

#include <map>
#include <vector>

namespace qav {

// With users 0 and 1000, the pair (0, 1000) gives true and (0, 0) gives false.
bool Controllers::OnlyAmong(uid_t a, uid_t b) const {
  if (everyone || acl_error != 0) return false;
  for (uid_t uid : users) {
    if (uid != a && uid != b) return false;
  }
  return true;
}

std::string Controllers::Names() const {
  if (everyone) return "everyone";
  if (acl_error != 0) return "anyone, for all that can be told (its ACL cannot be read),";
  std::vector<std::string> names;
  for (uid_t uid : users) names.push_back(UserName(uid));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The reference stays good for later callers, because a std::map does not move its elements when
// others are added.
const std::set<uid_t>& MembersOf(gid_t gid) {
  // The accounts do not change while a run lasts; a machine with many of them is read once.
  static std::map<gid_t, std::set<uid_t>> known;
  auto found = known.find(gid);
  if (found != known.end()) return found->second;
  std::set<uid_t>& members = known[gid];
  std::vector<std::string> listed;
  if (const group* entry = getgrgid(gid)) {
    for (char** name = entry->gr_mem; name != nullptr && *name != nullptr; ++name)
      listed.emplace_back(*name);
  }
  for (const std::string& name : listed) {
    if (const passwd* user = getpwnam(name.c_str())) members.insert(user->pw_uid);
  }
  setpwent();
  while (const passwd* user = getpwent()) {
    if (user->pw_gid == gid) members.insert(user->pw_uid);
  }
  endpwent();
  return members;
}

Controllers ControllersOf(const struct stat& st, const WriteGrants& acl) {
  Controllers controllers;
  controllers.users.insert(st.st_uid);
  // This return comes before the ACL error is copied, so an unreadable ACL does not count against
  // a link.
  if (S_ISLNK(st.st_mode)) return controllers;
  controllers.acl_error = acl.error;
  // With an ACL the mode's group bits are its mask, not what the owning group may do.
  controllers.group_writes = acl.has_acl ? acl.owning_group : (st.st_mode & S_IWGRP) != 0;
  if (controllers.group_writes) {
    const std::set<uid_t>& members = MembersOf(st.st_gid);
    controllers.users.insert(members.begin(), members.end());
  }
  controllers.acl_users = acl.users;
  controllers.users.insert(acl.users.begin(), acl.users.end());
  controllers.acl_groups = acl.groups;
  for (gid_t group : acl.groups) {
    const std::set<uid_t>& members = MembersOf(group);
    controllers.users.insert(members.begin(), members.end());
  }
  controllers.everyone = (st.st_mode & S_IWOTH) != 0;
  return controllers;
}

std::string GroupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) return entry->gr_name;
  return "gid " + std::to_string(gid);
}

}  // namespace qav
