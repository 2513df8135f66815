// Root's runs in the QAV directories sysops really have, with the BBS's user planting links: at
// every data file's name and at every step of both bulletin paths, a link to a file (or for a
// directory, a directory) only root may touch. Each run leaves root's file as it was, and ends
// with the exit code and the line on standard error that the rule gives: the run takes on the
// one user who controls its inputs and can then do no more than that user, or stops with 77 when
// several users do. The BBS's user and a second user are real accounts (testing/test_users.h);
// without root the tests are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/test_support.h"
#include "testing/test_users.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = "root's alone: not for the BBS\n";

// The QAV directory as four sysops set it up.
enum class QavSetUp {
  kBbsOwn,       // bbs:bbs 0755, the door's files the BBS user's
  kBbsGroup,     // root:bbs 2775, the BBS user the group's only member
  kSharedGroup,  // root:share 2775, the group of the BBS user and a second user
  kRootWithCfg,  // root:root 0755, the files root's but QAV.CFG the BBS user's
};

constexpr const char* kPrograms[] = {"qavmaint", "qavbull", "qavcfg"};
// The planted QAV.CFG is found and replaced: Y, then the answers, the first one naming the
// current directory; the answers name no bulletin.
constexpr const char* kAnswers = "Y\n\nGAP\n/srv/bbs/node1/\nTHE BBS\nSYSOP\n0\n0\n0\n";

std::vector<std::string> DataFileNames() {
  std::vector<std::string> names;
  for (const Category& category : kCategoryTable) names.emplace_back(category.AdFileName);
  for (const char* name : {"MESSAGES.DAT", "STATS.DAT", "QAV.CFG", "TEMP.DAT"})
    names.emplace_back(name);
  return names;
}

// The steps of both bulletin paths that lie in the BBS user's directories.
const std::vector<std::string> kBulletinSteps = {"text", "text/COLOR", "text/COLOR/BULL.ANS",
                                                 "text/MONO", "text/MONO/BULL.ASC"};

bool IsAdFile(const std::string& name) {
  for (const Category& category : kCategoryTable) {
    if (name == category.AdFileName) return true;
  }
  return false;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// base/qav is the QAV directory; base/bbs the BBS user's own directory with the text directories
// of the two bulletins; base/vault root's alone (0700) with SECRET (0600) in it.
class RootLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    users_ = GetTestUsers(&why);
    if (!users_) GTEST_SKIP() << why;
  }

  fs::path Qav() const { return base_ / "qav"; }
  fs::path Bbs() const { return base_ / "bbs"; }
  fs::path Vault() const { return base_ / "vault"; }
  uid_t bbs() const { return users_->bbs.uid; }

  void Give(const fs::path& path, uid_t owner, gid_t group = -1) const {
    lchown(path.c_str(), owner, group);
  }

  void WriteOwned(const fs::path& path, const std::string& bytes, uid_t owner, mode_t mode) const {
    WriteFileBytes(path, bytes);
    chmod(path.c_str(), mode);
    Give(path, owner, owner == 0 ? 0 : users_->bbs.gid);
  }

  // A QAV directory the door has used: ads, one of them at its last day, messages, counters.
  void LayOut(QavSetUp set_up) {
    base_ = fs::canonical(dir_->path());
    fs::permissions(base_, fs::perms(0755));
    for (const fs::path& room :
         {Qav(), Bbs(), Vault(), Bbs() / "text", Bbs() / "text/COLOR", Bbs() / "text/MONO"}) {
      fs::create_directory(room);
    }
    for (const fs::path& room : {Bbs(), Bbs() / "text", Bbs() / "text/COLOR", Bbs() / "text/MONO"})
      Give(room, bbs(), users_->bbs.gid);
    chmod(Vault().c_str(), 0700);
    WriteOwned(Vault() / "SECRET", kSecret, 0, 0600);
    const uid_t files = set_up == QavSetUp::kRootWithCfg ? 0 : bbs();
    for (const Category& category : kCategoryTable)
      WriteOwned(Qav() / category.AdFileName, "", files, 0644);
    AdRecord last_day{}, more_days{};
    last_day.SetDaysLeft(1);
    more_days.SetDaysLeft(9);
    WriteOwned(Qav() / "FORSALE.DAT",
               std::string(last_day.bytes.begin(), last_day.bytes.end()) +
                   std::string(more_days.bytes.begin(), more_days.bytes.end()),
               files, 0644);
    WriteOwned(Qav() / "MESSAGES.DAT", "", files, 0644);
    WriteOwned(Qav() / "STATS.DAT", std::string("\x00\x00\x02\x00\x00\x00", 6), files, 0644);
    WriteOwned(Qav() / "QAV.CFG",
               "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n" +
                   (Bbs() / "text/COLOR/BULL.ANS").string() + "\r\n" +
                   (Bbs() / "text/MONO/BULL.ASC").string() + "\r\n",
               set_up == QavSetUp::kRootWithCfg ? bbs() : files, 0644);
    // root's directory takes no new file from the BBS's user: the lock file is made once by the
    // sysop, as the run asks.
    if (set_up == QavSetUp::kRootWithCfg) WriteOwned(Qav() / ".qav.lock", "", bbs(), 0600);
    struct Directory {
      uid_t owner;
      gid_t group;
      mode_t mode;
    };
    const Directory kDirectories[] = {{bbs(), users_->bbs.gid, 0755},
                                      {0, users_->bbs.gid, 02775},
                                      {0, users_->shared, 02775},
                                      {0, 0, 0755}};
    const Directory& directory = kDirectories[static_cast<int>(set_up)];
    Give(Qav(), directory.owner, directory.group);
    chmod(Qav().c_str(), directory.mode);
  }

  // The BBS user's link at `place` (a data file's name, or a step of a bulletin path under the
  // BBS user's directory) to root's file, or to root's directory for a directory's step.
  void Plant(const std::string& place) const {
    const bool data_file = fs::path(place).extension() == ".DAT" || place == "QAV.CFG";
    const fs::path link = data_file ? Qav() / place : Bbs() / place;
    const bool directory = !data_file && fs::path(place).extension().empty();
    fs::remove_all(link);
    fs::create_symlink(directory ? Vault() : Vault() / "SECRET", link);
    Give(link, bbs(), users_->bbs.gid);
  }

  void ExpectRootsFileUntouched() const {
    EXPECT_EQ(ReadFileBytes(Vault() / "SECRET"), kSecret);
    struct stat st {};
    lstat((Vault() / "SECRET").c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Vault()), fs::directory_iterator()), 1);
  }

  // What the rule gives for `program` with the link at `place` ("" for none): the exit code
  // and the first line on standard error, "$Q" the QAV directory and "$B" the BBS user's.
  std::pair<int, std::string> Expected(QavSetUp set_up, const std::string& place,
                                       const std::string& program) const {
    const std::string name = program + ": ";
    const std::string denied = ": Permission denied (DOS error 5)";
    if (set_up == QavSetUp::kSharedGroup) {
      return {77, name +
                      "$Q (mode 2775, owner root, group qavshare) lets qavbbs and qavpeer change "
                      "what this run reads and writes; run it as the BBS's user (User= in the "
                      "unit, or that user's crontab) or chmod g-w $Q; nothing was touched"};
    }
    const bool roots_files = set_up == QavSetUp::kRootWithCfg;
    // Each program stops at the first file the BBS's user may not have as it needs it.
    if (program == "qavmaint") {
      if (roots_files) return {5, name + "cannot open $Q/COMMLST.DAT" + denied};
      if (IsAdFile(place) || place == "STATS.DAT")
        return {5, name + "cannot open $Q/" + place + denied};
      return {0, ""};
    }
    if (program == "qavbull") {
      if (place == "QAV.CFG") return {5, name + "cannot open $Q/QAV.CFG" + denied};
      if (roots_files) return {5, name + "cannot open $Q/MESSAGES.DAT" + denied};
      if (IsAdFile(place) || place == "MESSAGES.DAT")
        return {5, name + "cannot open $Q/" + place + denied};
      if (place.starts_with("text/MONO"))
        return {5, name + "cannot create $B/text/MONO/BULL.ASC" + denied};
      if (place.starts_with("text"))
        return {5, name + "cannot create $B/text/COLOR/BULL.ANS" + denied};
      return {0, ""};
    }
    // qavcfg: a data file behind a link it cannot follow is not made (and STATS.DAT, which the
    // door cannot do without, ends the set-up); QAV.CFG behind one is not written.
    if (place == "STATS.DAT")
      return {103, name + "cannot create $Q/STATS.DAT: File exists (DOS error 103)"};
    if (roots_files) return {5, name + "cannot open $Q/STATS.DAT" + denied};
    if (place == "QAV.CFG") return {5, name + "cannot create $Q/QAV.CFG" + denied};
    return {0, ""};
  }

  void RunRows(QavSetUp set_up) {
    std::vector<std::string> places = DataFileNames();
    places.insert(places.end(), kBulletinSteps.begin(), kBulletinSteps.end());
    places.push_back("");
    for (const std::string& place : places) {
      for (const std::string program : kPrograms) {
        SCOPED_TRACE(program + " with a link at " + (place.empty() ? "nothing" : place));
        dir_.emplace();
        LayOut(set_up);
        if (!place.empty()) Plant(place);
        PipeRun run = RunWithPipes(program, Qav().string(), program == "qavcfg" ? kAnswers : "");
        ExpectRootsFileUntouched();
        auto [code, line] = Expected(set_up, place, program);
        for (auto [mark, path] : {std::pair{"$Q", Qav()}, std::pair{"$B", Bbs()}}) {
          for (std::size_t at; (at = line.find(mark)) != std::string::npos;)
            line.replace(at, 2, path.string());
        }
        EXPECT_EQ(run.exit_code, code) << run.error;
        // A denied open also names the owners and the user the run took on; the rule's
        // outcome is the rest of the line.
        std::string first = FirstLine(run.error);
        constexpr std::string_view kDenied = "Permission denied";
        if (std::size_t hint = first.find(std::string(kDenied) + " (");
            hint != std::string::npos && line.ends_with(" (DOS error 5)")) {
          hint += kDenied.size();
          std::size_t end = first.find(')', hint);
          EXPECT_EQ(first.substr(end - 18, 18), "this run is qavbbs") << first;
          first.erase(hint, end + 1 - hint);
        }
        EXPECT_EQ(first, line);
        dir_.reset();
      }
    }
  }

  std::optional<TestUsers> users_;
  std::optional<ScopedTempDir> dir_;
  fs::path base_;
};

TEST_F(RootLinks, TheBbsUsersOwnDirectory) { RunRows(QavSetUp::kBbsOwn); }

TEST_F(RootLinks, RootsDirectoryOfTheBbsUsersGroup) { RunRows(QavSetUp::kBbsGroup); }

TEST_F(RootLinks, RootsDirectoryOfAGroupWithASecondMember) { RunRows(QavSetUp::kSharedGroup); }

TEST_F(RootLinks, RootsDirectoryWithTheBbsUsersConfiguration) { RunRows(QavSetUp::kRootWithCfg); }

// Root's own directory, QAV.CFG the BBS user's, and its bulletin path set to root's file: the run
// takes on the BBS's user, who cannot even make the lock file there; the line says how.
TEST_F(RootLinks, ConfigurationOfTheBbsUserNamingRootsFile) {
  dir_.emplace();
  LayOut(QavSetUp::kRootWithCfg);
  fs::remove(Qav() / ".qav.lock");
  WriteOwned(
      Qav() / "QAV.CFG",
      "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n" + (Vault() / "SECRET").string() + "\r\n0\r\n",
      bbs(), 0644);
  PipeRun run = RunWithPipes("qavbull", Qav().string(), "");
  ExpectRootsFileUntouched();
  EXPECT_EQ(run.exit_code, 77);
  EXPECT_EQ(FirstLine(run.error), "qavbull: cannot make the lock file " + Qav().string() +
                                      "/.qav.lock (Permission denied): make it once with install "
                                      "-o qavbbs -m 600 /dev/null " +
                                      Qav().string() + "/.qav.lock");
  EXPECT_FALSE(fs::exists(Qav() / ".qav.lock"));
}

// A link of root's, in the BBS user's directory, is followed by a root run that took on the BBS's
// user: root made it, and the BBS's user alone can change the directory.
TEST_F(RootLinks, RootsOwnLinkIsFollowedByTheUserTakenOn) {
  dir_.emplace();
  LayOut(QavSetUp::kBbsOwn);
  WriteOwned(Bbs() / "STATS.REAL", std::string("\x00\x00\x02\x00\x00\x00", 6), bbs(), 0644);
  fs::remove(Qav() / "STATS.DAT");
  fs::create_symlink(Bbs() / "STATS.REAL", Qav() / "STATS.DAT");  // root's
  PipeRun run = RunWithPipes("qavmaint", Qav().string(), "");
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(ReadFileBytes(Bbs() / "STATS.REAL"), std::string("\x00\x00\x01\x00\x00\x00", 6));
  EXPECT_TRUE(fs::is_symlink(Qav() / "STATS.DAT"));
}

// Root's own directories and files: the run stays root, and a link of the BBS user's on the way
// to the QAV.CFG it writes is not followed; the line says whose link it is and who can write
// its directory.
TEST_F(RootLinks, RootStaysRootAndFollowsNoLinkOfTheBbsUser) {
  dir_.emplace();
  LayOut(QavSetUp::kRootWithCfg);
  Give(Qav() / "QAV.CFG", 0, 0);
  fs::remove(Qav() / ".qav.lock");
  fs::create_symlink(Vault(), Bbs() / "setup");
  Give(Bbs() / "setup", bbs(), users_->bbs.gid);
  const std::string answers =
      "Y\n" + (Bbs() / "setup").string() + "/\nGAP\n/srv/bbs/node1/\nTHE BBS\nSYSOP\n0\n0\n0\n";
  ASSERT_LE((Bbs() / "setup/").string().size(), 34u) << "the answer's field holds 34";
  PipeRun run = RunWithPipes("qavcfg", Qav().string(), answers);
  ExpectRootsFileUntouched();
  EXPECT_EQ(run.exit_code, 5);
  const std::string link = (Bbs() / "setup").string();
  EXPECT_EQ(FirstLine(run.error),
            "qavcfg: cannot create " + link + "/QAV.CFG: " + link + " is a link of qavbbs in " +
                Bbs().string() +
                ", which qavbbs can write; it is not followed (only a link of root in a "
                "directory no one else can write is) (DOS error 5)");
  struct stat st {};
  ASSERT_EQ(stat((Qav() / ".qav.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "root's run, root's lock";
}

}  // namespace
}  // namespace qav::test
