// qavcfg typed at a terminal it cannot draw on (TERM=dumb, as over a bare ssh session): asked
// line by line with the terminal's own line editing and echo, it writes the QAV.CFG the dialog
// writes for the same answers.

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// What the dialog writes for these answers, typed in a terminal that draws it (cfg_setup_test).
const std::string kDialogConfig =
    "WC\r\nC:\\WC30\\WCWORK\\NODE1\\\r\nTHE AD LOFT\r\nPAT SYSOP\r\n19200\r\n"
    "C:\\WC30\\BULL\\BULL99.SCR\r\n0\r\n";

// Until the line the cursor stands on holds `prompt` and the cursor waits right after it.
bool WaitForPrompt(PtyProgram& program, const std::string& prompt) {
  const int length = static_cast<int>(prompt.size());
  return program.WaitUntil(
      [&] {
        return program.Text(1, program.CursorRow(), length) == prompt &&
               program.CursorColumn() == length + 1;
      },
      10000);
}

TEST(CfgLineByLine, TypedAtADumbTerminalGivesTheDialogsQavCfg) {
  ScopedTempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/QAV");
  PtyProgram program("qavcfg", root + "/QAV", {"TERM=dumb", "QAV_DRIVE_C=" + root, "PATH="});

  // A QAV directory that is not there is said at once, and asked for again.
  ASSERT_TRUE(WaitForPrompt(program, "Where Are The QAV Files? ")) << program.Output();
  EXPECT_NE(program.Output().find("FORSALE.DAT Created!\r\n"), std::string::npos);
  EXPECT_TRUE(program.emulator().Contains("The \"\\\" On The End Of The Path Is Very Important!"));
  program.Send("C:\\" + std::string(60, 'Q') + "\r");
  const std::string why = "The answer names no directory that exists; please type it again.";
  ASSERT_TRUE(program.WaitUntil([&] { return program.Output().find(why) != std::string::npos; }));
  ASSERT_TRUE(WaitForPrompt(program, "Where Are The QAV Files? "));
  // The terminal's own erase key mends a slip before Enter.
  program.Send("C:\\QAX\x7fV\\\r");
  struct Answer {
    const char* prompt;
    const char* typed;
  };
  const Answer kAnswers[] = {
      {"What Type Of BBS Software Are You Running? ", "WC"},
      {"Where Are The Door File(s)? ", "C:\\WC30\\WCWORK\\NODE1\\"},
      {"What Is Your BBS Name? ", "THE AD LOFT"},
      {"What Is Your Name? ", "PAT SYSOP"},
      {"What Is Your Locked Baud Rate? ", "19200"},
      {"Where DO You Want The COLOR Bull? ", "C:\\WC30\\BULL\\BULL99.SCR"},
      {"Where Do You Want The B/W Bull? ", "0"},
  };
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(answer.prompt);
    ASSERT_TRUE(WaitForPrompt(program, answer.prompt)) << program.RowText(program.CursorRow());
    program.Send(std::string(answer.typed) + "\r");
  }
  EXPECT_EQ(program.WaitForExit(10000), 0);
  EXPECT_EQ(ReadFileBytes(root + "/QAV/QAV.CFG"), kDialogConfig);
  // The terminal echoed every key, the slip and its erasing too, and the answers stand on it
  // as typed, the closing words after them.
  EXPECT_NE(program.Output().find("Where Are The QAV Files? C:\\QAX"), std::string::npos);
  EXPECT_TRUE(program.emulator().Contains("Where Do You Want The B/W Bull? 0"));
  EXPECT_TRUE(program.emulator().Contains("You're All Done!"));
  EXPECT_TRUE(program.emulator().Contains("I Hope You Enjoy The Program!"));
  EXPECT_EQ(program.Output().find('\x1b'), std::string::npos) << "plain text only";
  const termios now = program.TerminalModes();
  EXPECT_EQ(now.c_lflag, program.InitialTerminalModes().c_lflag);
  EXPECT_EQ(now.c_iflag, program.InitialTerminalModes().c_iflag);
}

// The question about a QAV.CFG found, answered by a line; Ctrl-C at a question ends the run
// with 255 and the terminal as it was.
TEST(CfgLineByLine, FoundQuestionThenCtrlC) {
  ScopedTempDir dir;
  const std::string here = fs::canonical(dir.path()).string();
  WriteFileBytes(here + "/QAV.CFG", "old\r\n");
  PtyProgram program("qavcfg", here, {"TERM", "PATH="});
  const std::string question = "Do You Want To Make A New Configuration File? ";
  ASSERT_TRUE(WaitForPrompt(program, question)) << program.Output();
  EXPECT_TRUE(program.emulator().Contains(here + "/QAV.CFG Was Found!"));
  program.Send("perhaps\r");
  ASSERT_TRUE(program.WaitForText("Please answer Y or N."));
  ASSERT_TRUE(WaitForPrompt(program, question));
  program.Send("yes\r");
  ASSERT_TRUE(WaitForPrompt(program, "Where Are The QAV Files? "));
  program.Send("\x03");
  EXPECT_EQ(program.WaitForExit(10000), 255);
  EXPECT_EQ(ReadFileBytes(here + "/QAV.CFG"), "old\r\n");
  EXPECT_EQ(program.TerminalModes().c_lflag, program.InitialTerminalModes().c_lflag);
}

// Ctrl-Z while a line is typed under a job-control shell: the shell gets its terminal back as
// it was; after fg the terminal edits and echoes the line again, nobody types blind.
TEST(CfgLineByLine, CtrlZThenFgStillEchoes) {
  ScopedTempDir dir;
  const std::string here = fs::canonical(dir.path()).string();
  PtyProgram shell("/bin/sh", here, {"TERM=dumb", "PATH=", "PS1=JOBS$ "}, 80, 25, {"-i"});
  ASSERT_TRUE(shell.WaitForText("JOBS$ ", 10000)) << shell.Output();
  const termios shell_modes = shell.TerminalModes();
  shell.Send(BinPath("qavcfg") + "\r");
  ASSERT_TRUE(WaitForPrompt(shell, "Where Are The QAV Files? ")) << shell.Output();
  shell.Send("\x1a");  // Ctrl-Z
  pid_t qavcfg = ChildOf(shell.pid());
  ASSERT_GT(qavcfg, 0);
  ASSERT_TRUE(shell.WaitUntil([&] { return ReadProcess(qavcfg).state == 'T'; }, 10000));
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.CursorColumn() == 7; }, 10000));
  EXPECT_EQ(shell.TerminalModes().c_lflag, shell_modes.c_lflag);
  shell.Send("fg\r");
  ASSERT_TRUE(shell.WaitUntil([&] { return ReadProcess(qavcfg).state == 'S'; }, 10000));
  const std::size_t before = shell.Output().size();
  shell.Send("./\r");
  ASSERT_TRUE(WaitForPrompt(shell, "What Type Of BBS Software Are You Running? "))
      << shell.Output();
  EXPECT_NE(shell.Output().find("./", before), std::string::npos) << "the answer was echoed";
  shell.Send("GAP\r/srv/bbs/node1/\rBBS\rSYSOP\r0\r0\r0\r");
  ASSERT_TRUE(shell.WaitUntil([&] { return ReadProcess(qavcfg).state == 0; }, 10000));
  EXPECT_EQ(ReadFileBytes(here + "/QAV.CFG"),
            "GAP\r\n/srv/bbs/node1/\r\nBBS\r\nSYSOP\r\n0\r\n0\r\n0\r\n");
}

// Text typed and then Ctrl-D twice (the first sends the text without a line end, the second
// finds nothing more) is the answer, as a shell's read takes it; Ctrl-D at the next question's
// start ends the answers, naming that question.
TEST(CfgLineByLine, TextThenCtrlDTwiceIsTheAnswer) {
  ScopedTempDir dir;
  const std::string here = fs::canonical(dir.path()).string();
  const std::string errors = dir.Beside("err").string();
  PtyProgram program("/bin/sh", here, {"TERM=dumb", "PATH="}, 80, 25,
                     {"-c", "exec \"$0\" 2> \"$1\"", BinPath("qavcfg"), errors});
  ASSERT_TRUE(WaitForPrompt(program, "Where Are The QAV Files? ")) << program.Output();
  program.Send("./\x04");
  ASSERT_TRUE(program.WaitForText("./"));
  program.Send("\x04");
  ASSERT_TRUE(WaitForPrompt(program, "What Type Of BBS Software Are You Running? "))
      << program.Output();
  program.Send("\x04");
  EXPECT_EQ(program.WaitForExit(10000), 255);
  const std::string said = ReadFileBytes(errors);
  EXPECT_NE(said.find("What Type Of BBS Software Are You Running?"), std::string::npos) << said;
  EXPECT_EQ(said.find("Where Are The QAV Files?"), std::string::npos) << said;
}

// The "Was Found!" line names QAV.CFG in its DOS form only under the drive that holds it: not
// beside a drive's root whose name it merely begins with, and under the first of two letters
// that map one directory.
TEST(CfgLineByLine, AFoundQavCfgUnderTheRightDrive) {
  ScopedTempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/qav");
  fs::create_directories(root + "/qav2");
  struct Case {
    const char* name;
    std::string here;
    std::vector<std::string> drives;
    std::string found;
  };
  const Case kCases[] = {
      {"under drive C", root + "/qav", {"QAV_DRIVE_C=" + root}, "C:\\QAV\\QAV.CFG"},
      {"beside drive C's root, its name longer",
       root + "/qav2",
       {"QAV_DRIVE_C=" + root + "/qav"},
       root + "/qav2/QAV.CFG"},
      {"two letters for one directory",
       root + "/qav",
       {"QAV_DRIVE_D=" + root + "/qav", "QAV_DRIVE_C=" + root + "/qav"},
       "C:\\QAV.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(c.here + "/QAV.CFG", "old\r\n");
    std::vector<std::string> env = {"TERM=dumb", "PATH="};
    env.insert(env.end(), c.drives.begin(), c.drives.end());
    PtyProgram program("qavcfg", c.here, env);
    ASSERT_TRUE(WaitForPrompt(program, "Do You Want To Make A New Configuration File? "))
        << program.Output();
    EXPECT_TRUE(program.emulator().Contains(c.found + " Was Found!")) << program.Output();
    program.Send("N\r");
    EXPECT_EQ(program.WaitForExit(10000), 0);
    fs::remove(c.here + "/QAV.CFG");
  }
}

}  // namespace
}  // namespace qav::test
