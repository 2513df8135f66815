// qavcfg fed an answer file the way a sysop follows the README: what does not fit the set-up
// says so on standard error, and so does a QAV.CFG written elsewhere than the data files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// The README's answer file, for a QAV directory at `qav`.
std::string ReadmeAnswers(const std::string& qav) {
  return qav + "/\nGAP\n/srv/bbs/node1/\nMY GREAT BBS\nJANE SYSOP\n0\n" + qav + "/qavbull.ans\n" +
         qav + "/qavbull.asc\n";
}

TEST(CfgAnswerFile, WhatDoesNotFitSaysSo) {
  struct Case {
    const char* name;
    bool config_there;   // a QAV.CFG in the QAV directory already
    const char* before;  // put before the README's answers
    const char* where;   // the directory qavcfg runs in, under the base
    int cut;             // answers left off at the end
    int code;
    std::string error;  // "$Q" the QAV directory, "$B" the base
  };
  const Case kCases[] = {
      {"the README's answer file run again", true, "", "qav", 0, 65,
       "qavcfg: $Q/QAV.CFG exists, so the first line of the answers must answer \"Do You Want "
       "To Make A New Configuration File?\" with Y or N, but it is \"$Q/\"; QAV.CFG is not "
       "written\n"},
      {"run again with Y first", true, "Y\n", "qav", 0, 0, ""},
      {"answers that end early", false, "", "qav", 3, 255,
       "qavcfg: the answers ended at the question \"What Is Your Locked Baud Rate?\"; QAV.CFG "
       "is not written\n"},
      {"run in another directory", false, "", "node", 0, 0,
       "qavcfg: the data files are in $B/node, where qavcfg ran, and QAV.CFG in $Q; qavbull and "
       "qavmaint need both in the directory they run in\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string base = fs::canonical(dir.path()).string();
    const std::string qav = base + "/qav";
    fs::create_directories(qav);
    fs::create_directories(base + "/node");
    const std::string old = "old\r\n";
    if (c.config_there) WriteFileBytes(qav + "/QAV.CFG", old);
    std::string answers = c.before + ReadmeAnswers(qav);
    for (int cut = 0; cut < c.cut; ++cut)
      answers.erase(answers.rfind('\n', answers.size() - 2) + 1);
    PipeRun run = RunWithPipes("qavcfg", base + "/" + c.where, answers, {"PATH="});
    EXPECT_EQ(run.exit_code, c.code);
    std::string error = c.error;
    for (std::size_t at; (at = error.find("$Q")) != std::string::npos;) error.replace(at, 2, qav);
    for (std::size_t at; (at = error.find("$B")) != std::string::npos;) error.replace(at, 2, base);
    EXPECT_EQ(run.error, error);
    if (c.code == 0) {
      EXPECT_EQ(ReadFileBytes(qav + "/QAV.CFG").substr(0, 5), "GAP\r\n");
    } else if (c.config_there) {
      EXPECT_EQ(ReadFileBytes(qav + "/QAV.CFG"), old);
    } else {
      EXPECT_FALSE(fs::exists(qav + "/QAV.CFG"));
    }
  }
}

}  // namespace
}  // namespace qav::test
