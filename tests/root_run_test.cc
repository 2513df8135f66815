// Root's runs in a QAV directory that belongs to the BBS's user, the way root's cron job finds
// it: a link the BBS's user plants where that user may write leads no program to a file only
// root may touch, and every file a run makes belongs to the BBS's user. The BBS's user here is
// the system account "nobody"; without root (or that account) the tests are skipped.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/setfacl.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = "root's alone: not for the BBS\n";
// The colour bulletin in the BBS's text directory, short enough for qavcfg's answer field.
constexpr char kBulletinPath[] = "../text/BULL.ANS";

struct stat LinkStat(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// base/qav is the QAV directory and base/text the BBS's text directory, both the BBS user's;
// base/vault holds a file of root's alone, 0600, that the BBS user would like to reach.
class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: these are root's runs";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody' to stand for the BBS's user";
    bbs_uid_ = nobody->pw_uid;
    bbs_gid_ = nobody->pw_gid;
    base_ = fs::canonical(dir_.path());
    fs::permissions(base_, fs::perms(0755));
    for (const char* room : {"qav", "text", "vault"}) fs::create_directory(base_ / room);
    Give(base_ / "qav");
    Give(base_ / "text");
    WriteFileBytes(Secret(), kSecret);
    chmod(Secret().c_str(), 0600);
  }

  fs::path Qav() const { return base_ / "qav"; }
  fs::path Secret() const { return base_ / "vault" / "SECRET"; }
  void Give(const fs::path& path) const { lchown(path.c_str(), bbs_uid_, bbs_gid_); }

  // A data file of the door's, the BBS user's like the rest of the directory.
  void WriteDoorFile(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Qav() / name, bytes);
    Give(Qav() / name);
  }

  // A QAV directory the door has used: ads, one of them at its last day, messages, counters.
  void WriteUsedQavDirectory() const {
    for (const Category& category : kCategoryTable)
      WriteDoorFile(std::string(category.AdFileName), "");
    AdRecord last_day{}, more_days{};
    last_day.SetDaysLeft(1);
    more_days.SetDaysLeft(9);
    WriteDoorFile("FORSALE.DAT", std::string(last_day.bytes.begin(), last_day.bytes.end()) +
                                     std::string(more_days.bytes.begin(), more_days.bytes.end()));
    WriteDoorFile("MESSAGES.DAT", "");
    WriteDoorFile("STATS.DAT", std::string("\x00\x00\x02\x00\x00\x00", 6));
    WriteDoorFile("QAV.CFG", "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n" +
                                 std::string(kBulletinPath) + "\r\n0\r\n");
  }

  // Plants a link to root's file at `link`, as the BBS user.
  void Plant(const fs::path& link) const {
    fs::remove(link);
    fs::create_symlink(Secret(), link);
    Give(link);
  }

  // Every entry of the BBS user's directories belongs to that user.
  void ExpectAllTheBbsUsers() const {
    for (const char* room : {"qav", "text"}) {
      for (const auto& entry : fs::directory_iterator(base_ / room)) {
        EXPECT_EQ(LinkStat(entry.path()).st_uid, bbs_uid_) << entry.path();
      }
    }
  }

  void ExpectSecretUntouched() const {
    EXPECT_EQ(ReadFileBytes(Secret()), kSecret);
    const struct stat st = LinkStat(Secret());
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "vault"), fs::directory_iterator()), 1);
  }

  // A built program run in the QAV directory as cron runs it, `input` as its keys.
  PipeRun Run(const std::string& program, const std::string& input = "") const {
    return RunWithPipes(program, Qav().string(), input);
  }

  ScopedTempDir dir_;
  fs::path base_;
  uid_t bbs_uid_ = 0;
  gid_t bbs_gid_ = 0;
};

TEST_F(RootRun, PlantedLinksLeaveRootsFileAlone) {
  // The planted QAV.CFG is found and replaced: Y, then the answers, the first one naming the
  // current directory.
  const std::string answers = "Y\n\nGAP\n/srv/bbs/node1/\nTHE BBS\nSYSOP\n0\n0\n0\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* program;
    std::string input;
  };
  const Case kCases[] = {
      {"TEMP.DAT", [&] { Plant(Qav() / "TEMP.DAT"); }, "qavmaint", ""},
      {"STATS.DAT", [&] { Plant(Qav() / "STATS.DAT"); }, "qavmaint", ""},
      {"QAV.CFG", [&] { Plant(Qav() / "QAV.CFG"); }, "qavcfg", answers},
      {"the bulletin path", [&] { Plant(base_ / "text" / "BULL.ANS"); }, "qavbull", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteUsedQavDirectory();
    c.plant();
    PipeRun run = Run(c.program, c.input);
    RecordProperty(c.name, run.exit_code);
    ExpectSecretUntouched();
    ExpectAllTheBbsUsers();
    for (const fs::path& path : {Qav() / "TEMP.DAT", Qav() / "STATS.DAT", Qav() / "QAV.CFG"}) {
      fs::remove(path);
    }
    fs::remove(base_ / "text" / "BULL.ANS");
  }
}

TEST_F(RootRun, FilesTheRunsMakeBelongToTheBbsUser) {
  // qavcfg provisions an empty QAV directory and writes QAV.CFG (the empty answer names the
  // current directory); qavmaint and qavbull then run on it.
  PipeRun setup = Run("qavcfg", "\nGAP\n/srv/bbs/node1/\nTHE BBS\nSYSOP\n0\n" +
                                    std::string(kBulletinPath) + "\n0\n");
  EXPECT_EQ(setup.exit_code, 0) << setup.output << setup.error;
  EXPECT_TRUE(fs::exists(Qav() / "STATS.DAT"));
  EXPECT_TRUE(fs::exists(Qav() / "QAV.CFG"));
  EXPECT_EQ(Run("qavmaint").exit_code, 0);
  PipeRun bulletin = Run("qavbull");
  EXPECT_EQ(bulletin.exit_code, 0) << bulletin.output << bulletin.error;
  EXPECT_EQ(fs::file_size(base_ / "text" / "BULL.ANS"), 1901u);
  ExpectAllTheBbsUsers();

  // A bulletin directory that only root may write is refused to the BBS user's run.
  lchown((base_ / "text").c_str(), 0, 0);
  PipeRun refused = Run("qavbull");
  EXPECT_EQ(refused.exit_code, 5) << refused.output;
  EXPECT_NE(refused.error.find("make it writable by that user"), std::string::npos)
      << refused.error;
  EXPECT_EQ(fs::file_size(base_ / "text" / "BULL.ANS"), 1901u);
}

// QAV.CFG root's, 0644, in root's QAV directory, but an ACL lets the BBS's user write it: that
// user may point the colour bulletin at a file of root's alone. The run is that user's, so the
// file stays root's and untouched.
TEST_F(RootRun, AnAclOnQavCfgMakesItsUserTheRunsUser) {
  std::string why;
  if (!AclsWork(base_.string(), &why)) GTEST_SKIP() << why;
  WriteUsedQavDirectory();
  for (const auto& entry : fs::directory_iterator(Qav())) lchown(entry.path().c_str(), 0, 0);
  lchown(Qav().c_str(), 0, 0);
  WriteFileBytes(Qav() / "QAV.CFG",
                 "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n" + Secret().string() + "\r\n0\r\n");
  ASSERT_TRUE(SetFacl({"-m", "u:nobody:rw", (Qav() / "QAV.CFG").string()}));
  // Without the lock, whose file would tell whose the run is by itself.
  PipeRun run = RunWithPipes("qavbull", Qav().string(), "", {"QAV_NO_LOCK=1"});
  EXPECT_EQ(run.exit_code, 5) << run.output << run.error;
  EXPECT_NE(run.error.find("this run is nobody"), std::string::npos) << run.error;
  ExpectSecretUntouched();
}

// Bulletins sent to /dev/null, which everyone may write, steer nothing: root's run writes them
// as root, saying nothing, where it once stopped and told the sysop to chmod o-w /dev/null.
TEST_F(RootRun, BulletinsToDevNullAreWrittenAsRoot) {
  WriteUsedQavDirectory();
  for (const auto& entry : fs::directory_iterator(Qav())) lchown(entry.path().c_str(), 0, 0);
  lchown(Qav().c_str(), 0, 0);
  WriteFileBytes(Qav() / "QAV.CFG",
                 "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n/dev/null\r\n/dev/zero\r\n");
  PipeRun run = Run("qavbull");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_EQ(run.error, "");
  struct stat made {};
  ASSERT_EQ(lstat((Qav() / ".qav.lock").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u) << "the run stayed root";
}

// The night record is the suite's own: one that the BBS's user planted in root's QAV
// directory, or anyone in a sticky one, chooses no user and is not obeyed; the night stops
// before any file, naming it.
TEST_F(RootRun, APlantedNightRecordStopsTheNight) {
  for (mode_t directory_mode : {0755, 01777}) {
    SCOPED_TRACE(directory_mode == 0755 ? "root's directory" : "a sticky directory");
    WriteUsedQavDirectory();
    for (const auto& entry : fs::directory_iterator(Qav())) lchown(entry.path().c_str(), 0, 0);
    lchown(Qav().c_str(), 0, 0);
    chmod(Qav().c_str(), directory_mode);
    WriteDoorFile(".qav.night", "planted\n");
    const std::string ads = ReadFileBytes(Qav() / "FORSALE.DAT");
    const std::string stats = ReadFileBytes(Qav() / "STATS.DAT");
    PipeRun run = Run("qavmaint");
    EXPECT_EQ(run.exit_code, 77);
    const std::string record = (Qav() / ".qav.night").string();
    EXPECT_EQ(run.error, "qavmaint: " + record +
                             " (mode 0644, owner nobody) is one of the suite's own files, which "
                             "only root may change, yet nobody can; chown root " +
                             record + " or remove it; nothing was touched\n");
    EXPECT_EQ(ReadFileBytes(Qav() / "FORSALE.DAT"), ads);
    EXPECT_EQ(ReadFileBytes(Qav() / "STATS.DAT"), stats);
    EXPECT_EQ(ReadFileBytes(Qav() / ".qav.night"), "planted\n");
    EXPECT_FALSE(fs::exists(Qav() / ".qav.lock"));
  }
}

TEST_F(RootRun, OwnerWithoutAnAccountStopsTheRunBeforeAnyFile) {
  uid_t orphan = 4242;
  while (getpwuid(orphan) != nullptr) ++orphan;
  WriteUsedQavDirectory();
  // The directory, every file of the door's and the bulletins' directory the orphan's alone: one
  // user, who cannot be had.
  for (const auto& entry : fs::directory_iterator(Qav())) lchown(entry.path().c_str(), orphan, -1);
  lchown(Qav().c_str(), orphan, static_cast<gid_t>(-1));
  lchown((base_ / "text").c_str(), orphan, static_cast<gid_t>(-1));
  const std::string before = ReadFileBytes(Qav() / "FORSALE.DAT");
  for (const char* program : {"qavmaint", "qavbull", "qavcfg"}) {
    SCOPED_TRACE(program);
    PipeRun run = Run(program, "\n");
    EXPECT_EQ(run.exit_code, 77);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, std::string(program) + ": the current directory belongs to uid " +
                             std::to_string(orphan) +
                             ", which has no account here; run as that user or give the "
                             "directory to one\n");
    EXPECT_EQ(ReadFileBytes(Qav() / "FORSALE.DAT"), before);
    EXPECT_FALSE(fs::exists(base_ / "text" / "BULL.ANS"));
  }
}

}  // namespace
}  // namespace qav::test
