#include "config/config_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/host_console.h"
#include "process/program.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

const std::string kConfig =
    "WC\r\nC:\\WC30\\WCWORK\\NODE1\\\r\nTHE AD LOFT\r\nPAT SYSOP\r\n19200\r\n"
    "C:\\WC30\\BULL\\BULL99.SCR\r\n0\r\n";
const char kAnswers[] =
    "WC\nC:\\WC30\\WCWORK\\NODE1\\\nTHE AD LOFT\nPAT SYSOP\n19200\nC:\\WC30\\BULL\\BULL99.SCR\n0\n";

int RunQavCfg(Console& console) {
  return RunWithConsole(console, HostFiles(), RunConfigurationProgram);
}

struct AnswerFileRun {
  int code;
  Screen screen;
};

// An answer file fed through a pipe, as `qavcfg < answers.txt` does.
AnswerFileRun RunFromAnswerFile(TestConsole& test, const std::string& answers) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  close(fds[1]);
  StreamKeyboard keyboard(fds[0]);
  Console console(test.presenter, keyboard, test.clock, test.speaker);
  int code = RunQavCfg(console);
  close(fds[0]);
  return {code, console.screen()};
}

TEST(RunConfigurationProgram, FreshDirectoryIsProvisionedAndConfigured) {
  ScopedTempDir dir;
  ScopedEnv path("PATH", "");
  TestConsole test;
  std::string keys = std::string("\n") + kAnswers;  // an empty QAV directory: here
  std::replace(keys.begin(), keys.end(), '\n', '\r');
  test.keyboard.TypeText(keys);
  EXPECT_EQ(RunQavCfg(test.console), 0);
  EXPECT_EQ(ReadFileBytes("QAV.CFG"), kConfig);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), std::string(6, '\0'));
  EXPECT_EQ(fs::file_size("FORSALE.DAT"), 0u);
  EXPECT_EQ(test.Events("pause").front(), "pause 2000");
  EXPECT_EQ(test.Events("pause")[1], "pause 5");
  EXPECT_EQ(test.screen().Text(27, 13, 29), "I Hope You Enjoy The Program!");
  EXPECT_EQ(test.screen().CursorColumn(), 1);
  EXPECT_EQ(test.screen().CursorRow(), 24);
}

TEST(RunConfigurationProgram, KeepingTheFoundConfigTouchesNothing) {
  ScopedTempDir dir;
  ScopedEnv path("PATH", "");
  WriteFileBytes("QAV.CFG", kConfig);
  TestConsole test;
  test.keyboard.TypeText("n");
  EXPECT_EQ(RunQavCfg(test.console), 0);
  EXPECT_EQ(ReadFileBytes("QAV.CFG"), kConfig);
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), std::string(6, '\0'));  // provisioned all the same
  EXPECT_EQ(test.screen().Text(27, 13, 29), "I Hope You Enjoy The Program ");
  std::vector<std::string> pauses(1, "pause 2000");
  pauses.insert(pauses.end(), 15, "pause 200");
  EXPECT_EQ(test.Events("pause"), pauses);
}

TEST(RunConfigurationProgram, AnswerFileTakesOneLinePerAnswer) {
  struct Case {
    const char* name;
    std::string input;
    int code;
  };
  const Case kCases[] = {
      {"no QAV.CFG yet", "sub/\n" + std::string(kAnswers), 0},
      {"found, answered yes with the rest of the line skipped",
       "yes, a new one\r\nsub/\r\n" + std::string(kAnswers), 0},
      {"found, any other line asks again", "?\n\nY\nsub/\n" + std::string(kAnswers), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    if (c.input[0] != 's') WriteFileBytes("QAV.CFG", "old");
    TestConsole test;
    EXPECT_EQ(RunFromAnswerFile(test, c.input).code, c.code);
    EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"), kConfig);
  }
}

TEST(RunConfigurationProgram, AnswerFileThatEndsEarlyActsAsCtrlBreak) {
  ScopedTempDir dir;
  ScopedEnv path("PATH", "");
  TestConsole test;
  AnswerFileRun run = RunFromAnswerFile(test, "sub/\nWC\n");
  EXPECT_EQ(run.code, 255);
  EXPECT_FALSE(fs::exists("sub/QAV.CFG"));
  EXPECT_FALSE(fs::exists("QAV.CFG"));
  EXPECT_EQ(run.screen.Text(12, 19, 30), "Where Are The Door File(s)? ^C");
}

}  // namespace
}  // namespace qav
