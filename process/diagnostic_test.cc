#include "process/diagnostic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "files/file.h"
#include "files/record_file.h"
#include "files/text_file.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// The sysop's lines for each way a file operation can stop a run, from the host's own words.
TEST(RunTimeErrorDiagnostic, NamesTheOperationThePathAndTheCause) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void(FileSystem&)> step;
    std::string first_line;  // "$D" stands for the current directory
    bool hint;               // the line to run the program in the QAV directory
  };
  const Case kCases[] = {
      {"a missing file", [] {},
       [](FileSystem& files) { RecordFile(files, 432).Open("GARAGE.DAT"); },
       "qavtest: cannot open $D/GARAGE.DAT: No such file or directory (DOS error 2)", true},
      {"a read-only file",
       [] {
         WriteFileBytes("GARAGE.DAT", "");
         MakeReadOnly("GARAGE.DAT");
       },
       [](FileSystem& files) { RecordFile(files, 432).Open("GARAGE.DAT"); },
       "qavtest: cannot open $D/GARAGE.DAT: the file is read-only (no owner-write permission) "
       "(DOS error 5)",
       false},
      {"a missing directory", [] { WriteFileBytes("STATS.DAT", std::string(6, '\0')); },
       [](FileSystem& files) { TextWriter(files).Create("NOPE/QAV.CFG"); },
       "qavtest: cannot create $D/NOPE/QAV.CFG: No such file or directory (DOS error 3)", false},
      {"a directory in the way", [] { fs::create_directory("QAV.CFG"); },
       [](FileSystem& files) { TextWriter(files).Create("QAV.CFG"); },
       "qavtest: cannot create $D/QAV.CFG: Is a directory (DOS error 5)", false},
      {"a drive not mapped", [] {},
       [](FileSystem& files) { TextWriter(files).Create("Q:\\BBS\\QAV.CFG"); },
       "qavtest: cannot create Q:\\BBS\\QAV.CFG: drive Q: is not mapped (QAV_DRIVE_Q is not set) "
       "(DOS error 3)",
       true},
      {"a record cut short", [] { WriteFileBytes("STATS.DAT", "abc"); },
       [](FileSystem& files) {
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
         EXPECT_EQ(stats.ReadAt(0, record, sizeof record), 3u);
         RecordFile(files, 6).Count();
       },
       "qavtest: a file was not open (DOS error 103)", false},
      {"a file not open after its creation failed", [] {},
       [](FileSystem& files) {
         File stats(files);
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
         Fail(kFileNotFound);
       },
       "qavtest: a file was not found (DOS error 2)", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedEnv drive("QAV_DRIVE_Q", nullptr);
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    c.prepare();
    RunTimeError error{};
    try {
      c.step(*files);
      FAIL() << "the step went through";
    } catch (const RunTimeError& thrown) {
      error = thrown;
    }
    std::string here = files->Drives().current_directory;
    std::string expected = c.first_line;
    for (std::size_t at; (at = expected.find("$D")) != std::string::npos;) {
      expected.replace(at, 2, here);
    }
    expected += "\n";
    if (c.hint) {
      expected += "qavtest: " + here +
                  " holds none of the door's files; run qavtest in the QAV directory\n";
    }
    EXPECT_EQ(RunTimeErrorDiagnostic("qavtest", error, *files), expected);
  }
}

}  // namespace
}  // namespace qav
