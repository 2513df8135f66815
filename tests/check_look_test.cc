// qavcheck from the sysop's side: the command each finding gives mends it, every problem at
// once is found, and a look changes nothing, whatever it finds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/check_site.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// The command a finding gives, run by the sysop (the BBS's user, or root for a chown), mends
// what the line said: the next look no longer says it.
TEST(QavCheck, EachFixMendsWhatItsLineSays) {
  if (CheckUsers() == nullptr) GTEST_SKIP() << kNeedsUsers;
  struct Fix {
    const char* name;
    std::function<void(CheckSite&)> plant;
    bool as_root;
    bool clean_after;  // nothing else was wrong
  };
  // Each plant runs in a site that is clean as made, and the test reads only the first line of the
  // look, so the planted fault has to be what that line tells of.
  const Fix kFixes[] = {
      {"a read-only ad file", [](CheckSite& s) { chmod((s.Qav() / "FREE.DAT").c_str(), 0444); },
       false, true},
      {"an ad file missing", [](CheckSite& s) { fs::remove(s.Qav() / "GARAGE.DAT"); }, false,
       false},
      {"LiveAdCount off",
       [](CheckSite& s) { s.WriteDoorFile("STATS.DAT", StatsBytes(7, -300, 9)); }, false, true},
      {"blanks after a bulletin path",
       [](CheckSite& s) { s.WriteConfig(s.Bulletin("QAVBULL.ANS") + " \t ", "0"); }, false, true},
      {"a torn message",
       [](CheckSite& s) { s.WriteDoorFile("MESSAGES.DAT", std::string(800, '\0')); }, false, true},
      {"no lease",
       [](CheckSite& s) {
         // The BBS's user can still write the file through its group, but Linux grants a lease
         // only to the file's owner or to a process with CAP_LEASE. Only root can give the file
         // back, hence as_root.
         lchown((s.Qav() / "PETS.DAT").c_str(), 0, s.users().bbs.gid);
         chmod((s.Qav() / "PETS.DAT").c_str(), 0664);
       },
       true, true},
      {"TEMP.DAT beside a missing ad file",
       [](CheckSite& s) { fs::rename(s.Qav() / "L&F.DAT", s.Qav() / "TEMP.DAT"); }, false, false},
      {"an ad file of root's, read-only",
       [](CheckSite& s) {
         // Two faults in one file: as clean_after is set, the one command has to mend both the
         // owner and the mode.
         s.Give(s.Qav() / "FREE.DAT", &kRootUser);
         chmod((s.Qav() / "FREE.DAT").c_str(), 0444);
       },
       true, true},
      {"the QAV directory root's", [](CheckSite& s) { s.Give(s.Qav(), &kRootUser); }, true, true},
      {"the bulletins' directory missing",
       [](CheckSite& s) { s.WriteConfig(s.Bulletin("new/B.ANS"), "0"); }, false, true},
      {"a lock file that is a directory",
       [](CheckSite& s) {
         // The test runs as root, so the new directory would be root's until Give hands it to the
         // BBS's user, who runs this fix.
         fs::create_directory(s.Qav() / ".qav.lock");
         s.Give(s.Qav() / ".qav.lock");
       },
       false, true},
      {"a record that is none",
       [](CheckSite& s) {
         // The owner and the mode 0600 are those WriteRecord gives a good record, so only the
         // bytes are wrong.
         s.WriteDoorFile(".qav.night", "not a record");
         chmod((s.Qav() / ".qav.night").c_str(), 0600);
       },
       false, true},
      {"a backup restored after the night",
       [](CheckSite& s) {
         // The record says every ad file was aged a minute ago, while the files are then dated
         // three days back: older than their own ageing, as files from a backup are.
         s.WriteRecord([](NightRecord& r) {
           for (AdFileEntry& e : r.files) e.aged = {CheckSite::Now() - 60, 0};
         });
         for (const Category& category : kCategoryTable)
           SetWritten(s.Qav() / category.AdFileName, CheckSite::Now() - 3 * CheckSite::kDay);
       },
       false, true},
      {"nights missed",
       [](CheckSite& s) {
         // Only the files' own times move, to four days ago; record.night stays at the one day
         // that WriteRecord sets.
         s.WriteRecord([](NightRecord& r) {
           for (AdFileEntry& e : r.files) e.aged = {CheckSite::Now() - 4 * CheckSite::kDay, 0};
         });
       },
       false, true},
  };
  // The fixes name the programs bare: copies the BBS user can run, wherever the build lies.
  ScopedTempDir programs;
  // The BBS's user needs search permission on the directory to run anything in it.
  chmod(programs.path().c_str(), 0755);
  const TestUser& bbs = CheckUsers()->bbs;
  for (const char* program : {"qavcfg", "qavmaint", "qavbull", "qavcheck"}) {
    std::string why;
    ASSERT_FALSE(ProgramCopyFor(program, programs.path().string(), bbs.uid, bbs.gid, &why).empty())
        << why;
  }
  // The copies come first, so a bare qavcfg is found here before an installed one; the system
  // directories serve commands such as chown.
  const std::string path = "PATH=" + programs.path().string() + ":/usr/bin:/bin:/usr/sbin:/sbin";
  for (const Fix& fix : kFixes) {
    SCOPED_TRACE(fix.name);
    // A new site for each fix, so no fault or mend carries over to the next.
    CheckSite site(*CheckUsers());
    fix.plant(site);
    const PipeRun before = site.Check();
    ASSERT_NE(before.exit_code, 0);
    const std::string first = LinesOf(before.output).at(0);
    const std::size_t at = first.find("; fix: ");
    ASSERT_NE(at, std::string::npos) << first;
    // "; fix: " is 7 characters long. With "problem: X; fix: chmod", at is 10 and the command
    // starts at 17.
    const std::string command = first.substr(at + 7);
    auto run = [&] {
      // putenv keeps the pointer and copies nothing, so path has to outlive the call; it is
      // declared outside the loop.
      putenv(const_cast<char*>(path.c_str()));
      // The braces make the redirections cover the whole command, even one of several parts, and a
      // program that asks something meets the end of its input. system gives a wait status, so an
      // exit code of 1 reads "256" and only success reads "0".
      return std::to_string(
          system(("TZ=UTC; export TZ; { " + command + "; } < /dev/null > /dev/null").c_str()));
    };
    // A child that gives no answer counts as "", which fails the comparison with "0".
    const std::string said =
        fix.as_root ? SaidInChild(run).value_or("") : AsUser(site.users().bbs, run);
    EXPECT_EQ(said, "0") << command;
    const PipeRun after = site.Check();
    // Other findings may remain here; only clean_after asks for a look with none.
    EXPECT_EQ(after.output.find(first), std::string::npos) << command << "\n" << after.output;
    if (fix.clean_after) {
      EXPECT_EQ(after.exit_code, 0) << command << "\n" << after.output;
    }
  }
}

// Every problem a site can have at once, each found, as root's look goes on when a root run
// would stop.
void PlantEveryProblem(CheckSite& s) {
  fs::remove(s.Qav() / "GARAGE.DAT");
  // TEMP.DAT counts as a problem of its own because GARAGE.DAT was removed just above.
  s.WriteDoorFile("TEMP.DAT", "");
  chmod((s.Qav() / "PETS.DAT").c_str(), 0444);
  // The length is given because a string made from the bare literal would end at its first NUL and
  // be empty.
  s.WriteDoorFile("STATS.DAT", std::string("\0\0", 2));
  fs::remove(s.Qav() / "MESSAGES.DAT");
  // The BBS's user stays the owner, but mode 0664 lets the shared group write the file, which is
  // what a root run stops at.
  lchown((s.Qav() / "FREE.DAT").c_str(), s.users().bbs.uid, s.users().shared);
  chmod((s.Qav() / "FREE.DAT").c_str(), 0664);
  s.WriteConfig(s.Bulletin("QAVBULL.ANS") + "  ", "D:\\BULL.ASC");
  s.WriteRecord([](NightRecord& r) {
    // A day ahead of now, so the clock seems to have gone back since the ads were aged.
    for (AdFileEntry& e : r.files) e.aged = {CheckSite::Now() + CheckSite::kDay, 0};
  });
  fs::create_directory(s.Qav() / ".qav.lock");
  s.Give(s.Qav() / ".qav.lock");
}

// The expected texts are starts of lines, looked for in any order. The count at the end then rules
// out extra or repeated findings, so a problem added to PlantEveryProblem needs its entry here.
TEST(QavCheck, EveryProblemAtOnce) {
  if (CheckUsers() == nullptr) GTEST_SKIP() << kNeedsUsers;
  CheckSite site(*CheckUsers());
  PlantEveryProblem(site);
  const PipeRun run = site.Check();
  EXPECT_EQ(run.exit_code, 2);
  const std::vector<std::string> kProblems = {
      "problem: a root run of qavmaint or qavbull stops with 77: $D/FREE.DAT (mode 0664",
      "problem: cannot open $D/GARAGE.DAT: No such file or directory (DOS error 2)",
      "problem: cannot open $D/PETS.DAT: the file is read-only",
      "problem: STATS.DAT is 2 bytes, shorter than its one 6-byte record",
      "problem: MESSAGES.DAT is missing",
      "problem: line 6 of QAV.CFG (the colour bulletin) is \"$T/QAVBULL.ANS  \", with blanks",
      "problem: line 7 of QAV.CFG (the black-and-white bulletin), D:\\BULL.ASC, lies on drive D:",
      "problem: the clock reads ",
      "problem: tonight's night stops with 2 before it changes anything",
      "problem: $D/.qav.lock is a directory",
      "problem: TEMP.DAT stands beside the missing GARAGE.DAT",
      "problem: /etc/cron.d/qav line 1 runs qavbull without QAV_DRIVE_D",
  };
  const std::vector<std::string> lines = LinesOf(run.output);
  for (const std::string& problem : kProblems) {
    const std::string wanted = Placed(problem, site);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(wanted); }))
        << wanted << " in\n"
        << run.output;
  }
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("problem: ")) << line;
  EXPECT_EQ(lines.size(), kProblems.size()) << run.output;
}

// Every entry below the site, its bytes, owner, mode, identity and times of change.
std::map<std::string, std::string> Snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat st;
    // lstat records a symbolic link itself, not what it points to.
    lstat(entry.path().c_str(), &st);
    // The time of access is left out, since merely reading a file may move it. The ctime shows
    // even a change that was undone, as a program cannot simply set it back.
    std::string seen = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " +
                       std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) seen += " " + ReadFileBytes(entry.path());
    entries[entry.path().string()] = seen;
  }
  return entries;
}

// A look changes nothing: no byte, no time, no entry, in a clean site and in one where every
// problem is, held by a door, with and without --verbose.
TEST(QavCheck, ALookChangesNothing) {
  if (CheckUsers() == nullptr) GTEST_SKIP() << kNeedsUsers;
  for (bool faulty : {false, true}) {
    SCOPED_TRACE(faulty ? "every problem" : "clean");
    CheckSite site(*CheckUsers());
    if (faulty) PlantEveryProblem(site);
    // PlantEveryProblem leaves AUTO.DAT alone, so the BBS's user can open it for writing in both
    // sites.
    const std::string ads = (site.Qav() / "AUTO.DAT").string();
    site.Hold([ads] { return open(ads.c_str(), O_RDWR) >= 0; });
    const fs::path top = site.Qav().parent_path();
    // Taken after the planting and the hold, so that only the looks can account for a difference.
    const std::map<std::string, std::string> before = Snapshot(top);
    // Two empty snapshots would be equal and prove nothing.
    ASSERT_GT(before.size(), 20u);
    struct stat directory_before, directory_after;
    stat(site.Qav().c_str(), &directory_before);
    // The exit codes are not compared, as the faulty site gives a nonzero one.
    for (const char* args : {"--quiet", "--verbose"}) site.Check({args});
    stat(site.Qav().c_str(), &directory_after);
    EXPECT_TRUE(Snapshot(top) == before);
    // A file made and removed again leaves the same entries but moves the directory's times.
    EXPECT_EQ(directory_after.st_mtim.tv_nsec, directory_before.st_mtim.tv_nsec);
    EXPECT_EQ(directory_after.st_ctim.tv_nsec, directory_before.st_ctim.tv_nsec);
  }
}

// What only --verbose shows: names found in another case, the night's user a root run takes
// on, and where the bulletins go under a drive.
TEST(QavCheck, VerboseSaysWhatPassed) {
  if (CheckUsers() == nullptr) GTEST_SKIP() << kNeedsUsers;
  CheckSite site(*CheckUsers());
  fs::rename(site.Qav() / "GARAGE.DAT", site.Qav() / "garage.dat");
  site.WriteConfig("C:\\QAVBULL.ANS", "0");
  // The cron line needs the drive as well as the run's own environment: the look judges the two
  // apart.
  site.WriteCron(site.CronLine("QAV_DRIVE_C=" + site.Text().string() + " "));
  // Check puts a bare QAV_DRIVE_C at the front of the list, so the value given here comes after
  // it.
  const PipeRun run = site.Check({"--verbose"}, {"QAV_DRIVE_C=" + site.Text().string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Each text ends with its newline, so nothing may follow it on the line.
  for (const char* line :
       {"ok: GARAGE.DAT is found as garage.dat\n",
        "ok: line 6 of QAV.CFG (the colour bulletin) goes to $T/QAVBULL.ANS (drive C: is "
        "QAV_DRIVE_C)\n",
        "ok: line 7 of QAV.CFG (the black-and-white bulletin) is 0: no such bulletin is made\n",
        "ok: no lock file yet: the first run that changes files makes it\n"}) {
    EXPECT_NE(run.output.find(Placed(line, site)), std::string::npos)
        << Placed(line, site) << " in\n"
        << run.output;
  }
}

}  // namespace
}  // namespace qav::test
