#include "process/root_run.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "data/config_file.h"
#include "data/qav_directory.h"
#include "files/case_blind_names.h"
#include "files/controllers.h"
#include "files/dos_path.h"
#include "files/path_walk.h"
#include "process/run_lock.h"

namespace qav {

namespace {

constexpr uid_t kRoot = 0;

std::string Because(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// The bulletin paths of QAV.CFG, read as root through the walk; none when it cannot be read
// (the run itself will say why).
std::vector<std::string> BulletinPathsOf(FileSystem& files) {
  std::vector<std::string> host_paths;
  try {
    BulletinPaths paths = ReadBulletinPaths(files);
    for (const std::string& path : {paths.ColorBulletinPath, paths.MonoBulletinPath}) {
      std::string host;
      if (path.empty() || IsNoBulletin(path) || TranslatePath(files.Drives(), path, &host) != kOk)
        continue;
      host_paths.push_back(host);
    }
  } catch (const RunEnd&) {
  }
  return host_paths;
}

// /dev/null and /dev/zero drop what is written, /dev/full refuses it: whoever may write them
// (everyone) steers nothing of the run's.
bool DiscardsOrRefusesWrites(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const dev_t device = st.st_rdev;
  return device == makedev(1, 3) || device == makedev(1, 5) || device == makedev(1, 7);
}

// Who can change what a run finds through the entry. In a sticky directory that others may
// write (/tmp, /var/tmp) they can add names, but neither remove nor rename an entry of
// another's: the entries the run passes through there, and their owners, count on their own.
Controllers ControllersOfInput(const InputEntry& entry) {
  if (DiscardsOrRefusesWrites(entry.st)) return {};
  if (S_ISDIR(entry.st.st_mode) && (entry.st.st_mode & S_ISVTX) != 0) {
    Controllers owner;
    owner.users.insert(entry.st.st_uid);
    return owner;
  }
  return ControllersOf(entry.st, entry.acl);
}

// "/srv/bbs/qav (mode 2775, owner root, group bbs, ACL u:peer)", the group and the ACL's
// entries only where they may write.
std::string Described(const InputEntry& entry, const Controllers& controllers) {
  if (S_ISLNK(entry.st.st_mode))
    return entry.path + " (a link of " + UserName(entry.st.st_uid) + ")";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.st.st_mode & 07777));
  std::string text = entry.path + " (mode " + mode + ", owner " + UserName(entry.st.st_uid);
  if (controllers.group_writes) text += ", group " + GroupName(entry.st.st_gid);
  std::string acl;
  for (uid_t user : controllers.acl_users) acl += " u:" + UserName(user);
  for (gid_t group : controllers.acl_groups) acl += " g:" + GroupName(group);
  if (!acl.empty()) text += ", ACL" + acl;
  return text + ")";
}

std::string NamesOf(const std::set<uid_t>& users) {
  Controllers some;
  some.users = users;
  return some.Names();
}

// What takes away the right of `user` to change the entry, every way it has one, `keeper`
// keeping the entry where `user` owns it: "chown bbs FILE", "setfacl -x u:peer FILE".
void AddRemedies(const InputEntry& entry, const Controllers& controllers, uid_t user, uid_t keeper,
                 std::vector<std::string>* remedies) {
  auto add = [remedies](std::string remedy) {
    if (std::find(remedies->begin(), remedies->end(), remedy) == remedies->end())
      remedies->push_back(std::move(remedy));
  };
  if (user == entry.st.st_uid) add("chown " + UserName(keeper) + " " + entry.path);
  if (controllers.acl_users.contains(user))
    add("setfacl -x u:" + UserName(user) + " " + entry.path);
  for (gid_t group : controllers.acl_groups) {
    if (MembersOf(group).contains(user)) add("setfacl -x g:" + GroupName(group) + " " + entry.path);
  }
  if (controllers.group_writes && MembersOf(entry.st.st_gid).contains(user))
    add("chmod g-w " + entry.path);
}

// "chmod o-w FILE", or the remedies for each of `users` joined.
std::string RemedyText(const InputEntry& entry, const Controllers& controllers,
                       const std::set<uid_t>& users, uid_t keeper) {
  if (controllers.everyone) return "chmod o-w " + entry.path;
  std::vector<std::string> remedies;
  for (uid_t user : users) AddRemedies(entry, controllers, user, keeper, &remedies);
  std::string text;
  for (const std::string& remedy : remedies) text += (text.empty() ? "" : " and ") + remedy;
  return text;
}

constexpr std::string_view kUntouched = "; nothing was touched";

// The verdict that stops a run at `entry`: what lets others in, the command that takes them
// out (if any), and the line the run stops with, which offers the user's own run first.
RootRunVerdict Refused(const InputEntry& entry, std::string cause, std::string remedy,
                       std::string_view offer) {
  RootRunVerdict verdict;
  verdict.kind = RootRunVerdict::kRefuse;
  verdict.entry = entry.path;
  verdict.refusal = cause + (remedy.empty() ? "" : std::string(offer) + remedy);
  verdict.refusal += kUntouched;
  verdict.cause = std::move(cause);
  verdict.remedy = std::move(remedy);
  return verdict;
}

RootRunVerdict Unreadable(const InputEntry& entry, int error) {
  return Refused(entry,
                 "cannot read the ACL of " + entry.path + " (" + std::strerror(error) +
                     "), so who may change it cannot be told",
                 "", "");
}

// An entry that lets a second user in (or everyone): what and what to do.
RootRunVerdict Refusal(const InputEntry& entry, const Controllers& others,
                       const std::set<uid_t>& earlier) {
  if (others.acl_error != 0) return Unreadable(entry, others.acl_error);
  std::set<uid_t> unwanted = others.users;
  std::string who;
  if (others.everyone) {
    who = "every user of the machine";
  } else if (earlier.empty()) {
    who = NamesOf(others.users);
    unwanted.erase(entry.st.st_uid);  // the first entry that lets two in: its owner may keep it
  } else {
    for (uid_t user : earlier) unwanted.erase(user);
    who = NamesOf(unwanted) + " beside " + NamesOf(earlier);
  }
  const uid_t keeper = earlier.empty() ? 0 : *earlier.begin();
  return Refused(
      entry, Described(entry, others) + " lets " + who + " change what this run reads and writes",
      RemedyText(entry, others, unwanted, keeper),
      "; run it as the BBS's user (User= in the unit, or that user's crontab) or ");
}

// One of the suite's own files (or an entry on its way) that a user other than root and
// `elected` can change.
RootRunVerdict SuiteFileRefusal(const InputEntry& entry, const Controllers& others, uid_t elected) {
  std::set<uid_t> allowed = {kRoot, elected};
  std::set<uid_t> unwanted;
  for (uid_t user : others.users) {
    if (!allowed.contains(user)) unwanted.insert(user);
  }
  const std::string who = others.everyone ? "every user of the machine" : NamesOf(unwanted);
  RootRunVerdict verdict =
      Refused(entry,
              Described(entry, others) + " is one of the suite's own files, which only " +
                  NamesOf(allowed) + " may change, yet " + who + " can",
              RemedyText(entry, others, unwanted, elected), "; ");
  // Removed, one of the suite's files is made afresh by the next run.
  if (!S_ISDIR(entry.st.st_mode)) {
    verdict.refusal.insert(verdict.refusal.size() - kUntouched.size(), " or remove it");
  }
  return verdict;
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
  now.erase(std::unique(now.begin(), now.end()), now.end());
  std::vector<gid_t> wanted = groups;
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (now != wanted) return false;
  return uid == 0 || setuid(0) != 0;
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
    if (count <= asked) count = asked * 2;
  }
  return false;
}

}  // namespace

std::vector<InputEntry> GatherInputs(FileSystem& files, CaseBlindNames& names, bool bulletins) {
  std::vector<InputEntry> entries;
  // Whether the walk under way is of a file whose controllers choose the run's user.
  bool elects = true;
  auto watch = [&entries, &elects](const std::string& path, const struct stat& st,
                                   const WriteGrants& acl) {
    auto same = [&st](const InputEntry& seen) {
      return seen.st.st_dev == st.st_dev && seen.st.st_ino == st.st_ino;
    };
    auto seen = std::find_if(entries.begin(), entries.end(), same);
    if (seen == entries.end()) {
      entries.push_back({path, st, acl, elects});
    } else {
      seen->elects = seen->elects || elects;
    }
  };
  // Forty-odd names, all from where the run stands: where the walks start is asked once.
  StayingInDirectory stay;
  PathWalk walk(kRoot, &names, files.Drives().current_directory, watch);
  PathWalk exact(kRoot, nullptr, files.Drives().current_directory, watch);
  Place place;
  // Every name of the directory's table that a run may read or write; the hidden new files of a
  // text replacement are only made afresh and swept, never read.
  for (const std::string& name : QavFileNames()) {
    const QavFile& file = *FindQavFile(name);
    PathWalk& by_name = file.match == NameMatch::kIgnoringCase ? walk : exact;
    elects = file.role == FileRole::kDoorData || file.role == FileRole::kConfiguration;
    by_name.ToEnd(name, &place);
  }
  elects = true;
  if (bulletins) {
    for (const std::string& path : BulletinPathsOf(files)) walk.ToEnd(path, &place);
  }
  return entries;
}

RootRunVerdict JudgeInputs(const std::vector<InputEntry>& entries) {
  std::set<uid_t> users;
  std::string first_entry;
  for (const InputEntry& entry : entries) {
    if (!entry.elects) continue;
    Controllers others = ControllersOfInput(entry);
    others.users.erase(0);
    std::set<uid_t> together = users;
    together.insert(others.users.begin(), others.users.end());
    if (others.everyone || others.acl_error != 0 || together.size() > 1)
      return Refusal(entry, others, users);
    if (users.empty() && !together.empty()) first_entry = entry.path;
    users = std::move(together);
  }
  const uid_t elected = users.empty() ? kRoot : *users.begin();
  // The suite's own files are judged by the user the door's files chose: a record or a lock
  // file another user planted chooses nobody, it stops the run.
  for (const InputEntry& entry : entries) {
    if (entry.elects) continue;
    Controllers others = ControllersOfInput(entry);
    if (others.acl_error != 0) return Unreadable(entry, others.acl_error);
    if (!others.OnlyAmong(kRoot, elected)) return SuiteFileRefusal(entry, others, elected);
  }
  if (users.empty()) return {};
  RootRunVerdict verdict;
  verdict.kind = RootRunVerdict::kTakeOn;
  verdict.user = elected;
  verdict.entry = first_entry;
  return verdict;
}

std::string TakeOnUser(uid_t uid, const std::string& entry) {
  errno = 0;
  const passwd* user = getpwuid(uid);
  if (user == nullptr) {
    if (errno != 0) return Because("cannot look up the owner of " + entry, errno);
    const bool directory = entry == "the current directory";
    return entry + " belongs to uid " + std::to_string(uid) +
           ", which has no account here; run as that user or give " +
           (directory ? "the directory" : "it") + " to one";
  }
  const gid_t gid = user->pw_gid;
  const std::string name = user->pw_name;
  std::vector<gid_t> groups;
  if (!GroupsOf(*user, &groups)) return "cannot list the groups of " + name;
  const std::string becoming = "cannot take on the user " + name + " who controls " + entry;
  if (setgroups(groups.size(), groups.data()) != 0) return Because(becoming, errno);
  if (setresgid(gid, gid, gid) != 0) return Because(becoming, errno);
  if (setresuid(uid, uid, uid) != 0) return Because(becoming, errno);
  if (!IsNowOnly(uid, gid, groups)) return becoming + ": the change did not hold";
  return {};
}

RunUserOutcome ActAsTheInputsUser(FileSystem& files, bool bulletins, uid_t user) {
  if (user != kRoot) return {user, ""};
  // The host's own listings: a QAV directory of thousands of files is read once a run, not
  // once more for this look.
  RootRunVerdict verdict = JudgeInputs(GatherInputs(files, HostCaseBlindNames(), bulletins));
  if (verdict.kind == RootRunVerdict::kRefuse) return {user, verdict.refusal};
  if (verdict.kind == RootRunVerdict::kStayRoot) return {user, ""};
  const bool here = verdict.entry == files.Drives().current_directory;
  std::string refused = TakeOnUser(verdict.user, here ? "the current directory" : verdict.entry);
  return {refused.empty() ? verdict.user : user, refused};
}

}  // namespace qav
