// The sysop's lines on standard error, end to end: one row per kind of message, each run the
// way a sysop or cron runs the programs, read back as written.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/category.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char kAnswers[] = "\nPCB\nC:\\PCB\\\nBBS\nSYSOP\n0\n0\n0\n";

std::string Replaced(std::string text, const std::string& mark, const std::string& value) {
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, value);
  return text;
}

std::string NameOf(uid_t uid) {
  const passwd* account = getpwuid(uid);
  return account != nullptr ? account->pw_name : "uid " + std::to_string(uid);
}

// base/qav, the QAV directory, holds the door's files and a QAV.CFG whose colour bulletin goes to
// base/text/BULL.ANS. When root runs the tests the QAV directory belongs to "nobody", the BBS's
// user here, whom root's run takes on.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(dir_.path());
    fs::permissions(base_, fs::perms(0755));
    bbs_uid_ = geteuid();
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody' to stand for the BBS's user";
      bbs_uid_ = nobody->pw_uid;
    }
  }

  void WriteQavDirectory() const {
    fs::create_directory(Qav());
    fs::create_directory(Text());
    for (const Category& category : kCategoryTable) {
      WriteFileBytes(Qav() / std::string(category.AdFileName), "");
    }
    WriteFileBytes(Qav() / "MESSAGES.DAT", "");
    WriteFileBytes(Qav() / "STATS.DAT", std::string(6, '\0'));
    WriteFileBytes(Qav() / "QAV.CFG", "PCB\r\n\r\nBBS\r\nSYSOP\r\n0\r\n../text/BULL.ANS\r\n0\r\n");
    for (const auto& entry : fs::directory_iterator(Qav())) Give(entry.path());
    Give(Qav());
  }

  // Gives the QAV directory and everything in it to `uid`.
  void GiveQavDirectory(uid_t uid) const {
    for (const auto& entry : fs::directory_iterator(Qav())) lchown(entry.path().c_str(), uid, -1);
    lchown(Qav().c_str(), uid, static_cast<gid_t>(-1));
  }

  fs::path Qav() const { return base_ / "qav"; }
  fs::path Text() const { return base_ / "text"; }
  void Give(const fs::path& path) const { lchown(path.c_str(), bbs_uid_, static_cast<gid_t>(-1)); }
  // "$B" the base directory, "$U" the BBS's user (the run's), "$R" the user running the tests.
  std::string Expanded(const std::string& text) const {
    return Replaced(Replaced(Replaced(text, "$B", base_.string()), "$U", NameOf(bbs_uid_)), "$R",
                    NameOf(geteuid()));
  }

  ScopedTempDir dir_;
  fs::path base_;
  uid_t bbs_uid_ = 0;
};

TEST_F(Messages, EachOnStandardErrorInPlainWords) {
  struct Case {
    const char* name;
    std::function<void()> prepare;  // what goes wrong
    const char* program;
    const char* where;  // the run's directory under the base
    int code;
    std::string error;
    bool needs_root;
  };
  const Case kCases[] = {
      {"a missing QAV.CFG where none of the door's files are",
       [&] { fs::create_directory(base_ / "elsewhere"); }, "qavbull", "elsewhere", 2,
       "qavbull: cannot open $B/elsewhere/QAV.CFG: No such file or directory (DOS error 2)\n"
       "qavbull: $B/elsewhere holds none of the door's files; run qavbull in the QAV "
       "directory\n",
       false},
      {"a bulletin directory the run's user may not write",
       [&] {
         if (geteuid() == 0) {
           lchown(Text().c_str(), 0, 0);
         } else {
           fs::permissions(Text(), fs::perms(0555));
         }
       },
       "qavbull", "qav", 5,
       "qavbull: cannot create $B/text/BULL.ANS: its directory takes no new file from $U; make "
       "it writable by that user (its directory owned by $R; this run is $U) (DOS error 5)\n",
       false},
      // The link makes its owner the one user who controls the run's inputs, so root's run
      // acts as that user, who cannot make the lock file in root's directory: told how to.
      {"a bulletin path that is another user's link, root's run in root's directory",
       [&] {
         GiveQavDirectory(0);
         fs::create_symlink(base_ / "SECRET", Text() / "BULL.ANS");
         Give(Text() / "BULL.ANS");
       },
       "qavbull", "qav", 77,
       "qavbull: cannot make the lock file $B/qav/.qav.lock (Permission denied): make it once "
       "with install -o $U -m 600 /dev/null $B/qav/.qav.lock\n",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) {
      std::cout << "skipped without root: " << c.name << "\n";
      continue;
    }
    WriteQavDirectory();
    c.prepare();
    PipeRun run = RunWithPipes(c.program, (base_ / c.where).string(), "");
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    EXPECT_EQ(run.error, Expanded(c.error));
    fs::permissions(Text(), fs::perms(0755));
    fs::remove_all(Qav());
    fs::remove_all(Text());
    fs::remove_all(base_ / "elsewhere");
  }
}

// Handles that run out are 4, whichever step meets them, told with the whole path and without
// the hint at the QAV directory, which qavcfg makes where it runs. Each limit on open files
// lets the run get a step further.
TEST_F(Messages, TooManyOpenFilesIs4WhereverItHappens) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks need file handles of their own (a pipe to test memory with), so
  // under so low a limit they stop the program before it gets to a file.
  GTEST_SKIP() << "the sanitizers need the file handles the limit takes away";
#endif
  int ran_out = 0;
  for (int limit = 4; limit <= 12; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    ScopedTempDir empty;
    const std::string here = fs::canonical(empty.path()).string();
    PipeRun run = RunWithPipes(
        "/bin/sh", here, kAnswers, {"PATH="},
        {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\"", BinPath("qavcfg")});
    if (run.exit_code == 127) continue;  // too few even to load the program
    EXPECT_NE(run.exit_code, 103) << run.error;
    if (run.exit_code != 4) continue;
    ++ran_out;
    EXPECT_EQ(run.error.find("qavcfg: cannot "), 0u) << run.error;
    EXPECT_NE(run.error.find(" " + here + "/"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find(": Too many open files (DOS error 4)\n"), std::string::npos)
        << run.error;
    EXPECT_EQ(run.error.find('\n'), run.error.size() - 1) << run.error;
  }
  EXPECT_GT(ran_out, 0) << "no limit made the set-up run out of handles";
}

}  // namespace
}  // namespace qav::test
