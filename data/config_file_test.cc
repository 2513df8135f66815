/*
 * Holds QAV.CFG to its byte format from both ends: WriteConfigFile must turn seven answers into
 * seven CR LF lines, and ReadBulletinPaths must take lines six and seven back out, with a verdict
 * on the file's shape. The tests use names relative to the current directory, which ScopedTempDir
 * sets, so it comes first, before any file is made. Failures are compared as run-time error codes
 * through FailureCodeOf. BulletinPathReader does the same read in two steps, Begin and then
 * Finish.
 */
#include "data/config_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "files/run_time_error.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

ConfigFile SampleAnswers() {
  return {"WC",    "C:\\WC30\\WCWORK\\NODE1\\",  "THE BBS", "JOE SYSOP",
          "19200", "C:\\WC30\\BULL\\BULL99.SCR", "0"};
}

// The exact bytes SampleAnswers must produce, so a change to one needs the same change to the
// other. The last answer gets its CR LF too.
const std::string kSampleFile =
    "WC\r\nC:\\WC30\\WCWORK\\NODE1\\\r\nTHE BBS\r\nJOE SYSOP\r\n19200\r\n"
    "C:\\WC30\\BULL\\BULL99.SCR\r\n0\r\n";

TEST(WriteConfigFile, SevenAnswersGiveSevenCrLfLines) {
  ScopedTempDir dir;
  // The old file is far longer than the 82 new bytes, so a write that did not cut it off would
  // leave a tail of 'o' and fail the comparison.
  WriteFileBytes("QAV.CFG", std::string(2000, 'o'));  // replaced whole, never merged
  WriteConfigFile(HostFiles(), "", SampleAnswers());
  EXPECT_EQ(ReadFileBytes("QAV.CFG"), kSampleFile);
  const ConfigFile a = SampleAnswers();
  // Nothing but the answers and their line ends is in the file: 68 characters of answers plus 7
  // times 2 bytes of CR LF make 82.
  EXPECT_EQ(kSampleFile.size(), a.BbsType.size() + a.DoorFilePath.size() + a.BbsName.size() +
                                    a.SysopName.size() + a.LockedBaud.size() +
                                    a.ColorBulletinPath.size() + a.MonoBulletinPath.size() + 14);
}

TEST(WriteConfigFile, EmptyAndLongestAnswersRoundTrip) {
  ScopedTempDir dir;
  const std::string color(255, 'C');
  const std::string mono(255, 'M');
  // An empty answer still writes its CR LF. The five bare line ends keep the two paths on lines
  // six and seven, where the reader looks for them by position.
  WriteConfigFile(HostFiles(), "", {"", "", "", "", "", color, mono});
  EXPECT_EQ(ReadFileBytes("QAV.CFG"), "\r\n\r\n\r\n\r\n\r\n" + color + "\r\n" + mono + "\r\n");
  BulletinPaths paths = ReadBulletinPaths(HostFiles());
  EXPECT_EQ(paths.ColorBulletinPath, color);
  EXPECT_EQ(paths.MonoBulletinPath, mono);
}

TEST(WriteConfigFile, DirectoryIsJoinedWithoutSeparatorAndUsedWhole) {
  ScopedTempDir dir;
  fs::create_directories("c/QAV");
  DriveMap drives;
  // With C mapped to the directory c, a DOS name such as C:\QAV\QAV.CFG lands in c/QAV/QAV.CFG
  // below the test's directory.
  drives.Map('C', (dir.path() / "c").string());
  const std::unique_ptr<FileSystem> files = HostFilesUnder(drives);
  // Well past DOS's 79 characters: the file must still land under the whole joined name.
  const std::string deep = "c/" + std::string(60, 'D') + "/" + std::string(60, 'E') + "/";
  fs::create_directories(deep);
  struct Case {
    std::string directory;
    fs::path written;
  };
  // The directory and QAV.CFG are simply put end to end: "C:\QAV" gives C:\QAVQAV.CFG, a different
  // file from the one "C:\QAV\" gives. An empty directory leaves the bare name, and host paths go
  // through the same call unchanged.
  const Case kCases[] = {
      {"C:\\QAV\\", "c/QAV/QAV.CFG"},
      {"C:\\QAV", "c/QAVQAV.CFG"},  // no backslash: a file in the drive's root
      {"", "QAV.CFG"},
      {(dir.path() / "c/QAV/").string(), "c/QAV/QAV.CFG"},
      {deep, deep + "QAV.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    // The first and fourth cases write the same file. Without the removal, the fourth could pass
    // on what the first left behind.
    fs::remove(c.written);
    WriteConfigFile(*files, c.directory, SampleAnswers());
    EXPECT_EQ(ReadFileBytes(c.written), kSampleFile);
  }
}

TEST(WriteConfigFile, RefusedCreateWritesNothing) {
  ScopedTempDir dir;
  fs::create_directories("ro");
  WriteFileBytes("ro/QAV.CFG", "old");
  MakeReadOnly("ro/QAV.CFG");
  // Here a directory already bears the name QAV.CFG, so no file can take it.
  fs::create_directories("isdir/QAV.CFG");
  struct Case {
    const char* directory;
    int code;
  };
  // A directory that does not exist is told apart from a name that is there but cannot be
  // replaced: the first gives kPathNotFound, the other two kAccessDenied.
  const Case kCases[] = {
      {"nowhere/", kPathNotFound}, {"ro/", kAccessDenied}, {"isdir/", kAccessDenied}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(FailureCodeOf([&] { WriteConfigFile(HostFiles(), c.directory, SampleAnswers()); }),
              c.code);
  }
  EXPECT_EQ(ReadFileBytes("ro/QAV.CFG"), "old");
}

// A file-size limit (ulimit -f) stops the write part-way, as a full disk would: the QAV.CFG
// that the door reads stays whole. The limit is the process's, so each case runs in a child.
TEST(WriteConfigFile, FileSizeLimitLeavesTheOldFileWhole) {
  const std::string kOld = "PCB\r\nC:\\PCB\\\r\nOLD BBS\r\nSYSOP\r\n2400\r\n0\r\n0\r\n";
  // A limit of 0 refuses the first byte, while 20 lets through at most 20 of the 82 bytes, which
  // is the half-written case.
  for (rlim_t limit : {rlim_t{0}, rlim_t{20}}) {
    SCOPED_TRACE(limit);
    ScopedTempDir dir;
    WriteFileBytes("QAV.CFG", kOld);
    // The directory and the old file are made before the fork, so the child's limit does not touch
    // them and the parent can look at the same directory afterwards.
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);  // the limit then shows as a write refused with EFBIG
      const rlimit size_limit{limit, limit};
      setrlimit(RLIMIT_FSIZE, &size_limit);
      // The error code travels back as the exit status, which holds only 0 to 255. _exit runs no
      // destructors, so the child's copy of dir does not clear away the directory the parent still
      // has to check.
      _exit(FailureCodeOf([] { WriteConfigFile(HostFiles(), "", SampleAnswers()); }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to read, so this must hold before WEXITSTATUS
    // means anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDiskWriteError);
    EXPECT_EQ(ReadFileBytes("QAV.CFG"), kOld);
    // QAV.CFG is the one entry left: a failed write must also take its half-written new file away.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  }
}

TEST(ReadBulletinPaths, LinesSixAndSeven) {
  const std::string five = "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n";
  constexpr ConfigShape kSeven = ConfigShape::kSevenLines;
  constexpr ConfigShape kFew = ConfigShape::kTooFewLines;
  constexpr ConfigShape kLineFeeds = ConfigShape::kLoneLineFeeds;
  struct Case {
    const char* name;
    std::string bytes;
    const char* color;
    const char* mono;
    ConfigShape shape;
    int lines;
  };
  // A CR ends a line, with or without an LF after it, and an LF alone does not. So in "one line
  // ended by LF alone" B and C make up line two together, and G and H move up to lines six and
  // seven. Byte 26 ends the file where it stands, inside line three. A final CR LF opens no
  // further line, so five ended lines count as 5. Lone line feeds after line seven leave the shape
  // at kSevenLines.
  const Case kCases[] = {
      {"both paths", five + "C:\\B.SCR\r\nC:\\B.BBS\r\n", "C:\\B.SCR", "C:\\B.BBS", kSeven, 7},
      {"nothing after line 7 is read", five + "A\r\nB\r\nC\nD\n", "A", "B", kSeven, 7},
      {"no bulletin", five + "0\r\n0\r\n", "0", "0", kSeven, 7},
      {"blank before or after, two zeros", five + " 0\r\n00\r\n", " 0", "00", kSeven, 7},
      {"trailing blank, an empty line 7", five + "0 \r\n\r\n", "0 ", "", kSeven, 7},
      {"an empty line 6", five + "\r\n0\r\n", "", "0", kSeven, 7},
      {"line 7 without its line end", five + "A\r\nB", "A", "B", kSeven, 7},
      {"CR alone", "1\r2\r3\r4\r5\rA\rB\r", "A", "B", kSeven, 7},
      {"five lines", five, "", "", kFew, 5},
      {"four lines", "A\r\nB\r\nC\r\nD\r\n", "", "", kFew, 4},
      {"six lines, last without CR", five + "COLOR", "COLOR", "", kFew, 6},
      {"six lines and an empty end", five + "COLOR\r\n", "COLOR", "", kFew, 6},
      {"LF-only lines", "A\nB\nC\nD\nE\nF\nG\n", "", "", kLineFeeds, 1},
      {"one line ended by LF alone", "A\r\nB\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n", "G", "H", kLineFeeds,
       7},
      {"byte 26 in line 3", "A\r\nB\r\nC\x1A\r\nD\r\nE\r\nF\r\nG\r\n", "", "", kFew, 3},
      {"empty", "", "", "", kFew, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("QAV.CFG", c.bytes);
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    BulletinPaths paths = ReadBulletinPaths(*files);
    EXPECT_EQ(paths.ColorBulletinPath, c.color);
    EXPECT_EQ(paths.MonoBulletinPath, c.mono);
    EXPECT_EQ(paths.shape, c.shape);
    EXPECT_EQ(paths.lines, c.lines);
    // The file is looked for by its bare name, but the path reported is absolute.
    EXPECT_EQ(paths.path, (fs::current_path() / "QAV.CFG").string());
  }
}

// The door's settings come with the paths, each as its line holds it, for a look at whether
// the door can take them.
TEST(ReadBulletinPaths, TheDoorsSettingsToo) {
  ScopedTempDir dir;
  WriteFileBytes("QAV.CFG", "PCB \r\nC:\\PCB\\\r\nMY BBS\r\n\r\n19200\r\nA\r\nB\r\n");
  const BulletinPaths paths = ReadBulletinPaths(HostFiles());
  // Entry i holds line i + 1. The blank after PCB is kept, and the empty fourth line keeps its
  // place, or 19200 would move into the sysop's entry.
  const std::array<std::string, 5> kSettings = {"PCB ", "C:\\PCB\\", "MY BBS", "", "19200"};
  EXPECT_EQ(paths.door_settings, kSettings);
  EXPECT_EQ(paths.ColorBulletinPath, "A");
}

TEST(ReadBulletinPaths, LongLineSixIsCutAndLineSevenStillRead) {
  ScopedTempDir dir;
  // Of the 300 characters 255 are kept and 45 dropped. The dropped ones must be read past up to
  // the line end, or they would be taken for line seven instead of MONO.
  WriteFileBytes("QAV.CFG", "1\r\n2\r\n3\r\n4\r\n5\r\n" + std::string(300, 'P') + "\r\nMONO\r\n");
  BulletinPathReader reader(HostFiles());
  reader.Begin();
  BulletinPaths paths = reader.Finish();
  EXPECT_EQ(paths.ColorBulletinPath, std::string(255, 'P'));
  EXPECT_EQ(paths.MonoBulletinPath, "MONO");
}

TEST(ReadBulletinPaths, OnlyTheCurrentDirectoryIsSearched) {
  ScopedTempDir dir;
  fs::create_directories("elsewhere");
  WriteFileBytes("elsewhere/QAV.CFG", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
  // A complete QAV.CFG lies on the PATH, so a search there would succeed and the expected
  // kFileNotFound would not come.
  ScopedEnv path("PATH", (dir.path() / "elsewhere").c_str());
  EXPECT_EQ(FailureCodeOf([] { ReadBulletinPaths(HostFiles()); }), kFileNotFound);
  BulletinPathReader reader(HostFiles());
  // The two-step reader reports a missing file already in Begin, before Finish is called.
  EXPECT_EQ(FailureCodeOf([&] { reader.Begin(); }), kFileNotFound);
}

TEST(kNoBulletin, OnlyTheSingleZero) {
  EXPECT_TRUE(IsNoBulletin("0"));
  // The comparison is with the exact text: blanks are not trimmed, 00 is not taken as a number,
  // and the letter O is not a zero. An empty path is not the mark either.
  for (const char* path : {"", " 0", "0 ", "00", "O", "C:\\0"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(IsNoBulletin(path));
  }
}

}  // namespace
}  // namespace qav
