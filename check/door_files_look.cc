/*
 * Turns gathered facts into findings on the QAV directory and the door's files: the Judge
 * functions read DirectoryFacts and add good, doubtful or bad news to the Report, with a shell
 * command as remedy where there is one to offer. The commands are text for the reader and are not
 * run here. JudgeLiveAdCount, JudgeLeases and JudgeHolders return at once when facts.look is
 * empty, and JudgeDoorFiles reports the failure behind that. OpenRemedy and MakeMissingFiles are
 * shared, so that one kind of failure gets one kind of command.
 */
#include "check/door_files_look.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "check/open_files.h"
#include "data/qav_directory.h"
#include "data/records.h"
#include "files/file_holder.h"
#include "files/user_name.h"

namespace qav {

namespace {

// Room the night needs besides its largest new ad file: the record, a new STATS.DAT, a torn
// tail set aside.
constexpr std::uint64_t kNightSlack = 64 * 1024;

// Rounds down, and changes unit at ten of the next one so that small amounts keep their detail:
// 10239 stays in bytes, 10240 becomes "10 KB", and one byte less than 10 MB reads "10239 KB".
std::string Amount(std::uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char is needed: toupper is undefined for a negative char, which a
  // high-bit byte in a file name may be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A failed status ends the judging, since the count means nothing then. Otherwise a difference
// between the name asked for and the name found is noted first, and the verdict on the contents
// follows. A torn tail is a warning and not a problem because the night deals with it unaided.
void JudgeNightFile(const DirectoryFacts& facts, const FileLook& file, Report& report) {
  if (!file.status.ok()) {
    report.Problem(FailureText(file.status) + ": the night stops with " +
                       std::to_string(file.status.code) + " before it ages any file",
                   OpenRemedy(facts, file.status));
    return;
  }
  if (const std::string found = BaseName(file.status.path); found != file.name)
    report.Ok(file.name + " is found as " + found);
  if (file.count && file.count->torn > 0) {
    report.Warning(file.name + " ends " + Counted(file.count->torn, "byte", "bytes") +
                   " into an ad (a door stopped inside its write): the night sets them "
                   "aside in " +
                   TornTailName(file.name) + " and keeps every whole ad");
  } else if (file.count) {
    report.Ok(file.name + ": " + std::to_string(file.count->ads) + " ads, whole records, " +
              "readable and writable by " + UserName(facts.user));
  }
}

void JudgeStatsFile(const DirectoryFacts& facts, const DirectoryLook& look, Report& report) {
  // A failed status is worded as for an ad file. Past this line the file could be opened, so
  // absent stats_bytes mean that it is too short for its record.
  if (!look.stats.status.ok()) return JudgeNightFile(facts, look.stats, report);
  if (!look.stats_bytes) {
    report.Problem(std::string(kStatsFileName) + " is " +
                       Counted(look.stats.facts.size, "byte", "bytes") +
                       ", shorter than its one 6-byte record: the night stops with 100 "
                       "before it ages any file (qavcfg completes it)",
                   MakeMissingFiles(facts));
    return;
  }
  report.Ok(std::string(kStatsFileName) + " holds its 6-byte record");
}

void JudgeMessages(const DirectoryFacts& facts, Report& report) {
  const std::string name(kMessagesFileName);
  const FileStatus& status = facts.messages;
  if (status.code == kFileNotFound) {
    report.Problem(name +
                       " is missing: qavbull stops with 2, and the door has no file for its "
                       "messages",
                   MakeMissingFiles(facts));
    return;
  }
  if (!status.ok()) {
    // The file system's answer was a failure, but qavbull needs only to read: a regular file the
    // user can read makes this a warning, anything else a problem. The link is followed so that
    // the target's type is what counts.
    const EntryFacts entry = LookAtEntry(status.path, /*follow=*/true);
    const bool readable = entry.exists && S_ISREG(entry.st.st_mode) && MayAccess(status.path, R_OK);
    if (readable) {
      report.Warning(FailureText(status) + ": qavbull reads it, but a door of " +
                         UserName(facts.user) + "'s cannot add a message",
                     OpenRemedy(facts, status));
    } else {
      report.Problem(FailureText(status) + ": qavbull stops with " + std::to_string(status.code),
                     OpenRemedy(facts, status));
    }
    return;
  }
  // The remainder is the partial message at the end. An empty file has none and is reported as 0
  // whole messages.
  const std::uint64_t torn = facts.messages_facts.size % MessageRecord::kSize;
  if (torn == 0) {
    report.Ok(name + ": " + std::to_string(facts.messages_facts.size / MessageRecord::kSize) +
              " messages, whole records");
    return;
  }
  // The size for truncate, which drops the partial message and nothing before it: three whole
  // messages and one byte over give the size of exactly three.
  const std::uint64_t whole = facts.messages_facts.size - torn;
  report.Warning(name + " ends " + Counted(torn, "byte", "bytes") +
                     " into a message (a door stopped inside its write): qavbull counts "
                     "the whole ones, and a message the door adds after them is out of place; "
                     "with the door stopped, cut the partial one off",
                 "truncate -s " + std::to_string(whole) + " " + ShellWord(status.path));
}

// The door's names that stand more than once, in two cases: the suite takes the one written
// as the table has it, a door under a DOS emulator may take the other.
void JudgeTwoCases(const DirectoryFacts& facts, Report& report) {
  for (const QavFile& file : QavDirectoryFiles()) {
    if (file.role != FileRole::kDoorData && file.role != FileRole::kConfiguration) continue;
    if (file.match != NameMatch::kIgnoringCase) continue;
    std::vector<std::string> same;
    for (const std::string& name : facts.names) {
      // Only the listed name is raised to upper case, so the match relies on the table holding its
      // names in upper case.
      if (Upper(name) == file.name) same.push_back(name);
    }
    if (same.size() < 2) continue;
    std::string listed;
    for (const std::string& name : same) listed += (listed.empty() ? "" : " and ") + name;
    report.Warning(std::string(file.name) + " stands " + std::to_string(same.size()) +
                   " times, as " + listed +
                   ": the suite takes one, a door under a DOS emulator may take another; keep "
                   "the one the door writes and move the others away");
  }
}

}  // namespace

// Gives the command for a file that could not be opened, or an empty string when there is none to
// offer. A missing file goes to MakeMissingFiles; of the other failures, access denied on an
// existing regular file gets a command. For user bbs, a file F of root's with mode 0444 yields
// "chown bbs F && chmod u+w F".
std::string OpenRemedy(const DirectoryFacts& facts, const FileStatus& status) {
  if (status.code == kFileNotFound) return MakeMissingFiles(facts);
  if (status.code != kAccessDenied) return {};
  const EntryFacts entry = LookAtEntry(status.path, /*follow=*/true);
  if (!entry.exists || !S_ISREG(entry.st.st_mode)) return {};
  // The night's user's own file, with its owner's write bit: what the night opens it with.
  const std::string path = ShellWord(status.path);
  std::string remedy;
  if (entry.st.st_uid != facts.user) remedy = "chown " + UserName(facts.user) + " " + path;
  if ((entry.st.st_mode & S_IWUSR) == 0)
    remedy += (remedy.empty() ? "" : " && ") + std::string("chmod u+w ") + path;
  // With nothing collected, the owner and the write bit are already right and access was still
  // denied, so the read bit is asked for as well.
  return remedy.empty() ? "chmod u+rw " + path : remedy;
}

// The "&&" keeps qavcfg from running in the wrong directory when the cd fails. The piped N is used
// whenever the status of QAV.CFG is other than not found, so also when the file is there but could
// not be opened.
std::string MakeMissingFiles(const DirectoryFacts& facts) {
  const std::string go = "cd " + ShellWord(facts.directory) + " && ";
  return go + (facts.config.code == kFileNotFound ? "qavcfg" : "echo N | qavcfg");
}

// Being unable to write does not end the judging, so a lack of room can be told in the same run. A
// read-only mount does end it, as free space is of no use there.
void JudgeDirectory(const DirectoryFacts& facts, Report& report) {
  const std::string& dir = facts.directory;
  const std::string user = UserName(facts.user);
  if (!facts.writable) {
    // Chooses the remedy: an owner lacks just a mode bit, while another user needs the directory
    // made over to them.
    const bool own = facts.entry.exists && facts.entry.st.st_uid == facts.user;
    report.Problem(user + " cannot make files in " + dir + " (mode " + ModeText(facts.entry.st) +
                       ", owner " + UserName(facts.entry.st.st_uid) +
                       "): the night stops with 5 when it makes TEMP.DAT",
                   (own ? "chmod u+w " : "chown " + user + " ") + ShellWord(dir));
  }
  if (!facts.space.known) return;
  if (facts.space.read_only) {
    report.Problem(dir + " lies on a file system mounted read-only: the night stops with 150");
    return;
  }
  // The room needed follows the largest ad file, not the sum of them. With a largest of 1 MB it is
  // 1048576 + 65536 = 1114112 bytes, told as "1088 KB".
  std::uint64_t largest = 0;
  std::string which;
  if (facts.look) {
    for (const FileLook& file : facts.look->ad_files) {
      // The ">=" lets an ad file of 0 bytes still give its name to the message; among equal sizes
      // the last one is named.
      if (file.status.ok() && file.facts.size >= largest) {
        largest = file.facts.size;
        which = file.name;
      }
    }
  }
  if (facts.space.free_bytes < largest + kNightSlack) {
    report.Problem("the file system of " + dir + " has " + Amount(facts.space.free_bytes) +
                   " free, and the night needs about " + Amount(largest + kNightSlack) +
                   " to write the new " + which + ": it stops with 101; make room there");
  } else if (facts.space.counts_inodes && facts.space.free_inodes < 4) {
    report.Problem("the file system of " + dir +
                   " has no free inodes left for the night's new files: it stops with 101; "
                   "make room there");
  } else if (facts.writable) {
    // Asked again because a directory the user cannot write in has its problem above and must not
    // be called good as well.
    report.Ok(user + " may make the night's new files in " + dir + ", with " +
              Amount(facts.space.free_bytes) + " free");
  }
}

// The messages file and the doubled names do not depend on the look, so they are judged even when
// it failed.
void JudgeDoorFiles(const DirectoryFacts& facts, Report& report) {
  if (facts.look) {
    for (const FileLook& file : facts.look->ad_files) JudgeNightFile(facts, file, report);
    JudgeStatsFile(facts, *facts.look, report);
  } else if (facts.look_failure) {
    report.Problem(FailureText(*facts.look_failure) +
                   ": the night stops there before it ages any file");
  }
  JudgeMessages(facts, report);
  JudgeTwoCases(facts, report);
}

void JudgeLiveAdCount(const DirectoryFacts& facts, Report& report) {
  if (!facts.look || !facts.plan.live_now) return;
  std::uint64_t ads = 0;
  for (const FileLook& file : facts.look->ad_files) {
    if (!file.count) return;  // a file the night cannot read: no total to set beside it
    ads += file.count->ads;
  }
  // Owed ads have left the files but are still in the door's count, so they are added: 97 ads and
  // 3 owed should read 100. A sum of 40000 wraps to 40000 - 65536 = -25536.
  const std::uint64_t owed = facts.plan.settled.stats.owed;
  // The door keeps 16 bits: what it should read wraps as its own count does.
  const auto wanted = static_cast<std::int16_t>(static_cast<std::uint16_t>(ads + owed));
  const std::int16_t live = *facts.plan.live_now;
  const std::string owing =
      owed == 0 ? "" : " and " + std::to_string(owed) + " dropped ads still to come off it";
  if (live == wanted) {
    report.Ok("LiveAdCount " + std::to_string(live) + " is the " + std::to_string(ads) +
              " ads of the ad files" + owing);
    return;
  }
  // The low byte is printed first, the order in which the count lies in the file: -25536 is 0x9C40
  // in 16 bits and gives '\100\234'. Three digits to an escape keep it from running into the next
  // one, and the single quotes keep the backslashes from the shell.
  const auto bits = static_cast<std::uint16_t>(wanted);
  char bytes[32];
  // Octal escapes: the printf of every shell (dash's too) reads them, \x it may not.
  std::snprintf(bytes, sizeof bytes, "'\\%03o\\%03o'", bits & 0xFF, bits >> 8);
  // Past 32767 ads the door's count wraps: what it should read is then told as it reads.
  const std::string held = ads + owed == static_cast<std::uint64_t>(wanted)
                               ? ""
                               : " (" + std::to_string(wanted) + " in its 16 bits)";
  // In the command, seek and count=2 confine dd to the two bytes of LiveAdCount, and conv=notrunc
  // keeps what lies behind them in the file.
  report.Warning(
      "LiveAdCount is " + std::to_string(live) + ", but the ad files hold " + std::to_string(ads) +
          " ads" + owing + held + ": the door's count has drifted; to set it with the door stopped",
      "printf " + std::string(bytes) + " | dd of=" + ShellWord(facts.look->stats.status.path) +
          " bs=1 seek=" + std::to_string(StatsRecord::kLiveAdCountOffset) +
          " count=2 conv=notrunc status=none");
}

// Collects the ad files under kWatch in `heard`, and those of them that belong to another user in
// `others` as well. Ownership decides the advice: a chown is offered for the files in `others`,
// and none when the user already owns them all, since the cause then lies with the file system.
void JudgeLeases(const DirectoryFacts& facts, Report& report) {
  if (!facts.look) return;
  std::string heard, others;
  bool all_looked = true;
  for (const FileLook& file : facts.look->ad_files) {
    all_looked = all_looked && file.status.ok();
    if (!file.status.ok() || file.guard != Guard::kWatch) continue;
    heard += (heard.empty() ? "" : " ") + file.name;
    // The blank before each path lets the list follow the user's name directly in the chown
    // command.
    if (file.facts.owner != facts.user) others += " " + ShellWord(file.status.path);
  }
  const std::string user = UserName(facts.user);
  if (heard.empty()) {
    // An ad file whose look failed was skipped above, so "every ad file" could not be claimed;
    // JudgeDoorFiles reports that file.
    if (all_looked)
      report.Ok(
          "the night can take a lease on every ad file: a door's writes wait "
          "while it replaces a file");
    return;
  }
  const std::string what =
      "no lease can be had on " + heard + " (this run is " + user +
      (others.empty() ? "; the file system gives none" : ", not the files' owner") +
      "): the night hears the doors' writes instead, and a door that holds "
      "one open for writing from before the night may lose the ads it "
      "writes after the rename";
  report.Warning(what, others.empty() ? "" : "chown " + user + others);
}

// Open descriptors are matched to files by FileIdentity and not by path, so a process still
// holding an ad file that was replaced is found under its kept-old name.
void JudgeHolders(const DirectoryFacts& facts, const std::vector<OpenDescriptor>& open,
                  Report& report) {
  if (!facts.look) return;
  std::vector<std::pair<std::string, FileIdentity>> files;
  auto add = [&files](const std::string& name, const FileStatus& status, const FileFacts& f) {
    // A file that failed its look has no facts to make an identity from and is left out.
    if (status.ok()) files.emplace_back(name, FileIdentity::Of(f));
  };
  for (const FileLook& file : facts.look->ad_files) {
    add(file.name, file.status, file.facts);
    if (file.kept_old) files.emplace_back(KeptOldName(file.name), FileIdentity::Of(*file.kept_old));
  }
  add(facts.look->stats.name, facts.look->stats.status, facts.look->stats.facts);
  add(std::string(kMessagesFileName), facts.messages, facts.messages_facts);
  add(std::string(kConfigFileName), facts.config, facts.config_facts);
  const std::vector<OpenFile> held = ProcessesHolding(open, files);
  for (const OpenFile& holder : held) {
    const std::string who = DescribeProcess(holder.pid);
    // STATS.DAT is shut out although the night writes it too: it is changed in place under the
    // record lock, so a door holding it open does not make the night wait. FindQavFile can return
    // null, hence the test before its result is used.
    const bool ad_file = FindQavFile(holder.name) != nullptr &&
                         FindQavFile(holder.name)->night_writes && holder.name != kStatsFileName;
    if (holder.writing && ad_file) {
      report.Warning(who + " holds " + holder.name +
                     " open for writing: tonight's night waits "
                     "for it (--busy-wait, 600 s), then leaves it unaged and ends with 75");
    } else if (holder.name.starts_with(kKeptOldPrefix)) {
      report.Ok(who + " holds " + holder.name + ", an ad file the night replaced, open" +
                (holder.writing ? " for writing: the next night moves what it writes there" : ""));
    } else if (holder.writing && holder.name == kStatsFileName) {
      report.Ok(who + " holds " + holder.name +
                " open for writing: the night lowers LiveAdCount "
                "in place, under the record lock");
    } else {
      report.Ok(who + " holds " + holder.name + " open" + (holder.writing ? " for writing" : "") +
                ": nothing the night waits for");
    }
  }
  if (held.empty()) report.Ok("no process holds a door file open now");
}

}  // namespace qav
