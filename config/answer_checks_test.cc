#include "config/answer_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// The QAV directory is looked up as QAV.CFG will be made there, in either form; a path of any
// path question may not end in blanks; the door's other settings are taken as typed.
TEST(TroubleWith, AMissingQavDirectoryAndBlanksAfterAPath) {
  ScopedTempDir dir;
  const std::string root = fs::canonical(dir.path()).string() + "/c";
  fs::create_directories(root + "/QAV");
  fs::create_directories(root + "/BBS");
  WriteFileBytes(root + "/FILE", "");
  fs::current_path(root + "/BBS");
  DriveMap unmapped;
  unmapped.current_directory = root + "/BBS";
  DriveMap drives = unmapped;
  drives.Map('C', root);
  std::unique_ptr<FileSystem> files = HostFilesUnder(drives);
  // Without a drive, a Linux path from / (under a drive it starts at the drive's root).
  std::unique_ptr<FileSystem> linux_files = HostFilesUnder(unmapped);
  using enum AnswerTrouble;
  struct Case {
    int question;
    std::string answer;
    AnswerTrouble trouble;
  };
  const Case kCases[] = {
      {1, "C:\\QAV\\", kNone},
      {1, "C:\\QAV", kNone},
      {1, "c:\\qav\\", kNone},
      {1, "\\QAV\\", kNone},
      {1, "../QAV/", kNone},
      {1, "", kNone},
      {1, "C:", kNone},
      {1, "..\\QAV\\", kNone},
      {1, "C:\\NOPE\\", kNoSuchDirectory},
      {1, "\\NOPE\\", kNoSuchDirectory},
      {1, "X:\\QAV\\", kNoSuchDirectory},
      {1, "C:\\FILE\\", kNoSuchDirectory},
      {1, "C:\\QAV\\ ", kEndsInBlanks},
      {3, "C:\\WC30\\NODE1\\ ", kEndsInBlanks},
      {3, "C:\\WC30\\NODE1\\", kNone},
      {7, "/srv/bbs/text/qavbull.ans   ", kEndsInBlanks},
      {8, "0 ", kEndsInBlanks},
      {8, "qav bull.asc", kNone},
      {4, "THE AD LOFT ", kNone},
      {5, "PAT ", kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.question) + " \"" + c.answer + "\"");
    EXPECT_EQ(TroubleWith(*files, c.question, c.answer), c.trouble);
  }
  EXPECT_EQ(TroubleWith(*linux_files, 1, root + "/QAV/"), kNone);
  EXPECT_EQ(TroubleWith(*linux_files, 1, root + "/QAV"), kNone);
  EXPECT_EQ(TroubleWith(*linux_files, 1, root + "/NOPE/"), kNoSuchDirectory);
  EXPECT_EQ(TroubleWith(*linux_files, 1, "C:\\QAV\\"), kNoSuchDirectory) << "a drive unmapped";
}

}  // namespace
}  // namespace qav
