/*
 * Turns a root process into the owner of the current directory: it looks up the account and its
 * groups, changes the ids, then reads them back from the kernel. A failure after the first change
 * leaves the process partly changed, so a caller has to stop on a non-empty return.
 */
#include "process/directory_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qav {

namespace {

std::string Because(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// The groups the account belongs to, its own group among them.
bool GroupsOf(const passwd& user, std::vector<gid_t>* groups) {
  int count = 16;
  for (int tries = 0; tries < 8; ++tries) {
    groups->resize(static_cast<std::size_t>(count));
    int asked = count;
    if (getgrouplist(user.pw_name, user.pw_gid, groups->data(), &count) >= 0) {
      groups->resize(static_cast<std::size_t>(count));
      std::sort(groups->begin(), groups->end());
      return true;
    }
    // A short buffer normally gets the needed size back in count; if it was not raised, the size
    // doubles, from 16 up to 2048 on the eighth try.
    if (count <= asked) count = asked * 2;
  }
  return false;
}

// Whether the process now is the user and nothing more, with no way back to root.
bool IsNowOnly(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0) return false;
  if (ruid != uid || euid != uid || suid != uid) return false;
  if (rgid != gid || egid != gid || sgid != gid) return false;
  int count = getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> now(static_cast<std::size_t>(count));
  if (getgroups(count, now.data()) != count) return false;
  std::sort(now.begin(), now.end());
  // Both lists are sorted, as unique drops only neighbours, and lose their duplicates, so they
  // compare as sets.
  now.erase(std::unique(now.begin(), now.end()), now.end());
  std::vector<gid_t> wanted = groups;
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (now != wanted) return false;
  // Tried last, because a setuid(0) that succeeds would itself change the ids just checked.
  return uid == 0 || setuid(0) != 0;
}

}  // namespace

std::string TakeOnDirectoryOwner() {
  if (geteuid() != 0) return {};
  struct stat directory;
  if (stat(".", &directory) != 0) return Because("cannot look at the current directory", errno);
  if (directory.st_uid == 0) return {};

  // getpwuid returns null both for a missing account and for a failed lookup; only errno, cleared
  // beforehand, tells them apart.
  errno = 0;
  const passwd* user = getpwuid(directory.st_uid);
  if (user == nullptr) {
    if (errno != 0) return Because("cannot look up the owner of the current directory", errno);
    return "the current directory belongs to uid " + std::to_string(directory.st_uid) +
           ", which has no account here; run as that user or give the directory to one";
  }
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  const std::string name = user->pw_name;
  std::vector<gid_t> groups;
  if (!GroupsOf(*user, &groups)) return "cannot list the groups of " + name;
  const std::string becoming =
      "cannot take on the user " + name + " who owns the current directory";
  // Groups and gid go first: once setresuid has given up root, the kernel would refuse to change
  // them.
  if (setgroups(groups.size(), groups.data()) != 0) return Because(becoming, errno);
  if (setresgid(gid, gid, gid) != 0) return Because(becoming, errno);
  if (setresuid(uid, uid, uid) != 0) return Because(becoming, errno);
  if (!IsNowOnly(uid, gid, groups)) return becoming + ": the change did not hold";
  return {};
}

}  // namespace qav
