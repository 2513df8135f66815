#include "files/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "files/file_replacement.h"

namespace qav {

namespace {

// With the prefix ".QAV.CFG." (9 characters) only names of 15 can match, such as
// ".QAV.CFG.a1B2c3".
bool IsHiddenNewFileOf(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Whether `st` is a file the run's `user` may have left: a regular file of that user's.
bool IsOwnFile(const struct stat& st, uid_t user) {
  return S_ISREG(st.st_mode) && st.st_uid == user;
}

// A write lease is granted only on a file that no other handle has open; held while the name
// goes, it also keeps anyone from opening the file meanwhile. The entry is first taken as it
// stands, a link as the link, and another user's file is never opened (root's open would break
// that user's lease); the file opened is then the very one looked at, through its handle.
bool RemoveIfNoOneHoldsIt(int directory, const std::string& name, uid_t user) {
  int entry = openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) return false;
  UniqueFd standing(entry);
  struct stat opened, named;
  if (fstat(entry, &opened) != 0 || !IsOwnFile(opened, user)) return false;
  const std::string handle = "/proc/self/fd/" + std::to_string(entry);
  int fd = open(handle.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  UniqueFd file(fd);
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  const bool same = fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  const bool removed = same && unlinkat(directory, name.c_str(), 0) == 0;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  return removed;
}

}  // namespace

int RemoveLeftovers(CaseBlindNames& names, const Directory& directory, const std::string& target,
                    uid_t user) {
  DosError code = kOk;
  const std::vector<std::string>* listed = names.Names(directory->get(), &code);
  if (listed == nullptr) return 0;
  const std::string prefix = HiddenPrefixOf(target);
  std::vector<std::string> candidates;
  for (const std::string& name : *listed) {
    if (IsHiddenNewFileOf(name, prefix)) candidates.push_back(name);
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    if (!RemoveIfNoOneHoldsIt(directory->get(), name, user)) continue;
    names.Removed(directory->get(), name);
    ++removed;
  }
  return removed;
}

}  // namespace qav
