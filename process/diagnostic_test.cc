/*
 * Checks the sysop's text from RunTimeErrorDiagnostic against whole expected strings, table by
 * table. Cases run in a fresh temporary directory, so the files a case prepares are the only ones
 * the diagnostic can find there. The first two tests provoke a real failure through the file
 * classes and keep the thrown error; the last one builds the error by hand. Directory and user
 * names differ from host to host, so the tables hold markers that are filled in just before
 * comparing.
 */
#include "process/diagnostic.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "files/file.h"
#include "files/record_file.h"
#include "files/text_file.h"
#include "files/user_name.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// The sysop's lines for each way a file operation can stop a run, from the host's own words.
TEST(RunTimeErrorDiagnostic, NamesTheOperationThePathAndTheCause) {
  // One way to fail: `prepare` sets up the directory, then `step` must throw a RunTimeError.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void(FileSystem&)> step;
    std::string first_line;  // "$D" stands for the current directory, "$U" for the run's user
    bool hint;               // the line to run the program in the QAV directory
  };
  // The hint is expected exactly where `prepare` leaves none of the door's files in the directory
  // itself. Being there is enough: an empty STATS.DAT, or a directory named QAV.CFG, already turns
  // it off.
  const Case kCases[] = {
      {"a missing file", [] {},
       [](FileSystem& files) { RecordFile(files, 432).Open("GARAGE.DAT"); },
       "qavtest: cannot open $D/GARAGE.DAT: No such file or directory (DOS error 2)", true},
      {"a read-only file",
       [] {
         WriteFileBytes("GARAGE.DAT", "");
         // The file and its directory have the same owner here, so the expected text has no "its
         // directory by" part.
         MakeReadOnly("GARAGE.DAT");
       },
       [](FileSystem& files) { RecordFile(files, 432).Open("GARAGE.DAT"); },
       "qavtest: cannot open $D/GARAGE.DAT: the file is read-only (no owner-write permission) "
       "(owned by $U; this run is $U) (DOS error 5)",
       false},
      {"a missing directory", [] { WriteFileBytes("STATS.DAT", std::string(6, '\0')); },
       [](FileSystem& files) { TextWriter(files).Create("NOPE/QAV.CFG"); },
       "qavtest: cannot create $D/NOPE/QAV.CFG: No such file or directory (DOS error 3)", false},
      {"a directory in the way", [] { fs::create_directory("QAV.CFG"); },
       [](FileSystem& files) { TextWriter(files).Create("QAV.CFG"); },
       "qavtest: cannot create $D/QAV.CFG: Is a directory (owned by $U; this run is $U) "
       "(DOS error 5)",
       false},
      {"a drive not mapped", [] {},
       [](FileSystem& files) { TextWriter(files).Create("Q:\\BBS\\QAV.CFG"); },
       "qavtest: cannot create Q:\\BBS\\QAV.CFG: drive Q: is not mapped (QAV_DRIVE_Q is not set) "
       "(DOS error 3)",
       true},
      {"a record cut short", [] { WriteFileBytes("STATS.DAT", "abc"); },
       [](FileSystem& files) {
         // Three bytes are on disk and a record is 6, so the first read ends inside it. The file
         // is opened as "stats.dat", yet the message must show the name as it stands on disk.
         RecordFile stats(files, 6);
         stats.Open("stats.dat");
         StatsSizedRecord record;
         stats.Read(record.bytes);
       },
       "qavtest: cannot read $D/STATS.DAT: the file ends inside a record (DOS error 100)", false},
      {"a failure the host never saw", [] {},
       [](FileSystem& files) { RecordFile(files, 6).Count(); },
       "qavtest: a file was not open (DOS error 103)", true},
      {"a short read the run went past, then a file not open",
       [] { WriteFileBytes("STATS.DAT", "abc"); },
       [](FileSystem& files) {
         File stats(files);
         stats.Open("STATS.DAT", Access::kReadOnly);
         char record[6];
         // A short read through File returns its count, 3 of 6, and does not throw. The later
         // failure comes from another object and must carry nothing of this read.
         EXPECT_EQ(stats.ReadAt(0, record, sizeof record), 3u);
         RecordFile(files, 6).Count();
       },
       "qavtest: a file was not open (DOS error 103)", false},
      {"a file not open after its creation failed", [] {},
       [](FileSystem& files) {
         File stats(files);
         // The Try call hands back its failure instead of throwing. Size on the same File then
         // stops the run, and the line joins both: the creation's path and cause, with code 103 of
         // the file not open.
         EXPECT_NE(stats.TryCreateNew("NODIR/STATS.DAT").code, kOk);
         stats.Size();
       },
       "qavtest: cannot create $D/NODIR/STATS.DAT: No such file or directory (DOS error 103)",
       true},
      {"a file not open after its open failed, then opened and closed",
       [] { WriteFileBytes("STATS.DAT", ""); },
       [](FileSystem& files) {
         File stats(files);
         EXPECT_NE(stats.TryOpen("NONE.DAT", Access::kReadOnly).code, kOk);
         // A successful open in between must wipe the failure of NONE.DAT, so after Close the
         // error has only its code to tell.
         stats.Open("STATS.DAT", Access::kReadOnly);
         stats.Close();
         stats.Size();
       },
       "qavtest: a file was not open (DOS error 103)", false},
      {"an earlier refusal the run went past", [] { WriteFileBytes("MESSAGES.DAT", ""); },
       [](FileSystem& files) {
         File missing(files);
         EXPECT_NE(missing.TryOpen("FORSALE.DAT", Access::kReadWrite).code, kOk);
         File there(files);
         there.Open("MESSAGES.DAT", Access::kReadOnly);
         // Raised from a bare code: the refused open of FORSALE.DAT must not be blamed for it,
         // though both are about a missing file.
         Fail(kFileNotFound);
       },
       "qavtest: a file was not found (DOS error 2)", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    // Cleared before the drive map is read from the environment, so a Q: drive set on the host
    // cannot change the result.
    ScopedEnv drive("QAV_DRIVE_Q", nullptr);
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    c.prepare();
    RunTimeError error{};
    try {
      c.step(*files);
      // FAIL returns from the whole test, so the cases after this one do not run.
      FAIL() << "the step went through";
    } catch (const RunTimeError& thrown) {
      error = thrown;
    }
    std::string here = files->Drives().current_directory;
    std::string expected = c.first_line;
    // Searches from the start after each replacement, so it ends only because the text put in does
    // not itself contain the marker. With the directory /tmp/x, "$D/QAV.CFG" becomes
    // "/tmp/x/QAV.CFG".
    for (std::size_t at; (at = expected.find("$D")) != std::string::npos;) {
      expected.replace(at, 2, here);
    }
    for (std::size_t at; (at = expected.find("$U")) != std::string::npos;) {
      expected.replace(at, 2, UserName(geteuid()));
    }
    expected += "\n";
    if (c.hint) {
      expected += "qavtest: " + here +
                  " holds none of the door's files; run qavtest in the QAV directory\n";
    }
    EXPECT_EQ(RunTimeErrorDiagnostic("qavtest", error, *files), expected);
  }
}

// The line to run the program in the QAV directory is for the programs that need the door's
// files there; qavcfg makes them where it runs.
TEST(RunTimeErrorDiagnostic, HintAtTheQavDirectoryOnlyForTheProgramsThatNeedIt) {
  struct Case {
    const char* program;
    bool hint;
  };
  const Case kCases[] = {{"qavcfg", false}, {"qavbull", true}, {"qavmaint", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    ScopedTempDir dir;
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    RunTimeError error{};
    try {
      // The directory is empty and a failed open leaves it so; the program's name alone decides
      // whether the hint appears.
      RecordFile(*files, 432).Open("GARAGE.DAT");
    } catch (const RunTimeError& thrown) {
      error = thrown;
    }
    std::string lines = RunTimeErrorDiagnostic(c.program, error, *files);
    EXPECT_EQ(lines.find("holds none of the door's files") != std::string::npos, c.hint) << lines;
  }
}

// A user other than the run's to own a file: the system's "nobody".
uid_t OtherUser() {
  const passwd* nobody = getpwnam("nobody");
  // Without such an account the number still serves, since chown and the expected text both take
  // it from here.
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

// Access denied names who owns the file, or its directory when that is another user or the
// file is not there, and who the run is.
TEST(RunTimeErrorDiagnostic, AccessDeniedNamesTheOwnersAndTheRunsUser) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* path;
    std::string owners;  // "$U" the run's user, "$O" the other user
    bool other_user;
  };
  const Case kCases[] = {
      {"a file of the run's user", [] { WriteFileBytes("BULL.ANS", ""); }, "BULL.ANS",
       "owned by $U; this run is $U", false},
      {"no file, the directory the run's user's", [] {}, "BULL.ANS",
       "its directory owned by $U; this run is $U", false},
      {"another user's file in the run's user's directory",
       [] {
         WriteFileBytes("BULL.ANS", "");
         // A group of -1 leaves the file's group as it was.
         ASSERT_EQ(chown("BULL.ANS", OtherUser(), static_cast<gid_t>(-1)), 0);
       },
       "BULL.ANS", "owned by $O, its directory by $U; this run is $U", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Giving a file away takes root. Only this case is passed over, where GTEST_SKIP would end the
    // whole test.
    if (c.other_user && geteuid() != 0) {
      std::cout << "skipped without root: " << c.name << "\n";
      continue;
    }
    ScopedTempDir dir;
    c.prepare();
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    // The owners are added only for a path that starts with '/', so the name is made absolute.
    const std::string path = (fs::current_path() / c.path).string();
    RunTimeError error{};
    error.code = kAccessDenied;
    // No access is really denied: the diagnostic looks up the owners itself from the path. They
    // appear only while `owners_named` is false, which these braces leave unset.
    error.failure = FileStatus{kAccessDenied, "create", path, "Permission denied"};
    std::string expected = c.owners;
    for (std::size_t at; (at = expected.find("$U")) != std::string::npos;)
      expected.replace(at, 2, UserName(geteuid()));
    for (std::size_t at; (at = expected.find("$O")) != std::string::npos;)
      expected.replace(at, 2, UserName(OtherUser()));
    // Named qavcfg so that no hint line can follow, whatever the directory holds.
    EXPECT_EQ(
        RunTimeErrorDiagnostic("qavcfg", error, *files),
        "qavcfg: cannot create " + path + ": Permission denied (" + expected + ") (DOS error 5)\n");
  }
}

}  // namespace
}  // namespace qav
