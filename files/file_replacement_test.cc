// Text files replaced whole on the host: what a name stands for (a file, a link, a device, a
// FIFO), what the new file keeps of the old one, and what a refusal leaves.
#include "files/file_replacement.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_system.h"
#include "files/path_walk.h"
#include "files/run_time_error.h"
#include "files/text_file.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

const std::string kBulletin = "\x1b[40m\x1b[2J new bulletin\r\n\x1b[0m";

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Writes the new bulletin under `name` through the text writer; the DOS code of a refusal,
// and in `*cause` the host's words for it.
int WriteBulletin(const std::string& name, std::string* cause = nullptr) {
  try {
    TextWriter writer(HostFiles());
    writer.Create(name);
    writer.Write(kBulletin);
    writer.Close();
  } catch (const RunTimeError& error) {
    if (cause != nullptr && error.failure) *cause = error.failure->cause;
    return error.code;
  }
  return 0;
}

mode_t Umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The paths the sysop reads are whole: absolute, without "." steps, and ".." taken as the
// system takes it, also after a directory that is a link.
TEST(WholePath, AbsoluteAndWithoutStepsTheSystemWouldTake) {
  ScopedTempDir dir;
  const std::string here = fs::canonical(dir.path()).string();
  fs::create_directories("deep/er");
  fs::create_directory("qav");
  fs::create_symlink("deep/er", "link");
  struct Case {
    std::string path;
    std::string from;  // empty: the process's current directory
    std::string whole;
  };
  const Case kCases[] = {
      {"STATS.DAT", "", here + "/STATS.DAT"},
      {"./STATS.DAT", here, here + "/STATS.DAT"},
      {"/srv/./bbs//text/BULL.ANS", "", "/srv/bbs/text/BULL.ANS"},
      {"qav/../text/BULL.ANS", here, here + "/text/BULL.ANS"},
      {"link/../BULL.ANS", "", here + "/deep/BULL.ANS"},
      {"NOPE/QAV.CFG", "/srv/bbs", "/srv/bbs/NOPE/QAV.CFG"},
      {"/srv/bbs/QAV.CFG", "/elsewhere", "/srv/bbs/QAV.CFG"},
      {"/srv/bbs/./QAV.CFG", "", "/srv/bbs/QAV.CFG"},
      {"/srv//bbs/QAV.CFG", "", "/srv/bbs/QAV.CFG"},
      {"/srv/bbs/.", "", "/srv/bbs/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WholePath(c.path, c.from), c.whole);
  }
}

TEST(FileReplacement, WhatTheNameStandsFor) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    int code;
    // What the directory holds afterwards, "TEXT" the new bulletin's own folder.
    std::vector<std::string> names;
    const char* holds_new;  // the file that holds the new bulletin, or where the old one stands
    mode_t mode;
  };
  const mode_t fresh = 0666 & ~Umask();
  auto old_file = [](mode_t mode) {
    return [mode] {
      WriteFileBytes("TEXT/BULL.ANS", "old");
      chmod("TEXT/BULL.ANS", mode);
    };
  };
  const Case kCases[] = {
      {"nothing there yet", [] {}, 0, {"BULL.ANS"}, "TEXT/BULL.ANS", fresh},
      {"a file, its mode kept", old_file(0640), 0, {"BULL.ANS"}, "TEXT/BULL.ANS", 0640},
      // The run's own file already has its owner: the set-id bits go with it all the same.
      {"a set-id file of the run's own", old_file(02740), 0, {"BULL.ANS"}, "TEXT/BULL.ANS", 02740},
      {"a file of the new file's own mode", old_file(0600), 0, {"BULL.ANS"}, "TEXT/BULL.ANS", 0600},
      {"a file without its owner-write bit",
       old_file(0444),
       kAccessDenied,
       {"BULL.ANS"},
       "TEXT/BULL.ANS",
       0444},
      {"a directory",
       [] { fs::create_directory("TEXT/BULL.ANS"); },
       kAccessDenied,
       {"BULL.ANS"},
       nullptr,
       0},
      {"the run's own link: kept, its file replaced",
       [] {
         WriteFileBytes("ART/bull.ans", "old");
         chmod("ART/bull.ans", 0604);
         fs::create_symlink("../ART/bull.ans", "TEXT/BULL.ANS");
       },
       0,
       {"BULL.ANS"},
       "ART/bull.ans",
       0604},
      {"a link to a link",
       [] {
         WriteFileBytes("ART/bull.ans", "old");
         fs::create_symlink("bull.ans", "ART/current.ans");
         fs::create_symlink(fs::absolute("ART/current.ans"), "TEXT/BULL.ANS");
       },
       0,
       {"BULL.ANS"},
       "ART/bull.ans",
       fresh},
      {"a link that leads nowhere yet",
       [] { fs::create_symlink("../ART/bull.ans", "TEXT/BULL.ANS"); },
       0,
       {"BULL.ANS"},
       "ART/bull.ans",
       fresh},
      {"a missing directory", [] { fs::remove("TEXT"); }, kPathNotFound, {}, nullptr, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    fs::create_directories("TEXT");
    fs::create_directories("ART");
    c.setup();
    const bool was_link = fs::is_symlink("TEXT/BULL.ANS");
    EXPECT_EQ(WriteBulletin("TEXT\\BULL.ANS"), c.code);
    if (fs::exists("TEXT")) {
      EXPECT_EQ(Names("TEXT"), c.names);
    }
    EXPECT_EQ(fs::is_symlink("TEXT/BULL.ANS"), was_link);
    if (c.holds_new != nullptr) {
      EXPECT_EQ(ReadFileBytes(c.holds_new), c.code == 0 ? kBulletin : "old");
      EXPECT_EQ(StatOf(c.holds_new).st_mode & 07777, c.mode);
    }
  }
}

TEST(FileReplacement, CallersReadTheOldFileUntilTheNewOneIsClosed) {
  ScopedTempDir dir;
  WriteFileBytes("BULL.ANS", "old");
  const ino_t old_inode = StatOf("BULL.ANS").st_ino;
  TextWriter writer(HostFiles());
  writer.Create("BULL.ANS");
  writer.Write(std::string(300, 'x'));  // more than the buffer: some of it is in the new file
  EXPECT_EQ(ReadFileBytes("BULL.ANS"), "old");
  writer.Close();
  EXPECT_EQ(ReadFileBytes("BULL.ANS"), std::string(300, 'x'));
  EXPECT_NE(StatOf("BULL.ANS").st_ino, old_inode);
  EXPECT_EQ(Names("."), std::vector<std::string>{"BULL.ANS"});
}

// No test can cut the power; the order of the calls is what keeps a bulletin whole through
// one: the new file on the disk after its last write and before it takes the name.
TEST(FileReplacement, NewTextFileIsOnTheDiskBeforeItTakesTheName) {
  struct Case {
    const char* name;
    bool old_file;
    std::size_t bytes;  // more than one buffer makes writes before the close
  };
  const Case kCases[] = {
      {"a bulletin replaced", true, 300},
      {"a bulletin made new", false, 300},
      {"a bulletin of one buffer", true, 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.old_file) WriteFileBytes("BULL.ANS", "old");
    FaultyFileSystem files(HostFiles());
    TextWriter writer(files);
    writer.Create("BULL.ANS");
    writer.Write(std::string(c.bytes, 'x'));
    writer.Close();
    EXPECT_EQ(ReadFileBytes("BULL.ANS"), std::string(c.bytes, 'x'));
    const std::vector<std::string>& trace = files.trace();
    ASSERT_EQ(trace.front(), "CreateReplacing BULL.ANS");
    ASSERT_EQ(trace.back(), "Close") << "the close puts it in place";
    auto sync = std::find(trace.begin(), trace.end(), "Sync BULL.ANS");
    ASSERT_NE(sync, trace.end()) << "renamed before it was on the disk";
    EXPECT_EQ(std::find(sync, trace.end(), "Write"), trace.end()) << "written after the sync";
  }
}

// Runs `step` in a child process that has taken on `user` (groups, gid, uid) as root's run
// takes on the BBS's user; the child's exit code is what `step` returns.
int AsUser(const passwd& user, const std::function<int()>& step) {
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
      _exit(120);
    _exit(step());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run that took on the BBS's user replaces only what that user could write, and keeps the
// set-id bits only where it could give the file its owner back; root keeps both.
TEST(FileReplacement, OwnerModeAndWriteRightOfTheRunsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take on a second user";
  const passwd* found = getpwnam("nobody");
  if (found == nullptr) GTEST_SKIP() << "no account 'nobody' to take on";
  const passwd nobody = *found;
  struct Case {
    const char* name;
    bool as_nobody;
    uid_t owner;
    gid_t group;
    mode_t mode;
    int code;
    mode_t new_mode;
    uid_t new_owner;
  };
  const Case kCases[] = {
      {"root's 0644 bulletin, for the BBS's user", true, 0, 0, 0644, kAccessDenied, 0644, 0},
      // Set-gid without group-execute and sticky: bits that a write of the user's own leaves.
      {"its own bulletin with set-gid and sticky bits, of root's group, for the BBS's user", true,
       nobody.pw_uid, 0, 03640, 0, 0640, nobody.pw_uid},
      {"the BBS user's set-id bulletin, for root", false, nobody.pw_uid, nobody.pw_gid, 06755, 0,
       06755, nobody.pw_uid},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_EQ(chmod(".", 0777), 0);  // the BBS's user may make files here
    WriteFileBytes("BULL.ANS", "old");
    ASSERT_EQ(chown("BULL.ANS", c.owner, c.group), 0);
    ASSERT_EQ(chmod("BULL.ANS", c.mode), 0);
    auto write = [] { return WriteBulletin("BULL.ANS"); };
    EXPECT_EQ(c.as_nobody ? AsUser(nobody, write) : write(), c.code);
    EXPECT_EQ(ReadFileBytes("BULL.ANS"), c.code == 0 ? kBulletin : "old");
    EXPECT_EQ(StatOf("BULL.ANS").st_mode & 07777, c.new_mode);
    EXPECT_EQ(StatOf("BULL.ANS").st_uid, c.new_owner);
    EXPECT_EQ(Names("."), std::vector<std::string>{"BULL.ANS"});
  }
}

TEST(FileReplacement, RootKeepsTheOwnerAndFollowsNoLinkOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files and links to another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody' to own the files";
  ScopedTempDir dir;
  WriteFileBytes("BULL.ANS", "old");
  ASSERT_EQ(chown("BULL.ANS", nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod("BULL.ANS", 0640), 0);
  EXPECT_EQ(WriteBulletin("BULL.ANS"), 0);
  EXPECT_EQ(ReadFileBytes("BULL.ANS"), kBulletin);
  EXPECT_EQ(StatOf("BULL.ANS").st_uid, nobody->pw_uid);
  EXPECT_EQ(StatOf("BULL.ANS").st_gid, nobody->pw_gid);
  EXPECT_EQ(StatOf("BULL.ANS").st_mode & 07777, 0640u);

  WriteFileBytes("SECRET", "root's alone");
  ASSERT_EQ(chmod("SECRET", 0600), 0);
  fs::create_symlink("SECRET", "PLANTED.ANS");
  ASSERT_EQ(lchown("PLANTED.ANS", nobody->pw_uid, nobody->pw_gid), 0);
  std::string cause;
  EXPECT_EQ(WriteBulletin("PLANTED.ANS", &cause), kAccessDenied);
  EXPECT_NE(cause.find("is a link of nobody in "), std::string::npos) << cause;
  EXPECT_EQ(ReadFileBytes("SECRET"), "root's alone");
  EXPECT_TRUE(fs::is_symlink("PLANTED.ANS"));
  EXPECT_EQ(HostFiles().Probe("PLANTED.ANS"), FileKind::kOther) << "no file the run may use";
  EXPECT_EQ(Names("."), (std::vector<std::string>{"BULL.ANS", "PLANTED.ANS", "SECRET"}));
}

TEST(FileReplacement, FifoIsWrittenStraightFrontToBack) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("BULL.ANS", 0600), 0);
  FifoReader bbs("BULL.ANS");
  ASSERT_TRUE(bbs.ok());
  std::string received;
  std::thread reader([&] { received = bbs.ReadToEnd(); });
  const std::string long_bulletin = kBulletin + std::string(5000, 'y');
  int code = FailureCodeOf([&] {
    TextWriter writer(HostFiles());
    writer.Create("BULL.ANS");
    writer.Write(long_bulletin);
    writer.Close();
  });
  reader.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received, long_bulletin);
  EXPECT_EQ(Names("."), std::vector<std::string>{"BULL.ANS"});
}

// A FIFO that nothing reads (the BBS not up, or a mkfifo left behind) is told at once, never
// waited for: the drive is not ready. QAV.CFG takes no FIFO or device at all.
TEST(FileReplacement, FifosAndDevicesAreNeverWaitedFor) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("BULL.ANS", 0600), 0);
  fs::create_symlink("/dev/null", "NULL.CFG");
  struct Case {
    const char* name;
    SpecialFile special;
    int code;
    const char* cause;
  };
  const Case kCases[] = {
      {"BULL.ANS", SpecialFile::kWriteStraight, kDriveNotReady, "nothing reads the FIFO"},
      {"BULL.ANS", SpecialFile::kRefuse, kAccessDenied, "it is not a regular file"},
      {"NULL.CFG", SpecialFile::kRefuse, kAccessDenied, "it is not a regular file"},
      {"NULL.CFG", SpecialFile::kWriteStraight, 0, ""},
  };
  alarm(5);  // an open that waited for a reader would hang the test: it ends it instead
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.special == SpecialFile::kRefuse ? ", refused" : ""));
    const auto start = std::chrono::steady_clock::now();
    std::string cause;
    int code = 0;
    try {
      TextWriter writer(HostFiles());
      writer.Create(c.name, c.special);
      writer.Write(kBulletin);
      writer.Close();
    } catch (const RunTimeError& error) {
      code = error.code;
      if (error.failure) cause = error.failure->cause;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(cause, c.cause);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  alarm(0);
  EXPECT_TRUE(fs::is_fifo("BULL.ANS"));
  EXPECT_EQ(Names("."), (std::vector<std::string>{"BULL.ANS", "NULL.CFG"}));
}

// A run killed before its new bulletin took the name leaves the hidden file; the next run that
// replaces the bulletin clears those no one holds open, and nothing else.
TEST(FileReplacement, HiddenFilesOfAKilledRunGoBeforeTheNextOne) {
  ScopedTempDir dir;
  WriteFileBytes("BULL.ANS", "old");
  const std::vector<std::string> kept = {
      ".BULL.ANS.held01", ".BULL.ANS.toolong", ".BULL.ANS.ab-c12", ".BULL.ASC.abc123",
      ".BULL.ANS.dir123", ".BULL.ANS.lnk123",  "BULL.ANS.abc123",  "BULL.ANS"};
  for (const std::string& name : kept) {
    if (name == ".BULL.ANS.dir123") {
      fs::create_directory(name);
    } else if (name == ".BULL.ANS.lnk123") {
      fs::create_symlink("BULL.ANS.abc123", name);
    } else if (name != "BULL.ANS") {
      WriteFileBytes(name, "a part");
    }
  }
  WriteFileBytes(".BULL.ANS.Abc123", "a killed run's part");
  WriteFileBytes(".BULL.ANS.9ZZZZZ", "another");
  int held = open(".BULL.ANS.held01", O_RDONLY | O_CLOEXEC);  // a run at work
  ASSERT_GE(held, 0);
  EXPECT_EQ(WriteBulletin("BULL.ANS"), 0);
  close(held);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names("."), expected);
  EXPECT_EQ(ReadFileBytes("BULL.ANS"), kBulletin);
}

TEST(FileReplacement, TextIsReadOnlyFromARegularFile) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("QAV.CFG", 0600), 0);  // with no writer: an open that waited would never end
  fs::create_symlink("/dev/zero", "ZERO.CFG");
  for (const char* name : {"QAV.CFG", "ZERO.CFG"}) {
    SCOPED_TRACE(name);
    TextReader reader(HostFiles());
    try {
      reader.Open(name);
      ADD_FAILURE() << "opened";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.code, kAccessDenied);
      ASSERT_TRUE(error.failure);
      EXPECT_EQ(error.failure->cause, "it is not a regular file");
    }
  }
}

// A bulletin whose name turns into a link after the walk looked at it is replaced all the same:
// the look at the right to write it is a look at the link, never at what the link leads to
// (here nothing at all), and the link itself is what the new file is renamed over.
TEST(ChooseWriteWay, ANameThatBecomesALinkAfterTheLookIsNotFollowed) {
  ScopedTempDir dir;
  WriteFileBytes("BULL.ANS", "old");
  fs::create_symlink("NOWHERE", ".swap");
  bool swapped = false;
  auto swap = [&swapped](const std::string& path, const struct stat& st, const WriteGrants&) {
    if (swapped || !S_ISREG(st.st_mode) || path != "BULL.ANS") return;
    swapped = rename(".swap", "BULL.ANS") == 0;
  };
  PathWalk walk(geteuid(), nullptr, "", swap);
  Place place;
  ASSERT_FALSE(walk.ToEnd("BULL.ANS", &place));
  ASSERT_TRUE(swapped);
  WriteWay way = WriteWay::kStraight;
  EXPECT_EQ(ChooseWriteWay(place, &way), 0) << std::strerror(ChooseWriteWay(place, &way));
  EXPECT_EQ(way, WriteWay::kReplace);
}

}  // namespace
}  // namespace qav
