/*
 * Runs the line-by-line set-up against a scripted terminal and checks the text it writes, the
 * QAV.CFG it leaves and the way it ends. The terminal hands out one prepared line per read and
 * gathers output and echo in one string, so prompts and answers are matched as a sysop would see
 * them. The screen's dialog, fed the same answers as keys, supplies the expected QAV.CFG. Stop
 * requests and the current directory belong to the whole process, so the fixture sets up both
 * before a test's body runs.
 */
#include "config/line_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration_dialog.h"
#include "console/host_console.h"
#include "console/program_exit.h"
#include "console/stop_request.h"
#include "process/program.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Lines typed at a terminal, and everything written to it. A line kBreak stands for Ctrl-C
// pressed while a line is awaited, kTerminate for SIGTERM.
class FakeLineTerminal final : public LineTerminal {
 public:
  static constexpr const char* kBreak = "\x03";
  static constexpr const char* kTerminate = "\x1c";

  explicit FakeLineTerminal(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
  void Write(std::string_view text) override { written += text; }
  std::optional<std::string> ReadLine() override {
    // Running out of lines gives nullopt with no stop requested, which is how a reader tells
    // Ctrl-D from the two stops below.
    if (lines_.empty()) return std::nullopt;
    std::string line = lines_.front();
    lines_.pop_front();
    // The request is raised before nullopt is returned, as the caller can learn the cause only by
    // looking for a stop after the read. Neither stop is echoed.
    if (line == kBreak) RequestBreak();
    if (line == kTerminate) RequestExit(143);
    if (line == kBreak || line == kTerminate) return std::nullopt;
    written += line + "\n";  // the terminal's own echo
    return line;
  }

  std::string written;

 private:
  std::deque<std::string> lines_;
};

class LineSetUp : public ::testing::Test {
 protected:
  LineSetUp() {
    // Stop requests outlive a test, so they are cleared on the way in and again in the destructor.
    ResetStopRequests();
    fs::create_directory("QAV");
    files_ = HostFilesUnder(DriveMap::FromEnvironment());
  }
  ~LineSetUp() override { ResetStopRequests(); }

  // Declared first, so it is entered before the constructor body makes QAV by a relative path, and
  // left only after the other members are gone.
  ScopedTempDir dir_;
  // PATH is searched for an existing QAV.CFG. One found through the host's own PATH would bring up
  // an extra question and shift every answer by one.
  ScopedEnv path_{"PATH", ""};
  std::unique_ptr<FileSystem> files_;
};

// The QAV directory as long as its field takes (34 characters), the colour bulletin's path
// as long as a setting (255).
const std::vector<std::string> kAnswers = {
    "./././././././././././././././QAV/",
    "WC",
    "C:\\WC30\\WCWORK\\NODE1",
    "THE AD LOFT",
    "PAT SYSOP",
    "19200",
    "/srv/bbs/themes/default/text/" + std::string(222, 'q') + ".ans",
    "0"};

// The screen's dialog given the same answers as keys, for the QAV.CFG it writes.
std::string DialogConfig(const std::vector<std::string>& answers) {
  // A directory of its own keeps the dialog's files apart from those of the test that calls this;
  // the relative paths below depend on it.
  ScopedTempDir dir;
  fs::create_directory("QAV");
  TestConsole test;
  for (const std::string& answer : answers) {
    test.keyboard.TypeText(answer);
    // 13 is the Enter key, which ends the field just typed.
    test.keyboard.Type({13});
  }
  std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
  RunConfigurationDialog(test.console, *files);
  return ReadFileBytes("QAV/QAV.CFG");
}

TEST_F(LineSetUp, SameQavCfgAsTheDialogAndEveryTextAsPlainLines) {
  FakeLineTerminal terminal(kAnswers);
  std::string note = RunLineByLine(*files_, terminal);
  EXPECT_EQ(ReadFileBytes("QAV/QAV.CFG"), DialogConfig(kAnswers));
  // The file starts with the second answer, not the first, and the third gains the closing
  // backslash it was typed without: 4 bytes for the WC line and 23 for the path line make 27.
  EXPECT_EQ(ReadFileBytes("QAV/QAV.CFG").substr(0, 27), "WC\r\nC:\\WC30\\WCWORK\\NODE1\\\r\n");
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), std::string(6, '\0'));
  const std::string& t = terminal.written;
  // Searching backwards from position 0 can match only at the very start, so this also proves that
  // nothing is written before the header.
  EXPECT_EQ(t.rfind("Creating QAV Files...Just A Moment...\n\nFORSALE.DAT Created!\n", 0), 0u) << t;
  EXPECT_NE(t.find("STATS.DAT Created!\n\nAll Done!\n"), std::string::npos) << t;
  // Each block runs from the help lines through the prompt to the echoed answer, so stray text in
  // between fails the match. They cover questions 1, 6 and 8, the last with the closing words.
  for (const char* block : {
           "\nThis Is The Path To Where You Put The QAV files!\n\nPlease Type The Path In This "
           "Format:\nC:\\QAV\\\nThe \"\\\" On The End Of The Path Is Very Important!\nWhere Are "
           "The QAV Files? ./././././././././././././././QAV/\n",
           "\nThis Is The Locked Baud Rate Your Fossil Driver\nUses!  I Lock My Baud Rate At "
           "19200.  If You Don't\nHave A Locked Rate, You Must Enter 0!!!\n\nIt's A Good Idea To "
           "Have A Fossil Driver Running.\nYour Local BBS Should Have One Available.\nWhat Is "
           "Your Locked Baud Rate? 19200\n",
           "\nAn Example Would Be : C:\\WC30\\BULL\\BULL99.BBS\nWhere Do You Want The B/W Bull? 0\n"
           "\nYou're All Done!\nI Hope You Enjoy The Program!\n",
       }) {
    EXPECT_NE(t.find(block), std::string::npos) << block << "\nin\n" << t;
  }
  EXPECT_TRUE(t.ends_with("I Hope You Enjoy The Program!\n"));
  EXPECT_EQ(note.rfind("qavcfg: the data files are in ", 0), 0u) << note;
}

// An answer its field cannot take is asked again, with a line saying why: a person is there.
TEST_F(LineSetUp, RefusedAnswerIsAskedAgain) {
  struct Case {
    int question;
    std::string refused;
    std::string why;
  };
  // Questions count from 1. The 256 Q's name no directory either, so that case also fixes the
  // order of the checks: length comes first. For question 7, 255 characters pass in kAnswers and
  // 256 are refused here.
  const Case kCases[] = {
      {1, std::string(256, 'Q'), "is 256 characters long, but its field takes at most 255"},
      {1, "NOPE/", "names no directory that exists"},
      {1, "QAV/ ", "ends in blanks, which a path cannot keep"},
      {3, "C:\\WC30\\ ", "ends in blanks, which a path cannot keep"},
      {4, "CAF\xc3\x89 BBS",
       "holds a key its field refuses (it takes up to 36 plain ASCII "
       "characters)"},
      {6, "19\x16\t200",
       "holds a key its field refuses (it takes up to 28 plain ASCII "
       "characters)"},
      {7, std::string(256, 'C'), "is 256 characters long, but its field takes at most 255"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.question);
    // Without this, a file left by the case before could satisfy the comparison below.
    fs::remove("QAV/QAV.CFG");
    std::vector<std::string> typed = kAnswers;
    // The refused line goes just before the good one: for question 3 it lands at index 2, and the
    // good answer is read on the second asking.
    typed.insert(typed.begin() + (c.question - 1), c.refused);
    FakeLineTerminal terminal(typed);
    RunLineByLine(*files_, terminal);
    EXPECT_EQ(ReadFileBytes("QAV/QAV.CFG"), DialogConfig(kAnswers));
    const std::string prompt(QuestionAt(c.question).prompt);
    // Only the prompt comes back after the reason; the help lines are not repeated.
    EXPECT_NE(terminal.written.find(prompt + c.refused + "\nThe answer " + c.why +
                                    "; please type it again.\n" + prompt +
                                    kAnswers[static_cast<std::size_t>(c.question - 1)] + "\n"),
              std::string::npos)
        << terminal.written;
  }
}

TEST_F(LineSetUp, QavCfgFoundIsAskedAboutByLine) {
  const std::string kOld = "old\r\n";
  WriteFileBytes("QAV.CFG", kOld);
  struct Case {
    const char* name;
    std::vector<std::string> typed;
    bool made;
    int asked;  // times the question was asked
  };
  // A blank line counts as any other line, so "maybe", "" and "N" make three askings. In the last
  // case Y is followed by the eight answers.
  const Case kCases[] = {
      {"no", {"no"}, false, 1},
      {"any other line asks again", {"maybe", "", "N"}, false, 3},
      {"yes", {"Y", "", "WC", "C:\\", "B", "S", "0", "0", "0"}, true, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("QAV.CFG", kOld);
    FakeLineTerminal terminal(c.typed);
    EXPECT_EQ(RunLineByLine(*files_, terminal), "");
    const std::string& t = terminal.written;
    const std::string asked = (fs::current_path() / "QAV.CFG").string() +
                              " Was Found!\nDo You Want To Make A New Configuration File? ";
    int times = 0;
    // Each hit moves the search past the whole question, so one asking is counted once.
    for (std::size_t at = 0; (at = t.find(asked, at)) != std::string::npos; at += asked.size())
      ++times;
    EXPECT_EQ(times, c.asked) << t;
    EXPECT_EQ(ReadFileBytes("QAV.CFG") == kOld, !c.made);
    EXPECT_TRUE(t.ends_with(c.made ? "I Hope You Enjoy The Program!\n"
                                   : "\nI Hope You Enjoy The Program \n"))
        << t;
  }
}

// Typed input that ends (Ctrl-D) is the end of the answers, named as an answer file's is;
// Ctrl-C and SIGTERM end the run as the console does. Nothing is written.
TEST_F(LineSetUp, InputThatEndsAndStops) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;
    int code;
    std::string message;
  };
  const Case kCases[] = {
      {"the end at the third question",
       {"QAV", "WC"},
       255,
       "qavcfg: the answers ended at the question \"Where Are The Door File(s)?\"; QAV.CFG is "
       "not written"},
      {"Ctrl-C", {"QAV", FakeLineTerminal::kBreak}, 255, ""},
      {"SIGTERM", {"QAV", "WC", "C:\\", FakeLineTerminal::kTerminate}, 143, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fixture clears requests only once per test, and a stop left by one case would end the
    // next at once.
    ResetStopRequests();
    FakeLineTerminal terminal(c.typed);
    // A run that returns normally leaves 0 here, which no case expects.
    int code = 0;
    std::string message;
    try {
      RunLineByLine(*files_, terminal);
    } catch (const RunRefused& refused) {
      code = refused.code;
      message = refused.message;
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, c.code);
    // Ended input and Ctrl-C both give 255; only the message tells them apart.
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(BreakRequested()) << "the break is taken";
    // A prompt ends without a line end and a stop is not echoed, so the set-up itself must finish
    // the line.
    EXPECT_TRUE(terminal.written.ends_with("\n"));
    EXPECT_FALSE(fs::exists("QAV/QAV.CFG"));
  }
}

// Nobody watches a presenter that draws nothing while the run goes on.
class UnwatchedPresenter final : public Presenter {
 public:
  bool Watched() const override { return false; }
};

TEST(TypedBlind, KeysFromAPersonAndAScreenNobodySees) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the write end closed, a read of the pipe meets the end of input instead of waiting.
  close(fds[1]);
  TestConsole fakes;
  UnwatchedPresenter unwatched;
  StreamKeyboard answer_file(fds[0]);
  struct Case {
    const char* name;
    Presenter& presenter;
    Keyboard& keyboard;
    bool blind;
  };
  const Case kCases[] = {
      {"typed, drawn", fakes.presenter, fakes.keyboard, false},
      {"typed, not drawn", unwatched, fakes.keyboard, true},
      {"an answer file, not drawn", unwatched, answer_file, false},
      {"an answer file, drawn", fakes.presenter, answer_file, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Console console(c.presenter, c.keyboard, fakes.clock, fakes.speaker);
    EXPECT_EQ(TypedBlind(console), c.blind);
  }
  close(fds[0]);
}

}  // namespace
}  // namespace qav
