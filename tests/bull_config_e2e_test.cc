// qavbull as cron runs it on a QAV.CFG it would misread: a Linux editor's line ends, or lines
// missing. The night's bulletins stay as they were and the mail says what to mend.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "data/category.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char kDoorLines[] = "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\n";

std::map<std::string, std::string> DirectoryNow() {
  std::map<std::string, std::string> now;
  for (const auto& entry : fs::directory_iterator(".")) {
    now[entry.path().filename().string()] = ReadFileBytes(entry.path());
  }
  return now;
}

TEST(BullConfiguration, MisreadQavCfgStopsTheRunAndKeepsYesterdaysBulletins) {
  struct Case {
    const char* name;
    std::string config;
    int code;
    std::string why;  // after "qavbull: <QAV.CFG>"; empty when the run goes on
  };
  const Case kCases[] = {
      {"LF line ends", "PCB\nC:\\\nBBS\nSYSOP\n0\nCOLOR.ANS\nMONO.BBS\n", 65,
       " ends its lines in LF alone, as a Linux editor writes them, so its bulletin paths would "
       "read as empty; run qavcfg again, or mend it with unix2dos QAV.CFG; no bulletin written\n"},
      {"five lines", kDoorLines, 65,
       " has 5 lines, but the bulletin paths are its lines 6 and 7 of seven; run qavcfg again; "
       "no bulletin written\n"},
      {"seven lines, an empty line 7", std::string(kDoorLines) + "COLOR.ANS\r\n\r\n", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    for (const Category& category : kCategoryTable) {
      WriteFileBytes(std::string(category.AdFileName), "");
    }
    WriteFileBytes("MESSAGES.DAT", "");
    WriteFileBytes("COLOR.ANS", "yesterday's colour bulletin");
    WriteFileBytes("MONO.BBS", "yesterday's black-and-white bulletin");
    WriteFileBytes("QAV.CFG", c.config);
    const std::map<std::string, std::string> before = DirectoryNow();
    const std::string here = fs::canonical(dir.path()).string();
    PipeRun run = RunWithPipes("qavbull", here, "");
    EXPECT_EQ(run.exit_code, c.code) << run.error;
    if (c.code == 0) {
      // The empty path is standard output, as documented: the bulletin arrives there whole.
      EXPECT_EQ(run.output.size(), 1847u);
      EXPECT_NE(ReadFileBytes("COLOR.ANS"), before.at("COLOR.ANS"));
      EXPECT_EQ(run.error, "");
      continue;
    }
    EXPECT_EQ(run.error, "qavbull: " + here + "/QAV.CFG" + c.why);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no bulletin on standard output";
    std::map<std::string, std::string> after = DirectoryNow();
    after.erase(".qav.lock");  // the lock is the suite's, kept between runs
    EXPECT_EQ(after, before);
  }
}

// A bulletin path with blanks after it, as a DOS editor or an old qavcfg left it, is used
// without them, as DOS did: the bulletin the BBS shows is the one replaced, and the mail says so.
TEST(BullConfiguration, BlanksAfterABulletinPathAreDroppedAndSaid) {
  ScopedTempDir dir;
  for (const Category& category : kCategoryTable) {
    WriteFileBytes(std::string(category.AdFileName), "");
  }
  WriteFileBytes("MESSAGES.DAT", "");
  WriteFileBytes("COLOR.ANS", "yesterday's colour bulletin");
  WriteFileBytes("QAV.CFG", std::string(kDoorLines) + "COLOR.ANS   \r\n0 \r\n");
  const std::string here = fs::canonical(dir.path()).string();
  PipeRun run = RunWithPipes("qavbull", here, "");
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(fs::file_size("COLOR.ANS"), 1901u);
  EXPECT_FALSE(fs::exists("COLOR.ANS   "));
  EXPECT_FALSE(fs::exists("0"));
  EXPECT_EQ(run.error, "qavbull: line 6 of " + here +
                           "/QAV.CFG ends in blanks, which DOS dropped: \"COLOR.ANS   \" was used "
                           "as \"COLOR.ANS\"; run qavcfg again to mend the line\n"
                           "qavbull: line 7 of " +
                           here +
                           "/QAV.CFG ends in blanks, which DOS dropped: \"0 \" was used as \"0\"; "
                           "run qavcfg again to mend the line\n");
}

}  // namespace
}  // namespace qav::test
