#include "config/provisioning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/run_time_error.h"
#include "testing/console_fakes.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

const std::string kAds(432 * 3, 'A');

std::string Trimmed(const Screen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The report lines from row 3 down to the first blank row.
std::vector<std::string> ReportLines(const Screen& screen) {
  std::vector<std::string> lines;
  for (int row = 3; row <= Screen::kRows && !Trimmed(screen, row).empty(); ++row) {
    lines.push_back(Trimmed(screen, row));
  }
  return lines;
}

std::vector<std::string> Expected(std::string_view suffix, std::string_view skip = "") {
  std::vector<std::string> lines;
  for (std::string_view name : DataFileList()) {
    if (name != skip) lines.push_back(std::string(name) + std::string(suffix));
  }
  return lines;
}

// Every data file with its own contents and a modification time long past.
void WriteAllDataFiles() {
  for (std::string_view name : DataFileList()) {
    WriteFileBytes(std::string(name),
                   name == "STATS.DAT" ? std::string("\1\0\2\0\3\0", 6) : kAds + std::string(name));
    fs::last_write_time(std::string(name), fs::file_time_type{} + std::chrono::hours(1000));
  }
}

TEST(DataFileList, CreationOrderThenMessagesThenStats) {
  auto list = DataFileList();
  EXPECT_EQ(list.front(), "FORSALE.DAT");
  EXPECT_EQ(list[9], "L&F.DAT");
  EXPECT_EQ(list[15], "SERVICES.DAT");
  EXPECT_EQ(list[16], "MESSAGES.DAT");
  EXPECT_EQ(list[17], "STATS.DAT");
}

TEST(ProvisionDataFiles, CreatesEveryMissingFile) {
  ScopedTempDir dir;
  TestConsole test;
  ProvisionDataFiles(test.console, HostFiles());
  const Screen& screen = test.screen();
  EXPECT_EQ(Trimmed(screen, 1), "Creating QAV Files...Just A Moment...");
  EXPECT_EQ(screen.At(1, 1).attribute, 4);
  EXPECT_EQ(Trimmed(screen, 2), "");
  EXPECT_EQ(ReportLines(screen), Expected(" Created!"));
  EXPECT_EQ(screen.At(1, 3).attribute, 14);
  EXPECT_EQ(screen.At(1, 20).attribute, 14);
  EXPECT_EQ(Trimmed(screen, 3), "FORSALE.DAT Created!");
  EXPECT_EQ(Trimmed(screen, 12), "L&F.DAT Created!");
  EXPECT_EQ(Trimmed(screen, 21), "");
  EXPECT_EQ(Trimmed(screen, 22), "All Done!");
  EXPECT_EQ(screen.At(1, 22).attribute, 4);
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 22);
  for (std::string_view name : DataFileList()) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(ReadFileBytes(std::string(name)),
              name == "STATS.DAT" ? std::string(6, '\0') : std::string());
  }
  EXPECT_EQ(test.Events("pause"), std::vector<std::string>{"pause 2000"});
}

TEST(ProvisionDataFiles, LeavesEveryFileThatIsThereAsItWas) {
  ScopedTempDir dir;
  WriteAllDataFiles();
  TestConsole test;
  ProvisionDataFiles(test.console, HostFiles());
  EXPECT_EQ(ReportLines(test.screen()), Expected(" Was Found!"));
  EXPECT_EQ(Trimmed(test.screen(), 22), "All Done!");
  for (std::string_view name : DataFileList()) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(ReadFileBytes(std::string(name)),
              name == "STATS.DAT" ? std::string("\1\0\2\0\3\0", 6) : kAds + std::string(name));
    EXPECT_EQ(fs::last_write_time(std::string(name)),
              fs::file_time_type{} + std::chrono::hours(1000));
  }
}

// A STATS.DAT cut short (a full disk) keeps the counters it has and gets the rest of its record
// as zero bytes, so the nightly run can read it; a whole one is never touched.
TEST(ProvisionDataFiles, ShortStatsIsCompletedWithZeroBytes) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case kCases[] = {
      {"empty", "", std::string(6, '\0')},
      {"one byte", "\x05", std::string("\x05\0\0\0\0\0", 6)},
      {"five bytes", std::string("\x05\x00\x1e\x00\x07", 5),
       std::string("\x05\x00\x1e\x00\x07\0", 6)},
      {"whole", std::string("\1\0\2\0\3\0", 6), std::string("\1\0\2\0\3\0", 6)},
      {"longer", std::string("\1\0\2\0\3\0\4\0", 8), std::string("\1\0\2\0\3\0\4\0", 8)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("STATS.DAT", c.before);
    TestConsole test;
    ProvisionDataFiles(test.console, HostFiles());
    EXPECT_EQ(Trimmed(test.screen(), 20), "STATS.DAT Was Found!");
    EXPECT_EQ(ReadFileBytes("STATS.DAT"), c.after);
  }
}

TEST(ProvisionDataFiles, FileThatCannotBeOpenedGetsNoLineAndIsKept) {
  struct Case {
    const char* name;
    void (*prepare)();
    std::string_view skipped;
  };
  const Case kCases[] = {
      {"a read-only FORSALE.DAT full of ads",
       [] {
         WriteFileBytes("FORSALE.DAT", kAds);
         MakeReadOnly("FORSALE.DAT");
       },
       "FORSALE.DAT"},
      {"a directory named MISC.DAT", [] { fs::create_directory("MISC.DAT"); }, "MISC.DAT"},
      {"a read-only MESSAGES.DAT",
       [] {
         WriteFileBytes("MESSAGES.DAT", kAds);
         MakeReadOnly("MESSAGES.DAT");
       },
       "MESSAGES.DAT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("WANTED.DAT", kAds);
    c.prepare();
    TestConsole test;
    ProvisionDataFiles(test.console, HostFiles());
    std::vector<std::string> expected = Expected(" Created!", c.skipped);
    expected[c.skipped == "FORSALE.DAT" ? 0 : 1] = "WANTED.DAT Was Found!";
    EXPECT_EQ(ReportLines(test.screen()), expected);
    EXPECT_EQ(Trimmed(test.screen(), 21), "All Done!");
    EXPECT_EQ(ReadFileBytes("WANTED.DAT"), kAds);
    if (fs::is_regular_file(std::string(c.skipped))) {
      EXPECT_EQ(ReadFileBytes(std::string(c.skipped)), kAds);
    }
  }
}

// A passing fault at the open test (too many open files, an I/O error) must never cost the
// sysop a file full of ads.
TEST(ProvisionDataFiles, PassingFaultAtTheOpenTestNeverEmptiesAFile) {
  for (DosError code : {kTooManyOpenFiles, kGeneralFailure, kAccessDenied}) {
    SCOPED_TRACE(code);
    ScopedTempDir dir;
    WriteFileBytes("FORSALE.DAT", kAds);
    FaultyFileSystem files(HostFiles(), 1, code);  // the first operation: Open FORSALE.DAT
    TestConsole test;
    ProvisionDataFiles(test.console, files);
    EXPECT_EQ(files.failed(), "Open FORSALE.DAT");
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), kAds);
    EXPECT_EQ(ReportLines(test.screen()), Expected(" Created!", "FORSALE.DAT"));
  }
}

// The number of the first operation called `operation` in a clean provisioning run after
// `prepare`, in a directory of its own.
int OperationNumber(void (*prepare)(), const std::string& operation) {
  ScopedTempDir dir;
  prepare();
  FaultyFileSystem counting(HostFiles(), 0, kOk);
  TestConsole test;
  ProvisionDataFiles(test.console, counting);
  const std::vector<std::string>& trace = counting.trace();
  return static_cast<int>(std::find(trace.begin(), trace.end(), operation) - trace.begin()) + 1;
}

// Without its counters the door cannot run: a STATS.DAT that is there but cannot be opened ends
// the run with the reason, one that cannot be made with 103, or 4 when no handle was left. Its
// bytes stay as they were.
TEST(ProvisionDataFiles, StatsThatCannotBeUsedEndsTheRun) {
  const std::string kCounters("\5\0\6\0\7\0", 6);
  struct Case {
    const char* name;
    void (*prepare)();
    const char* failing;  // the operation made to fail, or nullptr
    DosError fault;
    int code;
  };
  const Case kCases[] = {
      {"read-only",
       [] {
         WriteFileBytes("STATS.DAT", std::string("\5\0\6\0\7\0", 6));
         MakeReadOnly("STATS.DAT");
       },
       nullptr, kOk, kAccessDenied},
      {"a directory", [] { fs::create_directory("STATS.DAT"); }, nullptr, kOk, kAccessDenied},
      {"on a read-only file system",
       [] { WriteFileBytes("STATS.DAT", std::string("\5\0\6\0\7\0", 6)); }, "Open STATS.DAT",
       kWriteProtected, kWriteProtected},
      {"not made", [] {}, "CreateNew STATS.DAT", kAccessDenied, kFileNotOpen},
      {"not made, no handle left", [] {}, "CreateNew STATS.DAT", kTooManyOpenFiles,
       kTooManyOpenFiles},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int fail_at = c.failing ? OperationNumber(c.prepare, c.failing) : 0;
    ScopedTempDir dir;
    c.prepare();
    FaultyFileSystem files(HostFiles(), fail_at, c.fault);
    TestConsole test;
    EXPECT_EQ(FailureCodeOf([&] { ProvisionDataFiles(test.console, files); }), c.code);
    if (c.failing) {
      EXPECT_EQ(files.failed(), c.failing);
    }
    EXPECT_EQ(ReportLines(test.screen()), Expected(" Created!", "STATS.DAT"));
    EXPECT_EQ(Trimmed(test.screen(), 20), "");
    EXPECT_EQ(Trimmed(test.screen(), 21), "");
    EXPECT_TRUE(test.Events("pause").empty());
    EXPECT_EQ(fs::file_size("FORSALE.DAT"), 0u);
    if (fs::is_regular_file("STATS.DAT")) {
      EXPECT_EQ(ReadFileBytes("STATS.DAT"), kCounters);
    }
  }
}

// The sysop reads why STATS.DAT could not be had: the open that failed when it is there, the
// creation that failed when it is not (a link planted in its place leads nowhere, and none is
// made through it), for root as for any user.
TEST(ProvisionDataFiles, StatsThatCannotBeUsedIsExplained) {
  struct Case {
    const char* name;
    void (*prepare)();
    int code;
    const char* operation;
    std::string cause;
  };
  const Case kCases[] = {
      {"there, read-only",
       [] {
         WriteFileBytes("STATS.DAT", std::string(6, '\0'));
         MakeReadOnly("STATS.DAT");
       },
       kAccessDenied, "open", "the file is read-only (no owner-write permission)"},
      {"not there, not to be made", [] { fs::create_symlink("nowhere", "STATS.DAT"); },
       kFileNotOpen, "create", std::strerror(EEXIST)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.prepare();
    TestConsole test;
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    try {
      ProvisionDataFiles(test.console, *files);
      ADD_FAILURE() << "the set-up went on without STATS.DAT";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.code, c.code);
      ASSERT_TRUE(error.failure);
      EXPECT_EQ(error.failure->operation, c.operation);
      EXPECT_EQ(error.failure->path, (fs::current_path() / "STATS.DAT").string());
      EXPECT_EQ(error.failure->cause, c.cause);
    }
  }
}

TEST(ProvisionDataFiles, StatsRecordNotWrittenEndsTheRunWith101) {
  int write_at = 0;
  {
    ScopedTempDir dir;
    FaultyFileSystem counting(HostFiles(), 0, kOk);
    TestConsole test;
    ProvisionDataFiles(test.console, counting);
    const std::vector<std::string>& trace = counting.trace();
    write_at = static_cast<int>(std::find(trace.begin(), trace.end(), "Write") - trace.begin()) + 1;
    ASSERT_LE(write_at, counting.operations());
  }
  ScopedTempDir dir;
  FaultyFileSystem files(HostFiles(), write_at, kDiskWriteError);
  TestConsole test;
  try {
    ProvisionDataFiles(test.console, files);
    ADD_FAILURE() << "provisioning went on";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code, kDiskWriteError);
  }
  EXPECT_EQ(ReportLines(test.screen()), Expected(" Created!", "STATS.DAT"));
  EXPECT_EQ(Trimmed(test.screen(), 22), "");
  EXPECT_EQ(fs::file_size("MESSAGES.DAT"), 0u);
}

// A failing disk shows first where a file is closed: the sysop must not read "Was Found!" or
// "Created!" over it, and the run must not end as if all were well.
TEST(ProvisionDataFiles, CloseThatFailsEndsTheRunWithItsCode) {
  struct Case {
    const char* name;
    bool there;
    DosError code;
  };
  const Case kCases[] = {
      {"FORSALE.DAT found", true, kGeneralFailure},
      {"FORSALE.DAT created", false, kDiskWriteError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.there) WriteFileBytes("FORSALE.DAT", kAds);
    // Open FORSALE.DAT, then its Close; a missing one has its CreateNew in between.
    FaultyFileSystem files(HostFiles(), c.there ? 2 : 3, c.code);
    TestConsole test;
    EXPECT_EQ(FailureCodeOf([&] { ProvisionDataFiles(test.console, files); }), c.code);
    EXPECT_EQ(files.failed(), "Close");
    EXPECT_EQ(ReportLines(test.screen()), std::vector<std::string>{});
    EXPECT_TRUE(test.Events("pause").empty());
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), c.there ? kAds : "");
  }
}

}  // namespace
}  // namespace qav
