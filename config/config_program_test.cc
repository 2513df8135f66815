#include "config/config_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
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
    bool found;  // a QAV.CFG is there to ask about
  };
  const Case kCases[] = {
      {"no QAV.CFG yet", "sub/\n" + std::string(kAnswers), false},
      {"found, answered yes", "yes\r\nsub/\r\n" + std::string(kAnswers), true},
      {"found, answered Y", "Y\nsub/\n" + std::string(kAnswers), true},
      {"found, answered YES", "YES\nsub/\n" + std::string(kAnswers), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    if (c.found) WriteFileBytes("QAV.CFG", "old");
    TestConsole test;
    EXPECT_EQ(RunFromAnswerFile(test, c.input).code, 0);
    EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"), kConfig);
  }
}

// Where QAV.CFG exists the first line must answer the question about it: one meant for the QAV
// directory, or anything but Y, N, Yes and No, stops the set-up before anything is written.
TEST(RunConfigurationProgram, FirstLineThatIsNoYesOrNoWhereQavCfgExistsStopsTheSetUp) {
  const char* const kLines[] = {"/srv/bbs/qav/", "yes, a new one", "?", "", " Y", "Ja"};
  for (const char* first_line : kLines) {
    SCOPED_TRACE(first_line);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    WriteFileBytes("QAV.CFG", "old");
    TestConsole test;
    testing::internal::CaptureStderr();
    int code = RunFromAnswerFile(test, std::string(first_line) + "\nsub/\n" + kAnswers).code;
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 65);
    // The QAV.CFG found is named in full, as on the screen.
    const std::string tail =
        "/QAV.CFG exists, so the first line of the answers must answer \"Do "
        "You Want To Make A New Configuration File?\" with Y or N, but it is "
        "\"" +
        std::string(first_line) + "\"; QAV.CFG is not written\n";
    EXPECT_EQ(error.rfind("qavcfg: /", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(tail)) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(ReadFileBytes("QAV.CFG"), "old");
    EXPECT_FALSE(fs::exists("sub/QAV.CFG"));
  }
}

// The end of the answers acts as Ctrl-C (255), and the line on standard error names the
// question they ended at, also inside a last line that has no line end.
TEST(RunConfigurationProgram, AnswerFileThatEndsEarlyNamesTheQuestion) {
  struct Case {
    const char* name;
    bool found;
    std::string input;
    const char* question;
    int column;  // where the question stands on the screen left standing, on row `row`
    int row;
    const char* after;  // what follows the question there
  };
  const Case kCases[] = {
      {"before the question about QAV.CFG", true, "",
       "Do You Want To Make A New Configuration File?", 18, 14, " "},
      {"at the third question", false, "sub/\nWC\n", "Where Are The Door File(s)?", 12, 19, " "},
      {"inside the last line", false, "sub/\nWC\nC:\\\nB\nS\n0\n0\n0",
       "Where Do You Want The B/W Bull?", 12, 19, " 0^C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    if (c.found) WriteFileBytes("QAV.CFG", "old");
    TestConsole test;
    testing::internal::CaptureStderr();
    AnswerFileRun run = RunFromAnswerFile(test, c.input);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(error, "qavcfg: the answers ended at the question \"" + std::string(c.question) +
                         "\"; QAV.CFG is not written\n");
    const std::string shown = std::string(c.question) + c.after;
    EXPECT_EQ(run.screen.Text(c.column, c.row, static_cast<int>(shown.size())), shown);
    EXPECT_FALSE(fs::exists("sub/QAV.CFG"));
    if (!c.found) {
      EXPECT_FALSE(fs::exists("QAV.CFG"));
    }
  }
}

// The data files go where qavcfg runs and QAV.CFG where the first answer says: when those are
// two directories, a closing note names both, for nothing else tells the sysop so.
TEST(RunConfigurationProgram, ClosingNoteWhenQavCfgWentElsewhere) {
  struct Case {
    std::string qav_directory;  // "$T" stands for the current directory
    bool elsewhere;
  };
  const Case kCases[] = {
      {"sub/", true}, {"$T/sub/", true},  {"", false},        {"./", false},
      {"$T/", false}, {"sub/../", false}, {"itself/", false},  // a link to the current directory
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.qav_directory);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    fs::create_directory_symlink(".", "itself");
    const std::string here = fs::current_path().string();
    std::string qav = c.qav_directory;
    if (qav.rfind("$T", 0) == 0) qav = here + qav.substr(2);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string answers = qav + "\n" + kAnswers;
    ASSERT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    close(fds[1]);
    TestConsole test;
    StreamKeyboard keyboard(fds[0]);
    Console console(test.presenter, keyboard, test.clock, test.speaker);
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    std::string note = RunConfigurationProgram(console, *files);
    close(fds[0]);
    EXPECT_EQ(note, c.elsewhere ? "qavcfg: the data files are in " + here +
                                      ", where qavcfg ran, and QAV.CFG in " + here +
                                      "/sub; qavbull and qavmaint need both in the directory "
                                      "they run in"
                                : "");
  }
}

// One answer file serves both set-ups: a first line that is a lone Y or N, meant for the
// question about a QAV.CFG found, is passed over when none is found.
TEST(RunConfigurationProgram, LoneYesOrNoFirstIsPassedOverInAFreshDirectory) {
  struct Case {
    const char* name;
    std::string first_line;
    int code;
  };
  const Case kCases[] = {
      {"Y", "Y\n", 0},
      {"y", "y\n", 0},
      {"N", "N\n", 0},
      {"n with CR LF", "n\r\n", 0},
      {"a longer line is the QAV directory's answer", "Yes\n", kPathNotFound},
      {"a Y after a blank is an answer too", " Y\n", kPathNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    TestConsole test;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFromAnswerFile(test, c.first_line + "sub/\n" + kAnswers).code, c.code);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"), c.code == 0 ? kConfig : "");
  }
}

// The QAV and door-file directories get the final separator their form needs, so QAV.CFG goes
// into the directory named and the door finds its file there.
TEST(RunConfigurationProgram, DirectoriesWithoutTheirFinalSeparator) {
  struct Case {
    std::string qav_directory;  // "$T" stands for the current directory
    std::string door_directory;
    std::string door_line;
  };
  const Case kCases[] = {
      {"sub", "C:\\WC30\\WCWORK\\NODE1", "C:\\WC30\\WCWORK\\NODE1\\"},
      {"$T/sub", "/srv/bbs/node1", "/srv/bbs/node1/"},
      {"./sub/", "C:", "C:"},
      {"sub\\", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.qav_directory + " " + c.door_directory);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    std::string qav = c.qav_directory;
    if (qav.rfind("$T", 0) == 0) qav = fs::current_path().string() + qav.substr(2);
    TestConsole test;
    std::string answers = qav + "\nWC\n" + c.door_directory + "\nA\nB\n0\n0\n0\n";
    ASSERT_EQ(RunFromAnswerFile(test, answers).code, 0);
    EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"),
              "WC\r\n" + c.door_line + "\r\nA\r\nB\r\n0\r\n0\r\n0\r\n");
    EXPECT_FALSE(fs::exists("subQAV.CFG"));
  }
}

// The eight answers of an answer file, each as long as its field takes: 34, 16, 31, 36, 40, 28,
// and the bulletins' 255 characters.
std::vector<std::string> LongestAnswers() {
  std::string qav;
  while (qav.size() < 250) qav += "./";
  return {qav + "sub/",          std::string(16, 'W'), std::string(30, 'D') + "\\",
          std::string(36, 'B'),  std::string(40, 'S'), std::string(28, '9'),
          std::string(255, 'C'), std::string(255, 'M')};
}

std::string AnswerFile(const std::vector<std::string>& answers) {
  std::string file;
  for (const std::string& answer : answers) file += answer + "\n";
  return file;
}

TEST(RunConfigurationProgram, AnswersAsLongAsTheirFieldsAreTakenWhole) {
  ScopedTempDir dir;
  ScopedEnv path("PATH", "");
  fs::create_directory("sub");
  TestConsole test;
  std::vector<std::string> answers = LongestAnswers();
  ASSERT_EQ(RunFromAnswerFile(test, AnswerFile(answers)).code, 0);
  std::string expected;
  for (std::size_t i = 1; i < answers.size(); ++i) expected += answers[i] + "\r\n";
  EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"), expected);
}

// An answer file's line that its field would store cut or changed stops the set-up before
// QAV.CFG is touched, naming the question, the field's length and the answer.
TEST(RunConfigurationProgram, AnswerAFieldCannotTakeStopsTheSetUp) {
  struct Case {
    int question;
    std::string answer;
    std::string why;
  };
  const Case kCases[] = {
      {1, std::string(256, 'Q'), "is 256 characters long, but its field takes at most 255"},
      {2, "WILDCAT!!!!!!!!!!", "is 17 characters long, but its field takes at most 16"},
      {3, std::string(32, 'D'), "is 32 characters long, but its field takes at most 31"},
      {4, "CAF\xc3\x89 BBS", "holds a key its field refuses (it takes up to 36 plain ASCII"},
      {5, std::string(41, 'S'), "is 41 characters long, but its field takes at most 40"},
      {6, "19\t200", "holds a key its field refuses (it takes up to 28 plain ASCII"},
      {7, std::string(256, 'C'), "is 256 characters long, but its field takes at most 255"},
      {8, "\x08", "holds a key its field refuses (it takes up to 255 plain ASCII"},
  };
  const char* const kQuestions[] = {"Where Are The QAV Files?",
                                    "What Type Of BBS Software Are You Running?",
                                    "Where Are The Door File(s)?",
                                    "What Is Your BBS Name?",
                                    "What Is Your Name?",
                                    "What Is Your Locked Baud Rate?",
                                    "Where DO You Want The COLOR Bull?",
                                    "Where Do You Want The B/W Bull?"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.question);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    WriteFileBytes("sub/QAV.CFG", "old");
    std::vector<std::string> answers = LongestAnswers();
    answers[static_cast<std::size_t>(c.question - 1)] = c.answer;
    TestConsole test;
    testing::internal::CaptureStderr();
    int code = RunFromAnswerFile(test, AnswerFile(answers)).code;
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 65);
    std::string shown = c.answer;
    for (char& ch : shown) {
      if (static_cast<unsigned char>(ch) < 32) ch = '?';
    }
    EXPECT_EQ(error.rfind("qavcfg: the answer to \"" + std::string(kQuestions[c.question - 1]) +
                              "\" " + c.why,
                          0),
              0u)
        << error;
    EXPECT_NE(error.find(": " + shown + "; QAV.CFG is not written\n"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"), "old");
    EXPECT_TRUE(test.Events("beep").empty());
  }
}

// A path ending in blanks stops a scripted set-up at its question, before the next line is
// read: 65, QAV.CFG untouched.
TEST(RunConfigurationProgram, APathThatCannotStandStopsTheSetUpAtItsQuestion) {
  struct Case {
    int question;
    std::string answer;
    int code;
    std::string said;
  };
  const Case kCases[] = {
      {1, "sub/ ", 65,
       "qavcfg: the answer to \"Where Are The QAV Files?\" ends in blanks, which a path cannot "
       "keep: \"sub/ \"; QAV.CFG is not written\n"},
      {3, "C:\\NODE1\\  ", 65,
       "qavcfg: the answer to \"Where Are The Door File(s)?\" ends in blanks, which a path "
       "cannot keep: \"C:\\NODE1\\  \"; QAV.CFG is not written\n"},
      {8, "text/qavbull.asc   ", 65,
       "qavcfg: the answer to \"Where Do You Want The B/W Bull?\" ends in blanks, which a path "
       "cannot keep: \"text/qavbull.asc   \"; QAV.CFG is not written\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    ScopedTempDir dir;
    ScopedEnv path("PATH", "");
    fs::create_directory("sub");
    WriteFileBytes("sub/QAV.CFG", "old");
    std::vector<std::string> answers = {"sub/", "GAP", "C:\\", "BBS", "SYSOP", "0", "0", "0"};
    answers[static_cast<std::size_t>(c.question - 1)] = c.answer;
    TestConsole test;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int code = RunFromAnswerFile(test, AnswerFile(answers)).code;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(ReadFileBytes("sub/QAV.CFG"), "old");
  }
}

}  // namespace
}  // namespace qav
