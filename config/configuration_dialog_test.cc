/*
 * Drives the set-up dialog from its first question to its done screen on a fake keyboard, clock
 * and speaker, with a temporary directory standing in as drive C. A test queues every key first,
 * runs the dialog once, and only then looks at what it left behind: the bytes of QAV.CFG, the
 * screens the presenter recorded, and the log of keys, pauses and tones. Log and screens are tied
 * together by position, which lets a test ask for the screen shown while a given key was awaited.
 * Keys are therefore counted exactly, one for each character of an answer and one for Enter.
 * WithFinalSeparator and WipeAnswer are also tested directly, without a dialog around them.
 */
#include "config/configuration_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/questions.h"
#include "config/screen_picture_test_fixture.h"
#include "process/program.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

constexpr int kX = Keyboard::kExtendedKey;

// One scripted run and what it recorded. Each run needs a fresh one, because the log and the
// frames pile up and AtKey counts both from the start.
struct DialogRun {
  TestConsole fakes;
  FramePresenter presenter;
  // Declared last because its initializer uses the members above, and members are initialized in
  // the order of declaration.
  Console console{presenter, fakes.keyboard, fakes.clock, fakes.speaker};

  // Only queues the keys, ending with Enter (13); nothing is read until Run, so all answers must
  // be queued before it.
  void Answer(const std::string& text) {
    fakes.keyboard.TypeText(text);
    fakes.keyboard.Type({13});
  }
  // Gives back the exit code, 0 for a finished set-up. The closing note that
  // RunConfigurationDialog returns is dropped here.
  int Run(FileSystem& run_files) {
    return RunWithConsole(console, run_files,
                          [](Console& c, FileSystem& files) { RunConfigurationDialog(c, files); });
  }
  // The screen as it stood when key number `key` (from 0) was awaited.
  const Screen& AtKey(std::size_t key) const {
    std::size_t seen = 0;
    // Keys and pauses each have one frame, tones and silences have none, so `frame` moves on only
    // for the first two. With the log "key, pause 5, tone 40, key", key 1 is found at frame 2.
    for (std::size_t i = 0, frame = 0; i < fakes.log.size(); ++i) {
      const std::string& event = fakes.log[i];
      // The test for "key" comes first, so `seen` counts key events alone. The return comes before
      // `frame` is raised, giving the screen as it was before the key took effect.
      if (event.rfind("key", 0) == 0 && seen++ == key) return presenter.frames[frame];
      if (event.rfind("key", 0) == 0 || event.rfind("pause", 0) == 0) ++frame;
    }
    ADD_FAILURE() << "no key " << key;
    return presenter.frames.back();
  }
};

// Answers to questions 2 to 8, so question q is at index q - 2. The door directory already ends in
// "\", which WithFinalSeparator leaves alone; that is why the file can be compared with these
// strings unchanged.
const std::vector<std::string> kSevenAnswers = {"WC",
                                                "C:\\WC30\\WCWORK\\NODE1\\",
                                                "THE AD LOFT",
                                                "PAT SYSOP",
                                                "19200",
                                                "C:\\WC30\\BULL\\BULL99.SCR",
                                                "0"};

// QAV.CFG as expected: one answer a line in question order, each ended by CR LF, the last one too.
// The first answer is not among them, as it only says where the file goes.
std::string ConfigBytes(const std::vector<std::string>& answers) {
  std::string bytes;
  for (const std::string& answer : answers) bytes += answer + "\r\n";
  return bytes;
}

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    // The canonical path is absolute, so root_ still holds after the current directory is changed
    // below.
    root_ = fs::canonical(dir_.path()).string() + "/c";
    fs::create_directories(root_ + "/QAV");
    fs::create_directories(root_ + "/BBS");
    // An empty answer puts QAV.CFG in the directory the sysop runs the program from.
    fs::current_path(root_ + "/BBS");
    DriveMap drives;
    drives.Map('C', root_);
    drives.current_directory = root_ + "/BBS";
    files_ = HostFilesUnder(drives);
  }
  // Declared before files_ and so destroyed after it, keeping the directory until the file system
  // object is gone.
  ScopedTempDir dir_;
  std::string root_;
  std::unique_ptr<FileSystem> files_;
};

TEST_F(DialogTest, QavCfgGoesWhereTheFirstAnswerSays) {
  struct Case {
    const char* directory;
    std::string file;  // relative to drive C's root
  };
  // "C:\QAV" needs the added separator, or the name would run together as "C:\QAVQAV.CFG". "C:"
  // gets none and means the drive's current directory, BBS, while "\" is the drive's root.
  const Case kCases[] = {
      {"C:\\QAV\\", "QAV/QAV.CFG"}, {"c:\\qav\\", "QAV/QAV.CFG"}, {"C:\\QAV", "QAV/QAV.CFG"},
      {"", "BBS/QAV.CFG"},          {"..\\QAV\\", "QAV/QAV.CFG"}, {"\\", "QAV.CFG"},
      {"../QAV", "QAV/QAV.CFG"},    {"C:", "BBS/QAV.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    DialogRun run;
    run.Answer(c.directory);
    for (const std::string& answer : kSevenAnswers) run.Answer(answer);
    EXPECT_EQ(run.Run(*files_), 0);
    EXPECT_EQ(ReadFileBytes(root_ + "/" + c.file), ConfigBytes(kSevenAnswers));
    EXPECT_EQ(run.console.screen().Text(27, 13, 29), "I Hope You Enjoy The Program!");
    // Several cases write the same QAV/QAV.CFG; a file left over could let a later case pass
    // without writing anything.
    fs::remove(root_ + "/" + c.file);
  }
}

TEST(WithFinalSeparator, EachFormGetsItsOwn) {
  struct Case {
    const char* answer;
    const char* made;
  };
  // "/" is added only when the path holds "/" and no "\": "C:/BBS" gets "/", but the mixed
  // "C:\BBS/NODE" and the bare "NODE1" get "\". "C:" and the empty answer stay as they are, since
  // a separator would turn a current directory into a root.
  const Case kCases[] = {
      {"C:\\QAV", "C:\\QAV\\"},
      {"C:\\QAV\\", "C:\\QAV\\"},
      {"/srv/bbs/qav", "/srv/bbs/qav/"},
      {"/srv/bbs/qav/", "/srv/bbs/qav/"},
      {"NODE1", "NODE1\\"},
      {"../QAV", "../QAV/"},
      {"C:/BBS", "C:/BBS/"},
      {"C:\\BBS/NODE", "C:\\BBS/NODE\\"},
      {"C:", "C:"},
      {"", ""},
      {"/", "/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(WithFinalSeparator(c.answer), c.made);
  }
}

TEST_F(DialogTest, EmptyAnswersAndEditedAnswersAreStoredAsShown) {
  DialogRun run;
  run.Answer("C:\\QAV\\");
  run.fakes.keyboard.TypeText("PCBX");
  // Of all the keys typed for this question only GAP, typed after the 27, is stored; the two
  // extended keys before Enter (13) take nothing from it.
  run.fakes.keyboard.Type({8, kX + 71, kX + 83, 'W', 'T', 27, 'G', 'A', 'P', kX + 75, kX + 75, 13});
  for (int question = 3; question <= 8; ++question) run.Answer("");
  EXPECT_EQ(run.Run(*files_), 0);
  // Seven lines: GAP and six empty answers, each empty one still keeping its line.
  EXPECT_EQ(ReadFileBytes(root_ + "/QAV/QAV.CFG"), "GAP\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Typed, a QAV directory that is not there, or a path ending in blanks, is said in the help box
// and asked again at once, before the next question: no answer typed is lost.
TEST_F(DialogTest, AnAnswerThatCannotStandIsAskedAgainAtItsQuestion) {
  struct Case {
    int question;
    std::string wrong;
    std::string said;
  };
  const Case kCases[] = {
      {1, "C:\\NOPE\\", "That Directory Does Not Exist! Please Type It Again."},
      {1, "X:\\QAV\\", "That Directory Does Not Exist! Please Type It Again."},
      {1, "C:\\QAV\\ ", "A Path Cannot End In Blanks! Please Type It Again."},
      {7, "C:\\WC30\\BULL\\BULL99.SCR  ", "A Path Cannot End In Blanks! Please Type It Again."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wrong);
    DialogRun run;
    std::vector<std::string> answers = {"C:\\QAV\\"};
    answers.insert(answers.end(), kSevenAnswers.begin(), kSevenAnswers.end());
    std::size_t key = 0;  // the keys typed before the question is asked again
    for (int question = 1; question <= 8; ++question) {
      const std::string& answer = answers[static_cast<std::size_t>(question - 1)];
      if (question == c.question) {
        run.Answer(c.wrong);
        // Counts the keys up to the second asking. For question 7 the six earlier answers take 61
        // keys with their Enters and the wrong path 25 + 1, so the question is asked again at key
        // 87.
        key = 0;
        for (int before = 1; before < question; ++before)
          key += answers[static_cast<std::size_t>(before - 1)].size() + 1;
        key += c.wrong.size() + 1;
      }
      run.Answer(answer);
    }
    EXPECT_EQ(run.Run(*files_), 0);
    // The refused answer leaves no trace in the file, and the answers around it keep their places.
    EXPECT_EQ(ReadFileBytes(root_ + "/QAV/QAV.CFG"), ConfigBytes(kSevenAnswers));
    const Screen& again = run.AtKey(key);
    EXPECT_EQ(again.Text(12, 19, static_cast<int>(QuestionAt(c.question).prompt.size())),
              QuestionAt(c.question).prompt);
    EXPECT_EQ(again.Text(13, 16, static_cast<int>(c.said.size())), c.said);
    EXPECT_EQ(again.At(13, 16).attribute, 12);
    // The help is drawn again along with the trouble line, not replaced by it.
    EXPECT_EQ(again.Text(13, 10, 10), QuestionAt(c.question).help[0].text.substr(0, 10));
    // The next question's help has no such line.
    const Screen& next =
        run.AtKey(key + answers[static_cast<std::size_t>(c.question - 1)].size() + 1);
    // AskUntilItStands starts each question with no trouble, and ShowQuestionHelp blanks the box,
    // so the line cannot carry over.
    EXPECT_EQ(next.Text(13, 16, 20), std::string(20, ' '));
    EXPECT_FALSE(fs::exists(root_ + "/NOPE"));
  }
}

TEST_F(DialogTest, EachQuestionWithItsHelpAndColours) {
  struct Case {
    int question;
    std::string prompt;
    int row;
    std::string help;
  };
  const Case kCases[] = {
      {1, "Where Are The QAV Files? ", 14, "The \"\\\" On The End Of The Path Is Very Important!"},
      {2, "What Type Of BBS Software Are You Running? ", 12, "Or WWIV For WWIV!"},
      {3, "Where Are The Door File(s)? ", 14, "C:\\WC30\\WCWORK\\NODE1\\"},
      {4, "What Is Your BBS Name? ", 12, "Just Enter The Name Of Your Great BBS."},
      {5, "What Is Your Name? ", 12, "If You're The SysOp, Just Enter Your Name."},
      {6, "What Is Your Locked Baud Rate? ", 16, "Your Local BBS Should Have One Available."},
      {7, "Where DO You Want The COLOR Bull? ", 11, "You MUST Enter A 0 If You Don't Want IT!"},
      {8, "Where Do You Want The B/W Bull? ", 11, "You MUST Enter A 0 If You Don't Want It!"},
  };
  DialogRun run;
  run.Answer("C:\\QAV\\");
  for (const std::string& answer : kSevenAnswers) run.Answer(answer);
  ASSERT_EQ(run.Run(*files_), 0);
  std::size_t key = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.question);
    const Screen& asked = run.AtKey(key);
    // The prompt starts at column 12 and its trailing blank counts: question 1's 25 characters put
    // the answer at column 37.
    int answer_column = 12 + static_cast<int>(c.prompt.size());
    EXPECT_EQ(asked.Text(12, 19, static_cast<int>(c.prompt.size())), c.prompt);
    EXPECT_EQ(asked.At(12, 19).attribute, 12);
    EXPECT_EQ(asked.CursorColumn(), answer_column);
    EXPECT_EQ(asked.CursorRow(), 19);
    EXPECT_EQ(asked.Text(13, c.row, static_cast<int>(c.help.size())), c.help);
    EXPECT_EQ(asked.At(13, c.row).attribute, 15);
    if (c.question == 7) {
      EXPECT_EQ(asked.Text(12, 15, 59), std::string(59, ' '));  // question 6's help is gone
    }
    // Question 1's answer, "C:\QAV\", is 7 characters long and is not in kSevenAnswers. With Enter
    // it takes 8 keys, so question 2 is first awaited at key 8.
    std::size_t length = c.question == 1 ? 7 : kSevenAnswers[c.question - 2].size();
    const Screen& typed = run.AtKey(key + length);  // waiting for Enter
    EXPECT_EQ(typed.At(answer_column, 19).attribute, 9);
    key += length + 1;
  }
}

TEST(WipeAnswer, SweepsFromLeftOfTheCursorThenChimesThenBlanksTheRow) {
  struct Case {
    const char* name;
    int cursor;
    std::string left_standing;  // columns 38 to 40 while the chime sounds
  };
  const Case kCases[] = {
      {"cursor after a 10-character answer", 41, "   "},
      {"cursor moved back into the answer", 38, "ABC"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DialogRun run;
    run.console.SetForeground(12);
    run.console.MoveCursor(11, 19);
    run.console.WriteText(" What Is Your Name? ");
    run.console.SetForeground(9);
    run.console.WriteText("0123456ABC");
    // The prompt's leading blank fills column 11, so the answer spans columns 31 to 40 with "ABC"
    // at 38 to 40. A cursor at 38 leaves those three outside the sweep.
    run.console.MoveCursor(c.cursor, 19);
    WipeAnswer(run.console);
    // One pause for each column from the cursor's left down to 12: 29 for a cursor at 41, 26 for
    // one at 38.
    std::vector<std::string> expected(static_cast<std::size_t>(c.cursor - 12), "pause 5");
    expected.insert(expected.end(), {"tone 40", "pause 250", "silence", "pause 150", "tone 50",
                                     "pause 150", "tone 25", "pause 200", "silence"});
    EXPECT_EQ(run.fakes.log, expected);
    const Screen& first = run.presenter.frames.front();
    EXPECT_EQ(first.Text(c.cursor - 2, 19, 2), c.cursor == 41 ? "B " : "5 ");
    // The sweep's pauses use frames 0 to cursor - 13, so this is the frame of the chime's first
    // pause, before the whole row is blanked.
    const Screen& chime = run.presenter.frames[static_cast<std::size_t>(c.cursor - 12)];
    EXPECT_EQ(chime.Text(11, 19, c.cursor - 11),
              std::string(static_cast<std::size_t>(c.cursor - 11), ' '));
    EXPECT_EQ(chime.Text(38, 19, 3), c.left_standing);
    const Screen& screen = run.console.screen();
    EXPECT_EQ(screen.Text(11, 19, 61), std::string(61, ' '));
    EXPECT_EQ(screen.At(12, 19).attribute, 9);
    // Writing 61 blanks from column 11 ends at column 71 and leaves the cursor just after it.
    EXPECT_EQ(screen.CursorColumn(), 72);
    EXPECT_EQ(screen.CursorRow(), 19);
  }
}

TEST_F(DialogTest, PausesAndTonesOfAWholeDialog) {
  DialogRun run;
  run.Answer("C:\\QAV\\");
  for (const std::string& answer : kSevenAnswers) run.Answer(answer);
  ASSERT_EQ(run.Run(*files_), 0);
  std::vector<std::string> expected;
  std::vector<std::string> prompts_and_answers = {"Where Are The QAV Files? C:\\QAV\\"};
  const char* prompts[] = {"What Type Of BBS Software Are You Running? ",
                           "Where Are The Door File(s)? ",
                           "What Is Your BBS Name? ",
                           "What Is Your Name? ",
                           "What Is Your Locked Baud Rate? ",
                           "Where DO You Want The COLOR Bull? ",
                           "Where Do You Want The B/W Bull? "};
  for (int i = 0; i < 7; ++i) prompts_and_answers.push_back(prompts[i] + kSevenAnswers[i]);
  for (const std::string& shown : prompts_and_answers) {
    // The cursor stands right after the answer, so the sweep takes one pause for each character of
    // prompt and answer: 25 + 7 = 32 for the first question.
    expected.insert(expected.end(), shown.size(), "pause 5");
    expected.insert(expected.end(), {"tone 40", "pause 250", "silence", "pause 150", "tone 50",
                                     "pause 150", "tone 25", "pause 200", "silence"});
  }
  // What follows the eighth chime belongs to the done screen. The list starts with a sweep, so a
  // pause added to the banner would fail this test too.
  expected.push_back("pause 3500");
  expected.insert(expected.end(), 16, "pause 250");
  std::vector<std::string> timed;
  for (const std::string& event : run.fakes.log) {
    if (event.rfind("key", 0) != 0) timed.push_back(event);
  }
  EXPECT_EQ(timed, expected);
}

}  // namespace
}  // namespace qav
