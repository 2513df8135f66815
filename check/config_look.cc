#include "check/config_look.h"

#include <unistd.h>

#include <cctype>

#include "data/config_file.h"
#include "data/qav_directory.h"
#include "files/dos_path.h"
#include "files/user_name.h"

namespace qav {

namespace {

constexpr const char* kLineNames[] = {"the BBS type",
                                      "the door-file directory",
                                      "the BBS name",
                                      "the sysop",
                                      "the locked baud rate",
                                      "the colour bulletin",
                                      "the black-and-white bulletin"};

std::string LineName(int line) {
  return "line " + std::to_string(line) + " of QAV.CFG (" + kLineNames[line - 1] + ")";
}

std::string RunSetUp(const DirectoryFacts& facts) {
  return "cd " + ShellWord(facts.directory) + " && qavcfg";
}

// The host path of a bulletin, whole, and the directory it is written in.
std::pair<std::string, std::string> HostPlace(const DirectoryFacts& facts, std::string host) {
  // A relative path such as C.ANS is taken to lie in the QAV directory.
  if (host.empty() || host[0] != '/') host = facts.PathOf(host);
  const std::size_t slash = host.rfind('/');
  // A slash at index 0 is the root itself and must be kept: "/c.ans" gives "/", while
  // "/srv/bbs/c.ans" gives "/srv/bbs".
  const std::string directory = slash == 0 ? "/" : host.substr(0, slash);
  return {host, directory};
}

// The directory a bulletin is written in: there, a directory, one the user may make files in,
// on a file system that takes writes. False when qavbull would stop there.
bool JudgeBulletinDirectory(const DirectoryFacts& facts, int line, const std::string& directory,
                            Report& report) {
  const std::string user = UserName(facts.user);
  const EntryFacts entry = LookAtEntry(directory, /*follow=*/true);
  const std::string what = "the directory " + directory + " of " + LineName(line);
  if (!entry.exists) {
    report.Problem(what + " is missing: qavbull stops with 3", "mkdir -p " + ShellWord(directory));
    return false;
  }
  // Asked after the test for existence, because the mode describes something only when the entry
  // was found.
  if (!S_ISDIR(entry.st.st_mode)) {
    report.Problem(what + " is no directory: qavbull stops with 3");
    return false;
  }
  // Making a file in a directory takes both write and search permission on it.
  if (!MayAccess(directory, W_OK | X_OK)) {
    // The owner can mend the mode alone; for anyone else's directory the suggested command changes
    // the owner instead.
    const bool own = entry.st.st_uid == facts.user;
    report.Problem(user + " cannot make files in " + what + " (mode " + ModeText(entry.st) +
                       ", owner " + UserName(entry.st.st_uid) + "): qavbull stops with 5",
                   (own ? "chmod u+w " : "chown " + user + " ") + ShellWord(directory));
    return false;
  }
  if (SpaceAt(directory).read_only) {
    report.Problem(what + " lies on a file system mounted read-only: qavbull stops with 150");
    return false;
  }
  return true;
}

// Blanks before or after a path are part of the name qavbull writes.
void JudgeBlanks(const DirectoryFacts& facts, int line, const std::string& path, Report& report) {
  // front() and back() need a path of at least one character; the caller has already returned on
  // an empty one.
  const bool before = path.front() == ' ' || path.front() == '\t';
  const bool after = path.back() == ' ' || path.back() == '\t';
  if (!before && !after) return;
  report.Problem(LineName(line) + " is \"" + path + "\", with blanks " +
                     (after ? "after" : "before") +
                     " the path: qavbull writes a file whose name holds them, and the BBS goes "
                     "on showing the old bulletin",
                 after && !before ? "sed -i '" + std::to_string(line) + "s/[ \\t]*\\r$/\\r/' " +
                                        ShellWord(facts.PathOf(kConfigFileName))
                                  : RunSetUp(facts));
}

void JudgeBulletinPath(FileSystem& files, const DirectoryFacts& facts, int line,
                       const std::string& path, BulletinPlaces& places, Report& report) {
  const std::string bulletin = kLineNames[line - 1];
  // 0 and an empty line differ: 0 makes no bulletin, while an empty line sends it to standard
  // output and earns a warning.
  if (IsNoBulletin(path)) return report.Ok(LineName(line) + " is 0: no such bulletin is made");
  if (path.empty()) {
    report.Warning(LineName(line) + " is empty: qavbull writes " + bulletin +
                   " to standard output (under cron, a mail every night); 0 makes none");
    return;
  }
  // Blanks do not end the look: the path is judged further just as it stands, blanks included.
  JudgeBlanks(facts, line, path, report);
  std::string host;
  // The cast matters: isalpha is undefined for a negative char, which a byte above 127 can be.
  const bool on_drive =
      path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (on_drive) places.drives.emplace_back(line, drive);
  if (TranslatePath(files.Drives(), path, &host) != kOk) {
    report.Problem(LineName(line) + ", " + path + ", lies on drive " + drive +
                   ":, which QAV_DRIVE_" + drive +
                   " does not map in this environment: qavbull stops with 3; set it where "
                   "qavbull runs (the cron line, the unit's Environment=)");
    return;
  }
  const auto [whole, directory] = HostPlace(facts, host);
  // A directory that fails has been reported already, and its bulletin is not added to `places`.
  if (!JudgeBulletinDirectory(facts, line, directory, report)) return;
  // Added before the target is examined, so a path that turns out to name a directory is listed
  // too.
  places.bulletins.push_back({line, directory, whole.substr(whole.rfind('/') + 1)});
  // Links are followed, so the target is judged by what it points to. A pipe or a character device
  // such as /dev/null is written straight; a regular file or a target not there yet falls to the
  // last branch.
  const EntryFacts target = LookAtEntry(whole, /*follow=*/true);
  if (target.exists && S_ISDIR(target.st.st_mode)) {
    report.Problem(LineName(line) + " names the directory " + whole + ": qavbull stops with 5");
  } else if (target.exists && (S_ISFIFO(target.st.st_mode) || S_ISCHR(target.st.st_mode))) {
    report.Ok(LineName(line) + " is " + whole + ", written straight");
  } else {
    report.Ok(LineName(line) + " goes to " + whole +
              (on_drive ? std::string(" (drive ") + drive + ": is QAV_DRIVE_" + drive + ")" : ""));
  }
}

void JudgeShape(const DirectoryFacts& facts, const BulletinPaths& paths, Report& report) {
  const std::string path = ShellWord(paths.path);
  if (paths.shape == ConfigShape::kLoneLineFeeds) {
    report.Problem(
        "QAV.CFG's lines end in LF alone (a Linux editor's): the door and qavbull "
        "read them as one line, and qavbull stops with 65",
        "unix2dos " + path);
  } else if (paths.shape == ConfigShape::kTooFewLines) {
    report.Problem("QAV.CFG has " + std::to_string(paths.lines) +
                       " of its seven lines: qavbull stops with 65 before it writes a bulletin",
                   RunSetUp(facts));
  } else {
    report.Ok("QAV.CFG has its seven lines, each ended by CR LF");
  }
}

void JudgeDoorSettings(const DirectoryFacts& facts, const BulletinPaths& paths, Report& report) {
  for (std::size_t i = 0; i < paths.door_settings.size(); ++i) {
    const std::size_t length = paths.door_settings[i].size();
    // A setting exactly as long as its limit passes. Index i stands for line i + 1, hence the
    // shift in the message.
    if (length <= kDoorSettingLengths[i]) continue;
    report.Warning(LineName(static_cast<int>(i) + 1) + " is " + std::to_string(length) +
                       " characters, and the door takes " + std::to_string(kDoorSettingLengths[i]) +
                       " of them",
                   RunSetUp(facts));
  }
}

}  // namespace

BulletinPlaces JudgeConfig(FileSystem& files, const DirectoryFacts& facts, Report& report) {
  BulletinPlaces places;
  BulletinPaths paths;
  try {
    paths = ReadBulletinPaths(files);
  } catch (const RunTimeError& error) {
    // A missing file comes first because running qavcfg cures it. Otherwise the recorded failure
    // gives the fuller text, and the bare code serves when there is none.
    if (error.code == kFileNotFound) {
      report.Problem("QAV.CFG is missing: the door has no settings, and qavbull stops with 2",
                     RunSetUp(facts));
    } else if (error.failure) {
      report.Problem(FailureText(*error.failure) + ": qavbull stops with " +
                     std::to_string(error.code));
    } else {
      report.Problem("QAV.CFG cannot be read: qavbull stops with " + std::to_string(error.code));
    }
    return places;
  }
  JudgeShape(facts, paths, report);
  if (paths.shape != ConfigShape::kSevenLines) return places;
  JudgeDoorSettings(facts, paths, report);
  JudgeBulletinPath(files, facts, 6, paths.ColorBulletinPath, places, report);
  JudgeBulletinPath(files, facts, 7, paths.MonoBulletinPath, places, report);
  return places;
}

}  // namespace qav
