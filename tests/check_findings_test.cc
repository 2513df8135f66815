// qavcheck as root's cron runs it, in QAV directories of the BBS's user (qavbbs) with one fault
// planted each: every finding with its line and exit code, a clean directory that says nothing,
// every problem at once, remedies that mend what they say, and a look that changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/check_site.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// A fault planted in a clean site, the lines qavcheck --quiet prints for it (each the start of
// its line, in order, and no other line), and the exit code.
struct Row {
  // Goes to SCOPED_TRACE, so a failed expectation names the row it came from.
  const char* name;
  // Runs once on a site built for this row alone, before qavcheck looks at it. The table's
  // functions capture nothing and take every path from the site they are handed, so the table can
  // be built before any site exists.
  std::function<void(CheckSite&)> plant;
  // In the table a row with a problem line expects 2, one with warnings alone expects 1, and one
  // with no lines expects 0. Keep to that when adding a row.
  int code;
  // Each text may hold $D, $T or $P, which Placed fills in for the site at hand. A text stops
  // short where the rest of the line varies from run to run, as with a time of day.
  std::vector<std::string> lines;
  // Extra NAME=value settings for the qavcheck run, empty unless a row gives them. They may hold
  // placeholders too, which the loop over the rows fills in before ExpectRow sees them.
  std::vector<std::string> env = {};
};

// Plants the row's fault, runs qavcheck and compares exit code, standard error and lines. The
// checks are EXPECTs, so a wrong exit code does not hide which lines came out.
void ExpectRow(const Row& row, CheckSite& site) {
  row.plant(site);
  const PipeRun run = site.Check({"--quiet"}, row.env);
  EXPECT_EQ(run.exit_code, row.code) << run.output << run.error;
  EXPECT_EQ(run.error, "");
  const std::vector<std::string> lines = LinesOf(run.output);
  // An unexpected extra finding fails here, although the loop below would pass over it. This is
  // what holds a row to its own fault and no side effects.
  EXPECT_EQ(lines.size(), row.lines.size()) << run.output;
  // Bounded by the shorter list, so a difference in count cannot index past either end. With one
  // line printed and two wanted, only the first pair is compared, and the size check above reports
  // the rest.
  for (std::size_t i = 0; i < std::min(lines.size(), row.lines.size()); ++i) {
    // Filled in after the plant has run, since $P stands for a process that the plant itself
    // starts.
    const std::string wanted = Placed(row.lines[i], site);
    // Compares the start of the line. When the line is shorter than the wanted text, substr gives
    // back the whole line and the comparison fails without an out-of-range error.
    EXPECT_EQ(lines[i].substr(0, wanted.size()), wanted);
  }
}

TEST(QavCheck, ACleanDirectorySaysNothing) {
  // The test users must exist before the pointer is dereferenced below. Without them the test is
  // skipped, not failed.
  if (CheckUsers() == nullptr) GTEST_SKIP() << kNeedsUsers;
  CheckSite site(*CheckUsers());
  // Leaving the argument out is not the same as passing an empty list: this call must print
  // nothing, while Check({}) below must print its summary line.
  const PipeRun quiet = site.Check();
  EXPECT_EQ(quiet.exit_code, 0) << quiet.output << quiet.error;
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(quiet.error, "");
  const PipeRun plain = site.Check({});
  EXPECT_EQ(plain.exit_code, 0);
  // rfind with position 0 can match only at the very start, so the result is 0 for a line that
  // begins with the text and npos otherwise. The text ends at the open parenthesis, which leaves
  // the figures after it free.
  EXPECT_EQ(plain.output.rfind(Placed("qavcheck: $D, looked at as qavbbs: no problems, no "
                                      "warnings (",
                                      site),
                               0),
            0u)
      << plain.output;
  EXPECT_EQ(LinesOf(plain.output).size(), 1u) << plain.output;
  const PipeRun verbose = site.Check({"--verbose"});
  EXPECT_EQ(verbose.exit_code, 0);
  // The lines are looked up one by one, so their order among the others is not held. Each ends in
  // a newline, so a line that goes on with further words does not match.
  for (const char* line :
       {"ok: a root run of qavmaint or qavbull acts as qavbbs, who controls the QAV directory\n",
        "ok: tonight's night ages 16 of 16 ad files: 0 ads expire, LiveAdCount 48 -> 48; no "
        "night ran today\n",
        "ok: LiveAdCount 48 is the 48 ads of the ad files\n",
        "ok: the night runs from /etc/cron.d/qav line 1, at 15 4 * * *, as qavbbs\n",
        "ok: line 6 of QAV.CFG (the colour bulletin) goes to $T/QAVBULL.ANS\n"}) {
    EXPECT_NE(verbose.output.find(Placed(line, site)), std::string::npos)
        << Placed(line, site) << " in\n"
        << verbose.output;
  }
  // Every verbose line must be an ok line or the program's own summary, so a warning or problem
  // cannot slip in among them even if the exit code were 0.
  for (const std::string& line : LinesOf(verbose.output))
    EXPECT_TRUE(line.starts_with("ok: ") || line.starts_with("qavcheck: ")) << line;
}

// Each finding in a site of its own, with the line it gives and the exit code.
TEST(QavCheck, EachFindingWithItsLineAndExitCode) {
  // Checked before the table and the loop, which dereferences CheckUsers() for every row.
  if (CheckUsers() == nullptr) GTEST_SKIP() << kNeedsUsers;
  const Row kRows[] = {
      // The door's files.
      {"an ad file missing",
       [](CheckSite& s) { fs::remove(s.Qav() / "GARAGE.DAT"); },
       2,
       {"problem: cannot open $D/GARAGE.DAT: No such file or directory (DOS error 2): the night "
        "stops with 2 before it ages any file; fix: cd $D && echo N | qavcfg",
        "problem: tonight's night stops with 2 before it changes anything: cannot open "
        "$D/GARAGE.DAT"}},
      {"a name in two cases",
       [](CheckSite& s) { s.WriteDoorFile("garage.dat", ReadFileBytes(s.Qav() / "GARAGE.DAT")); },
       1,
       {"warning: GARAGE.DAT stands 2 times, as "}},
      {"an ad file that is a directory",
       [](CheckSite& s) {
         // The name still exists but is a directory, so the night's stop is 5, where the missing
         // file of the first row gives 2.
         fs::remove(s.Qav() / "PETS.DAT");
         fs::create_directory(s.Qav() / "PETS.DAT");
         // The test has just made the directory under its own user. Handing it over leaves its
         // kind, not its owner, as what is wrong.
         s.Give(s.Qav() / "PETS.DAT");
       },
       2,
       {"problem: cannot open $D/PETS.DAT: ", "problem: tonight's night stops with 5 "}},
      {"a read-only ad file",
       [](CheckSite& s) { chmod((s.Qav() / "FREE.DAT").c_str(), 0444); },
       2,
       {"problem: cannot open $D/FREE.DAT: the file is read-only (no owner-write permission) "
        "(DOS error 5): the night stops with 5 before it ages any file; fix: chmod u+w "
        "$D/FREE.DAT",
        "problem: tonight's night stops with 5 "}},
      {"an ad file the night's user may not write",
       [](CheckSite& s) {
         // With root as owner and mode 0644 qavbbs may read but not write. The owner-write bit is
         // set, unlike in the row before, so the night's stop is 5 in both but the remedy is chown
         // here and chmod there.
         s.Give(s.Qav() / "FREE.DAT", &kRootUser);
         chmod((s.Qav() / "FREE.DAT").c_str(), 0644);
       },
       2,
       {"problem: cannot open $D/FREE.DAT: Permission denied (DOS error 5): the night stops "
        "with 5 before it ages any file; fix: chown qavbbs $D/FREE.DAT",
        "problem: tonight's night stops with 5 "}},
      {"a torn ad",
       [](CheckSite& s) {
         // The 100 bytes go after whole ads and are less than one ad, so the remainder reported is
         // exactly 100.
         s.WriteDoorFile("AUTO.DAT", ReadFileBytes(s.Qav() / "AUTO.DAT") + std::string(100, 'x'));
       },
       1,
       {"warning: AUTO.DAT ends 100 bytes into an ad (a door stopped inside its write): the "
        "night sets them aside in .qav.torn.AUTO.DAT"}},
      {"MESSAGES.DAT missing",
       [](CheckSite& s) { fs::remove(s.Qav() / "MESSAGES.DAT"); },
       2,
       {"problem: MESSAGES.DAT is missing: qavbull stops with 2"}},
      {"a torn message",
       [](CheckSite& s) { s.WriteDoorFile("MESSAGES.DAT", std::string(800, '\0')); },
       1,
       {"warning: MESSAGES.DAT ends 32 bytes into a message (a door stopped inside its write): "
        "qavbull counts the whole ones"}},
      {"STATS.DAT cut short",
       [](CheckSite& s) { s.WriteDoorFile("STATS.DAT", std::string("\0\0\x30", 3)); },
       2,
       {"problem: STATS.DAT is 3 bytes, shorter than its one 6-byte record: the night stops "
        "with 100",
        "problem: tonight's night stops with 100 "}},
      {"LiveAdCount off",
       [](CheckSite& s) { s.WriteDoorFile("STATS.DAT", StatsBytes(0, 53, 0)); },
       1,
       {"warning: LiveAdCount is 53, but the ad files hold 48 ads: the door's count has drifted; "
        "to set it with the door stopped; fix: printf '\\060\\000' | dd of=$D/STATS.DAT "
        "bs=1 seek=2 count=2 conv=notrunc status=none"}},
      {"the QAV directory not the night user's to write",
       [](CheckSite& s) { s.Give(s.Qav(), &kRootUser); },
       2,
       {"problem: qavbbs cannot make files in $D (mode 0755, owner root): the night stops with "
        "5 when it makes TEMP.DAT; fix: chown qavbbs $D",
        "problem: qavbbs cannot make the lock file in $D: every run but the dry run stops with "
        "77; fix: install -o qavbbs -m 600 /dev/null $D/.qav.lock"}},
      // QAV.CFG and the bulletins.
      {"QAV.CFG missing",
       [](CheckSite& s) { fs::remove(s.Qav() / "QAV.CFG"); },
       2,
       {"problem: QAV.CFG is missing: the door has no settings, and qavbull stops with 2; fix: "
        "cd $D && qavcfg"}},
      {"QAV.CFG with a Linux editor's line ends",
       [](CheckSite& s) {
         // All seven settings are present and only the line ends are wrong. The finding must
         // therefore be the one about LF, not the one about too few lines, though qavbull stops
         // with 65 in both cases. The bytes are written directly so that no CR gets in.
         s.WriteDoorFile("QAV.CFG", "GAP\nX\nB\nS\n0\n" + s.Bulletin("A") + "\n0\n");
       },
       2,
       {"problem: QAV.CFG's lines end in LF alone (a Linux editor's): the door and qavbull read "
        "them as one line, and qavbull stops with 65; fix: unix2dos $D/QAV.CFG"}},
      {"QAV.CFG of five lines",
       [](CheckSite& s) { s.WriteDoorFile("QAV.CFG", "GAP\r\nX\r\nB\r\nS\r\n0\r\n"); },
       2,
       {"problem: QAV.CFG has 5 of its seven lines: qavbull stops with 65 before it writes a "
        "bulletin; fix: cd $D && qavcfg"}},
      {"a setting longer than the door takes",
       [](CheckSite& s) {
         s.WriteConfig(s.Bulletin("A.ANS"), "0",
                       "GAP\r\nX\r\n" + std::string(40, 'B') + "\r\nS\r\n0\r\n");
       },
       1,
       {"warning: line 3 of QAV.CFG (the BBS name) is 40 characters, and the door takes 36 of "
        "them; fix: cd $D && qavcfg"}},
      {"blanks after a bulletin path",
       [](CheckSite& s) { s.WriteConfig(s.Bulletin("QAVBULL.ANS") + "   ", "0"); },
       2,
       {"problem: line 6 of QAV.CFG (the colour bulletin) is \"$T/QAVBULL.ANS   \", with blanks "
        "after the path: qavbull writes a file whose name holds them, and the BBS goes on "
        "showing the old bulletin; fix: sed -i '6s/[ \\t]*\\r$/\\r/' $D/QAV.CFG"}},
      {"an empty bulletin path",
       [](CheckSite& s) { s.WriteConfig("0", ""); },
       1,
       {"warning: line 7 of QAV.CFG (the black-and-white bulletin) is empty: qavbull writes the "
        "black-and-white bulletin to standard output"}},
      {"the bulletins' directory missing",
       [](CheckSite& s) { s.WriteConfig(s.Bulletin("gone/B.ANS"), "0"); },
       2,
       {"problem: the directory $T/gone of line 6 of QAV.CFG (the colour bulletin) is missing: "
        "qavbull stops with 3; fix: mkdir -p $T/gone"}},
      {"the bulletins' directory not the night user's to write",
       [](CheckSite& s) { s.Give(s.Text(), &kRootUser); },
       2,
       {"problem: qavbbs cannot make files in the directory $T of line 6 of QAV.CFG (the colour "
        "bulletin) (mode 0755, owner root): qavbull stops with 5; fix: chown qavbbs $T",
        "problem: qavbbs cannot make files in the directory $T of line 7"}},
      {"a drive no QAV_DRIVE_X maps",
       [](CheckSite& s) { s.WriteConfig("D:\\QAVBULL.ANS", "0"); },
       2,
       {"problem: line 6 of QAV.CFG (the colour bulletin), D:\\QAVBULL.ANS, lies on drive D:, "
        "which QAV_DRIVE_D does not map in this environment: qavbull stops with 3",
        "problem: /etc/cron.d/qav line 1 runs qavbull without QAV_DRIVE_D, which line 6 of "
        "QAV.CFG needs: qavbull stops with 3 there"}},
      {"a drive mapped here but not on the cron line",
       [](CheckSite& s) { s.WriteConfig("D:\\QAVBULL.ANS", "0"); },
       2,
       {"problem: /etc/cron.d/qav line 1 runs qavbull without QAV_DRIVE_D, which line 6 of "
        "QAV.CFG needs: qavbull stops with 3 there; set QAV_DRIVE_D=$T there"},
       {"QAV_DRIVE_D=$T"}},
      // The night record and tonight's plan.
      {"a record that is none",
       [](CheckSite& s) {
         s.WriteDoorFile(".qav.night", "not a record");
         // The mode is narrowed to the owner so that the unreadable contents are the one thing
         // wrong with the record.
         chmod((s.Qav() / ".qav.night").c_str(), 0600);
       },
       2,
       {"problem: cannot read $D/.qav.night: it is not a night record qavmaint can read; "
        "remove it, and tonight's run ages every ad file (DOS error 100): the night stops with "
        "100 before it ages any file; removed, tonight's night ages every ad file; fix: rm "
        "$D/.qav.night"}},
      {"a night cut off after a rename, LiveAdCount still to come down",
       [](CheckSite& s) {
         // The identity of the GARAGE.DAT now standing goes into the record as the replacement.
         // Since the two match, qavcheck can tell that the rename took place and that only the
         // count is behind.
         const FileIdentity garage = s.IdentityOf("GARAGE.DAT");
         s.WriteRecord([&](NightRecord& r) {
           r.File("GARAGE.DAT").replacing = AdFileEntry::Replacing{garage, 3};
         });
         // 51 is the 48 ads in the files plus the 3 the record says were dropped. The pending 3
         // explain the difference, so no warning about a drifted count comes with it, unlike the
         // row with 53.
         s.WriteDoorFile("STATS.DAT", StatsBytes(0, 51, 0));
       },
       1,
       {"warning: a night was cut off before LiveAdCount came down: 3 ads it dropped (from "
        "GARAGE.DAT) still come off it, at the next night"}},
      {"a night cut off before a rename",
       [](CheckSite& s) {
         // The identity {1, 2} is made up and is not meant to match the GARAGE.DAT standing there,
         // which tells qavcheck that the new file never took the name. STATS.DAT is left alone,
         // since no ads have left the files.
         s.WriteRecord([](NightRecord& r) {
           r.File("GARAGE.DAT").replacing = AdFileEntry::Replacing{{1, 2}, 3};
         });
       },
       1,
       {"warning: a night was cut off before its new GARAGE.DAT took the name: that night did "
        "not age it, the next one does"}},
      {"late ads kept in the old file",
       [](CheckSite& s) {
         // The old file and the record entry belong together. The file without the entry gives a
         // different warning, as the row with .qav.old.PETS.DAT further down shows.
         s.WriteDoorFile(".qav.old.GARAGE.DAT", "");
         s.WriteRecord([](NightRecord& r) { r.File("GARAGE.DAT").kept = AdFileEntry::KeptOld{}; });
       },
       1,
       {"warning: GARAGE.DAT's old file stands as .qav.old.GARAGE.DAT, with ads a door wrote to "
        "it after the night replaced it: the next night moves them in"}},
      {"the clock behind the last night",
       [](CheckSite& s) {
         s.WriteRecord([](NightRecord& r) {
           // Every entry is put one day ahead of now, so the last night lies in the future and the
           // planned night refuses with 75.
           for (AdFileEntry& e : r.files) e.aged = {CheckSite::Now() + CheckSite::kDay, 0};
         });
       },
       2,
       {"problem: the clock reads ",
        "problem: tonight's night stops with 75 before it changes "
        "anything: the clock is behind the last night"}},
      {"a backup restored after the night that aged it",
       [](CheckSite& s) {
         s.WriteRecord([](NightRecord& r) {
           // Together with the loop below this makes the contradiction: the record says a night
           // aged the files a minute ago, but the files were last written three days ago, as after
           // a restore.
           for (AdFileEntry& e : r.files) e.aged = {CheckSite::Now() - 60, 0};
         });
         // All the ad files are set back, and still one line is expected that joins their names,
         // not a line for each file.
         for (const Category& category : kCategoryTable)
           SetWritten(s.Qav() / category.AdFileName, CheckSite::Now() - 3 * CheckSite::kDay);
       },
       2,
       {"problem: COMMLST.DAT, EVENTS.DAT, FREE.DAT, FORSALE.DAT, PERSONAL.DAT, HLPWANTD.DAT, "
        "MISC.DAT, COMPUTER.DAT, SERVICES.DAT, L&F.DAT, GARAGE.DAT, FORRENT.DAT, WANTED.DAT, "
        "AUTO.DAT, FLEA.DAT and PETS.DAT hold ads older than the night the record says aged "
        "them (COMMLST.DAT last written at "}},
      {"nights missed",
       [](CheckSite& s) {
         s.WriteRecord([](NightRecord& r) {
           // Every entry is four days old, so the finding speaks of the nights as a whole. The
           // next row sets back a single entry and gets a warning that names that file.
           for (AdFileEntry& e : r.files) e.aged = {CheckSite::Now() - 4 * CheckSite::kDay, 0};
         });
       },
       1,
       {"warning: no night has aged an ad file since "}},
      {"one file passed over",
       [](CheckSite& s) {
         s.WriteRecord([](NightRecord& r) {
           r.File("PETS.DAT").aged = {CheckSite::Now() - 5 * CheckSite::kDay, 0};
         });
       },
       1,
       {"warning: PETS.DAT was last aged at "}},
      // Who may change what a root run reads, and the leases.
      {"a file two users can change",
       [](CheckSite& s) {
         // Group and mode are both needed for this finding: the shared group brings in qavpeer,
         // and 0664 below gives that group the right to write.
         lchown((s.Qav() / "FREE.DAT").c_str(), s.users().bbs.uid, s.users().shared);
         chmod((s.Qav() / "FREE.DAT").c_str(), 0664);
       },
       2,
       {"problem: a root run of qavmaint or qavbull stops with 77: $D/FREE.DAT (mode 0664, "
        "owner qavbbs, group qavshare) lets qavpeer beside qavbbs change what this run reads "
        "and writes (a night run as the BBS's user is not held to this); fix: chmod g-w "
        "$D/FREE.DAT"}},
      {"a suite's file another user can change",
       [](CheckSite& s) { s.Give(s.Qav() / ".qav.night", &s.users().peer); },
       2,
       {"problem: a root run of qavmaint or qavbull stops with 77: $D/.qav.night (mode 0600, "
        "owner qavpeer) is one of the suite's own files"}},
      {"no lease on a file of another owner",
       [](CheckSite& s) {
         // Root owns the file, but qavbbs can still write it through its group and mode 0664, so
         // the night is not stopped. Linux grants an ordinary process a lease only on files of its
         // own user, so the lease alone is lost.
         lchown((s.Qav() / "PETS.DAT").c_str(), 0, s.users().bbs.gid);
         chmod((s.Qav() / "PETS.DAT").c_str(), 0664);
       },
       1,
       {"warning: no lease can be had on PETS.DAT (this run is qavbbs, not the files' owner): "
        "the night hears the doors' writes instead"}},
      // The lock file and the processes at the door's files.
      {"a lock file others could open",
       [](CheckSite& s) {
         s.WriteDoorFile(".qav.lock", "");
         // Mode 0644 lets other users open the file for reading, and flock takes a lock on a
         // descriptor opened just for reading.
         chmod((s.Qav() / ".qav.lock").c_str(), 0644);
       },
       1,
       {"warning: the lock file $D/.qav.lock is qavbbs's, mode 0644: others could hold the lock "
        "on it; the next run makes it afresh"}},
      {"a lock file that is a directory",
       [](CheckSite& s) {
         fs::create_directory(s.Qav() / ".qav.lock");
         // Handed over like the other planted files, so that the finding is about the directory
         // and not about its owner.
         s.Give(s.Qav() / ".qav.lock");
       },
       2,
       {"problem: $D/.qav.lock is a directory, not the suite's lock file: every run stops with "
        "77; fix: rmdir $D/.qav.lock"}},
      {"a run holding the lock, its TEMP.DAT its own",
       [](CheckSite& s) {
         // Alone, TEMP.DAT would be reported as left by a night cut short. With the lock held it
         // counts as the running program's own file, so the lock warning must be the single line.
         s.WriteDoorFile("TEMP.DAT", "");
         s.WriteDoorFile(".qav.lock", "");
         // Mode 0600 keeps away the warning about a lock file others could open.
         chmod((s.Qav() / ".qav.lock").c_str(), 0600);
         // The path is copied into the function below, which then needs nothing from this scope
         // when it runs in the holding process.
         const std::string lock = (s.Qav() / ".qav.lock").string();
         s.Hold([lock] {
           // The descriptor is left open on purpose: a flock lock goes when its last descriptor is
           // closed, and it has to last until qavcheck has looked. The return value says whether
           // the lock was taken.
           const int fd = open(lock.c_str(), O_RDWR);
           return fd >= 0 && flock(fd, LOCK_EX) == 0;
         });
       },
       1,
       {"warning: e2e_tests (process $P) holds the lock of $D now: a night that starts "
        "meanwhile waits for it (--wait) or stops with 75"}},
      {"a door holding an ad file for writing",
       [](CheckSite& s) {
         const std::string garage = (s.Qav() / "GARAGE.DAT").string();
         // Having the file open for writing is enough, and no lock is taken on it. The descriptor
         // stays open so that the holder still shows while qavcheck runs.
         s.Hold([garage] { return open(garage.c_str(), O_WRONLY | O_APPEND) >= 0; });
       },
       1,
       {"warning: e2e_tests (process $P) holds GARAGE.DAT open for writing: tonight's night "
        "waits for it (--busy-wait, 600 s), then leaves it unaged and ends with 75"}},
      {"a door of root's holding an ad file for writing",
       [](CheckSite& s) {
         const std::string pets = (s.Qav() / "PETS.DAT").string();
         // The second argument makes the holder a process of root's. On Linux an ordinary user
         // cannot list the open files of such a process, so the finding must not depend on what
         // qavbbs alone could see.
         s.Hold([pets] { return open(pets.c_str(), O_WRONLY | O_APPEND) >= 0; }, &kRootUser);
       },
       1,
       {"warning: e2e_tests (process $P) holds PETS.DAT open for writing"}},
      // What runs cut short left.
      {"TEMP.DAT left",
       [](CheckSite& s) { s.WriteDoorFile("TEMP.DAT", ""); },
       1,
       {"warning: TEMP.DAT was left by a night cut short: the next night makes it afresh; fix: "
        "rm $D/TEMP.DAT"}},
      {"TEMP.DAT beside a missing ad file",
       [](CheckSite& s) { fs::rename(s.Qav() / "GARAGE.DAT", s.Qav() / "TEMP.DAT"); },
       2,
       {"problem: cannot open $D/GARAGE.DAT", "problem: tonight's night stops with 2 ",
        "problem: TEMP.DAT stands beside the missing GARAGE.DAT: it may hold that file's ads from "
        "a night cut short, and the night stops with 2 until one of them is put right; fix: mv "
        "$D/TEMP.DAT $D/GARAGE.DAT"}},
      {"a new STATS.DAT left",
       [](CheckSite& s) { s.WriteDoorFile(".qav.stats.new", ""); },
       1,
       {"warning: .qav.stats.new was left by a run cut short: the next run makes it afresh; fix: "
        "rm $D/.qav.stats.new"}},
      {"a new QAV.CFG left",
       [](CheckSite& s) { s.WriteDoorFile(".QAV.CFG.k3Jx9q", ""); },
       1,
       {"warning: .QAV.CFG.k3Jx9q was left by a qavcfg cut short: the next qavcfg removes it; "
        "fix: rm $D/.QAV.CFG.k3Jx9q"}},
      {"a new bulletin left",
       [](CheckSite& s) { WriteFileBytes(s.Text() / ".QAVBULL.ANS.abc123", ""); },
       1,
       {"warning: $T/.QAVBULL.ANS.abc123 was left by a qavbull cut short: the next qavbull "
        "removes it; fix: rm $T/.QAVBULL.ANS.abc123"}},
      {"an old ad file the record does not name",
       [](CheckSite& s) { s.WriteDoorFile(".qav.old.PETS.DAT", ""); },
       1,
       {"warning: .qav.old.PETS.DAT is an old PETS.DAT a night kept for a door's late ads, but "
        "the night record does not name it"}},
      {"a torn tail set aside",
       [](CheckSite& s) { s.WriteDoorFile(".qav.torn.PETS.DAT", std::string(50, 'x')); },
       1,
       {"warning: .qav.torn.PETS.DAT holds 50 bytes of ads a door left unfinished at the end of "
        "PETS.DAT, set aside by the night: look at them, then remove it; fix: rm "
        "$D/.qav.torn.PETS.DAT"}},
      // The nightly run.
      {"no nightly run",
       [](CheckSite& s) { s.WriteCron("# nothing\n"); },
       1,
       {"warning: no nightly run is installed for $D: no cron line runs qavmaint there"}},
      {"the night's cron line commented out",
       [](CheckSite& s) { s.WriteCron("#" + s.CronLine()); },
       1,
       {"warning: /etc/cron.d/qav line 1 would run the night here but is commented out: cron "
        "never runs it; take the # off",
        "warning: no nightly run is installed for $D"}},
      {"a cron.d file cron passes over",
       [](CheckSite& s) { s.WriteCron(s.CronLine(), "qav.cron.d"); },
       1,
       {"warning: /etc/cron.d/qav.cron.d line 1 would run the night here, but cron passes over "
        "/etc/cron.d/qav.cron.d: its name holds a dot; fix: mv /etc/cron.d/qav.cron.d "
        "/etc/cron.d/qavcrond",
        "warning: no nightly run is installed for $D"}},
      {"a user's crontab",
       [](CheckSite& s) {
         // Empties the site's own cron.d file, so that the crontab written below is the one place
         // a nightly run can be found. Silence and exit code 0 then prove that it was found.
         s.WriteCron("");
         fs::create_directories(s.Root() / "var/spool/cron/crontabs");
         // The line has no user field, unlike lines in /etc/cron.d. In this directory the file's
         // name says whose crontab it is.
         WriteFileBytes(s.Root() / "var/spool/cron/crontabs/qavbbs",
                        "15 4 * * * cd " + s.Qav().string() + " && qavmaint\n");
       },
       0,
       {}},
      {"root's crontab, which only root reads",
       [](CheckSite& s) {
         s.WriteCron("");
         fs::create_directories(s.Root() / "var/spool/cron/crontabs");
         // 01730 is the sticky bit, full rights for the owner, write and search for the group, and
         // nothing for others. With mode 0600 on the file itself, qavbbs could not read this
         // crontab, so a clean result shows it was read with root's rights.
         fs::permissions(s.Root() / "var/spool/cron/crontabs", fs::perms(01730));
         WriteFileBytes(s.Root() / "var/spool/cron/crontabs/root",
                        "15 4 * * * cd " + s.Qav().string() + " && qavmaint\n");
         chmod((s.Root() / "var/spool/cron/crontabs/root").c_str(), 0600);
       },
       0,
       {}},
      {"a timer whose service works here",
       [](CheckSite& s) {
         // As with the crontabs, the cron line goes first, so that the timer has to account for
         // the nightly run.
         s.WriteCron("");
         const fs::path units = s.Root() / "etc/systemd/system";
         fs::create_directories(units / "timers.target.wants");
         // ProtectSystem=strict makes the file system read-only for the service except for the
         // paths listed. systemd adds repeated ReadWritePaths= lines together, so both the QAV
         // directory and the bulletins' directory are open to it.
         WriteFileBytes(units / "qavmaint.service",
                        "[Service]\nUser=qavbbs\nWorkingDirectory=" + s.Qav().string() +
                            "\nProtectSystem=strict\nReadWritePaths=" + s.Qav().string() +
                            "\nReadWritePaths=" + s.Text().string() + "\n");
         // The link points at a timer file that is not made here. A link in timers.target.wants is
         // how systemd records an enabled timer, and the row expects that to be enough.
         fs::create_symlink("../qavmaint.timer", units / "timers.target.wants/qavmaint.timer");
       },
       0,
       {}},
      {"a service here whose timer is not enabled",
       [](CheckSite& s) {
         s.WriteCron("");
         fs::create_directories(s.Root() / "etc/systemd/system");
         // The service is complete apart from its timer, which has no entry in
         // timers.target.wants. Two warnings follow: one for the timer not enabled and one because
         // no other nightly run exists.
         WriteFileBytes(s.Root() / "etc/systemd/system/qavmaint.service",
                        "[Service]\nUser=qavbbs\nWorkingDirectory=" + s.Qav().string() + "\n");
       },
       1,
       {"warning: qavmaint.service works in $D, but qavmaint.timer is not enabled: nothing "
        "starts it at night; fix: systemctl enable --now qavmaint.timer",
        "warning: no nightly run is installed for $D"}},
      {"a service that may not write the bulletins",
       [](CheckSite& s) {
         s.WriteCron("");
         const fs::path units = s.Root() / "etc/systemd/system";
         fs::create_directories(units / "timers.target.wants");
         // Two things differ from the working service above. User= is missing, which gives the
         // warning, and the bulletins' directory is not among the writable paths, which gives the
         // problem and the exit code 2.
         WriteFileBytes(units / "qavmaint.service",
                        "[Service]\nWorkingDirectory=" + s.Qav().string() +
                            "\nProtectSystem=strict\nReadWritePaths=" + s.Qav().string() + "\n");
         // An empty plain file in place of the link also has to count as enabled. Otherwise the
         // warning about a missing nightly run would join the two expected lines.
         WriteFileBytes(units / "timers.target.wants/qavmaint.timer", "");
       },
       2,
       {"warning: qavmaint.service has no User=: ",
        "problem: qavmaint.service leaves $T out of its ReadWritePaths=: under "
        "ProtectSystem=strict qavbull stops with 150 there; fix: systemctl edit --full "
        "qavmaint.service"}},
      {"a failed night in the system log",
       [](CheckSite& s) {
         // On a running system the directory /run/systemd/system is the usual sign that systemd is
         // in charge, so the site needs one of its own.
         fs::create_directories(s.Root() / "run/systemd/system");
         fs::create_directories(s.Root() / "usr/bin");
         const fs::path journal = s.Root() / "usr/bin/journalctl";
         // A script in journalctl's place prints the same single entry whatever arguments it gets.
         // Priority 3 is syslog's level for errors. The time is in microseconds: 1798085700 whole
         // seconds leave 15300 after full days, which is the 04:15:00 of the expected line.
         WriteFileBytes(journal,
                        "#!/bin/sh\necho '{\"PRIORITY\":\"3\",\"__REALTIME_TIMESTAMP\":"
                        "\"1798085700000000\",\"MESSAGE\":\"cannot open GARAGE.DAT\"}'\n");
         // The script has to be executable, or it could not be run as journalctl.
         chmod(journal.c_str(), 0755);
       },
       1,
       {"warning: the last night in the system log failed, at 2026-12-24 04:15:00 +0000: cannot "
        "open GARAGE.DAT"}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // A new site for each row, so nothing planted by one row, be it a file, a mode or a holding
    // process, is there for the next.
    CheckSite site(*CheckUsers());
    std::vector<std::string> env;
    // Settings such as QAV_DRIVE_D=$T can be filled in only now that the site and its directories
    // exist.
    for (const std::string& e : row.env) env.push_back(Placed(e, site));
    // The table is const and keeps its placeholders, so the filled-in settings go into a copy. The
    // expected lines stay as they are, since ExpectRow fills them in itself after planting.
    Row placed = row;
    placed.env = env;
    ExpectRow(placed, site);
  }
}

}  // namespace
}  // namespace qav::test
