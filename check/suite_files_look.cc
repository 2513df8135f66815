/*
 * Judges the files the suite makes for itself beside the ads: the lock file, work files, kept old
 * files, torn tails and half-written bulletins. JudgeSuiteFiles looks at the lock first, because
 * its holders decide the rest: while a run is at work its work files are in use, and telling the
 * sysop to remove them would harm it. Torn tails are reported in either case. The checks change
 * nothing; they report findings, mostly with a shell command as remedy.
 */
#include "check/suite_files_look.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>

#include "data/category.h"
#include "data/qav_directory.h"
#include "files/user_name.h"
#include "process/run_lock.h"

namespace qav {

namespace {

// Read and write for the owner alone; MakeLockFile's command spells out the same mode and must
// change with it.
constexpr mode_t kLockMode = 0600;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The command copies /dev/null, which makes an empty file with its owner and mode set in one step.
std::string MakeLockFile(const DirectoryFacts& facts, const std::string& path) {
  return "install -o " + UserName(facts.user) + " -m 600 /dev/null " + ShellWord(path);
}

// A lock file that is not the user's alone: the next run makes it afresh where it may rename a
// new one over it (not another user's file in a sticky directory).
void JudgeLockOwner(const DirectoryFacts& facts, const std::string& path, const struct stat& st,
                    Report& report) {
  const std::string what =
      "the lock file " + path + " is " + UserName(st.st_uid) + "'s, mode " + ModeText(st);
  // In a sticky directory the right to write is not enough to rename over a file that belongs to
  // someone else.
  const bool sticky = facts.entry.exists && (facts.entry.st.st_mode & S_ISVTX) != 0;
  // The user's own file with the wrong mode can be replaced even in a sticky directory, so only
  // another owner's file there makes it a problem.
  if (facts.writable && !(sticky && st.st_uid != facts.user)) {
    report.Warning(what +
                   ": others could hold the lock on it; the next run makes it afresh, "
                   "" +
                   UserName(facts.user) + "'s alone");
    return;
  }
  report.Problem(what + ", and " + UserName(facts.user) +
                     " cannot make it afresh: every run but the dry run stops with 77",
                 "rm " + ShellWord(path) + " && " + MakeLockFile(facts, path));
}

// The lock file; returns the processes holding it now.
std::vector<pid_t> JudgeLockFile(const DirectoryFacts& facts, Report& report) {
  const std::string path = facts.PathOf(kLockFileName);
  const EntryFacts entry = LookAtEntry(path);
  if (!entry.exists) {
    // A missing lock file matters only where the user could not make one.
    if (facts.writable) {
      report.Ok("no lock file yet: the first run that changes files makes it");
    } else {
      report.Problem(UserName(facts.user) + " cannot make the lock file in " + facts.directory +
                         ": every run but the dry run stops with 77",
                     MakeLockFile(facts, path));
    }
    return {};
  }
  const struct stat& st = entry.st;
  // A lock belongs to the file and not to its name. With a second hard link, a run elsewhere could
  // hold the same lock under another name, so a link count other than 1 is turned down like a link
  // or a directory.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    // The order matters: a regular file reaches this point only because of its link count, which
    // is why it is called a second name.
    const char* what = S_ISLNK(st.st_mode)   ? "a link"
                       : S_ISDIR(st.st_mode) ? "a directory"
                       : S_ISREG(st.st_mode) ? "a second name of another file"
                                             : "no plain file";
    report.Problem(path + " is " + what + ", not the suite's lock file: every run stops with 77",
                   (S_ISDIR(st.st_mode) ? "rmdir " : "rm ") + ShellWord(path));
    return {};
  }
  // The mask takes in the set-id and sticky bits as well, so a file with one of them set is not
  // accepted as 0600.
  if (st.st_uid == facts.user && (st.st_mode & 07777) == kLockMode) {
    report.Ok("the lock file is " + UserName(st.st_uid) + "'s alone, mode 0600");
  } else {
    JudgeLockOwner(facts, path, st, report);
  }
  // /proc/locks names a locked file by device and inode, not by path, so the numbers of the entry
  // just looked at are what finds its holders.
  const std::vector<pid_t> holders =
      LockHolders(ReadWhole("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
  for (pid_t holder : holders) {
    report.Warning(ProcessName(holder) + " holds the lock of " + facts.directory +
                   " now: a night that starts meanwhile waits for it (--wait) or stops with 75");
  }
  if (holders.empty()) report.Ok("no run holds the lock now");
  return holders;
}

void Leftover(const DirectoryFacts& facts, const std::string& name, const std::string& what,
              Report& report) {
  report.Warning(name + " was left by " + what, "rm " + ShellWord(facts.PathOf(name)));
}

// TEMP.DAT and the work files of the record, STATS.DAT and the lock file.
void JudgeWorkFiles(const DirectoryFacts& facts, Report& report) {
  if (facts.Lists(kTempFileName)) {
    // Stays empty when the ad files were not looked at, and TEMP.DAT is then reported as a plain
    // leftover.
    std::vector<std::string> missing;
    if (facts.look) {
      for (const FileLook& file : facts.look->ad_files)
        if (file.status.code == kFileNotFound) missing.push_back(file.name);
    }
    if (missing.empty()) {
      Leftover(facts, std::string(kTempFileName),
               "a night cut short: the next night makes it afresh", report);
    } else {
      // With an ad file missing, TEMP.DAT may be the last copy of its ads, so the remedy is to
      // rename it and not to remove it. That works only if a single file is missing; with two or
      // more nothing tells whose ads it holds, and no command is offered.
      report.Problem(std::string(kTempFileName) + " stands beside the missing " + missing[0] +
                         ": it may hold that file's ads from a night cut short, and the night "
                         "stops with 2 until one of them is put right",
                     missing.size() == 1 ? "mv " + ShellWord(facts.PathOf(kTempFileName)) + " " +
                                               ShellWord(facts.PathOf(missing[0]))
                                         : "");
    }
  }
  for (std::string_view work : {kNightRecordWorkName, kStatsWorkName, kLockFileWorkName}) {
    if (facts.Lists(work))
      Leftover(facts, std::string(work), "a run cut short: the next run makes it afresh", report);
  }
  for (const std::string& name : facts.names) {
    // The work file's name ends in characters that vary, so it is found by its pattern among the
    // directory's names and not by one fixed name.
    if (IsHiddenNewFile(name, kConfigFileName))
      Leftover(facts, name, "a qavcfg cut short: the next qavcfg removes it", report);
  }
}

// Kept old files the record does not name.
void JudgeKeptOld(const DirectoryFacts& facts, Report& report) {
  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    const std::string kept = KeptOldName(name);
    // A kept file that the record names is still part of a night's work, and the next night deals
    // with it.
    if (!facts.Lists(kept) || facts.record.File(name).kept) continue;
    report.Warning(kept + " is an old " + name +
                       " a night kept for a door's late ads, but the "
                       "night record does not name it: no night moves anything from it; compare "
                       "it with " +
                       name + ", then remove it",
                   "rm " + ShellWord(facts.PathOf(kept)));
  }
}

// The unfinished ads the night set aside, for the sysop to look at.
void JudgeTornTails(const DirectoryFacts& facts, Report& report) {
  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    const std::string torn = TornTailName(name);
    if (!facts.Lists(torn)) continue;
    const EntryFacts entry = LookAtEntry(facts.PathOf(torn));
    // The file may vanish between the listing and this look; its size is then given as 0.
    const auto size = static_cast<std::uint64_t>(entry.exists ? entry.st.st_size : 0);
    report.Warning(torn + " holds " + Counted(size, "byte", "bytes") +
                       " of ads a door left unfinished at the end of " + name +
                       ", set aside by the night: look at them, then remove it",
                   "rm " + ShellWord(facts.PathOf(torn)));
  }
}

void JudgeBulletinLeftovers(const BulletinPlaces& places, Report& report) {
  for (const BulletinPlaces::Bulletin& bulletin : places.bulletins) {
    // A bulletin directory that can't be listed gives no names and is passed over without a
    // finding.
    for (const std::string& name :
         NamesIn(bulletin.directory).value_or(std::vector<std::string>{})) {
      if (!IsHiddenNewFile(name, bulletin.name)) continue;
      const std::string path = bulletin.directory + "/" + name;
      report.Warning(path + " was left by a qavbull cut short: the next qavbull removes it",
                     "rm " + ShellWord(path));
    }
  }
}

}  // namespace

// Tells whether `name` is a dot, the target's name in either case, another dot and six letters or
// digits. For the target QAV.CFG, .qav.cfg.aB3x9Z fits: 1 + 7 + 7 = 15 characters, the middle
// equal but for case, and the tail .aB3x9Z.
bool IsHiddenNewFile(std::string_view name, std::string_view target) {
  constexpr std::size_t kTail = 7;  // ".xxxxxx"
  // Comes first, as the indexes and substr calls below rely on the exact length.
  if (name.size() != target.size() + 1 + kTail || name[0] != '.') return false;
  if (!SameIgnoringCase(name.substr(1, target.size()), target)) return false;
  const std::string_view tail = name.substr(1 + target.size());
  if (tail[0] != '.') return false;
  for (char c : tail.substr(1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void JudgeSuiteFiles(const DirectoryFacts& facts, const BulletinPlaces& places, Report& report) {
  // No holders also covers a lock file that is missing or not a plain file; leftovers are judged
  // then too.
  if (JudgeLockFile(facts, report).empty()) {
    JudgeWorkFiles(facts, report);
    JudgeKeptOld(facts, report);
    JudgeBulletinLeftovers(places, report);
  } else {
    report.Ok("a run is at work: the work files are its own, not leftovers");
  }
  JudgeTornTails(facts, report);
}

}  // namespace qav
