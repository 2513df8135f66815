// qavcfg end to end: the built program in a pseudo-terminal, typed at with the keys a sysop's
// terminal sends, and fed an answer file through a pipe.

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <string>

#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char kLeft[] = "\x1b[D";
const char kHome[] = "\x1b[H";
const char kEnd[] = "\x1b[F";
const char kDel[] = "\x1b[3~";
const char kBackspace[] = "\x7f";
const char kEsc[] = "\x1b";

const std::string kExpectedConfig =
    "WC\r\nC:\\WC30\\WCWORK\\NODE1\\\r\nTHE AD LOFT\r\nPAT SYSOP\r\n19200\r\n"
    "C:\\WC30\\BULL\\BULL99.SCR\r\n0\r\n";

std::string Trimmed(const PtyProgram& program, int row) {
  std::string text = program.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class CfgEndToEnd : public testing::Test {
 protected:
  CfgEndToEnd() {
    root_ = fs::canonical(dir_.path()).string();
    fs::create_directories(root_ + "/QAV");
    fs::create_directories(root_ + "/NODE");
  }

  std::vector<std::string> Env(const std::string& path) const {
    return {"QAV_DRIVE_C=" + root_, "PATH=" + path};
  }

  // Waits until a question's prompt stands on row 19, the help box filled in for it, and the
  // editor waits for keys right after the prompt. The frame may come in pieces: the cursor is
  // placed at its end.
  static void WaitForPrompt(PtyProgram& program, const std::string& prompt) {
    const int length = static_cast<int>(prompt.size());
    ASSERT_TRUE(program.WaitUntil(
        [&] {
          return program.Text(12, 19, length) == prompt && program.CursorRow() == 19 &&
                 program.CursorColumn() == 12 + length;
        },
        10000))
        << prompt << " row 19: " << program.RowText(19) << " cursor at column "
        << program.CursorColumn() << " row " << program.CursorRow();
  }

  // Sends keys and waits until the answer field shows `shown`.
  static void TypeAndSee(PtyProgram& program, const std::string& keys, int column,
                         const std::string& shown) {
    program.Send(keys);
    ASSERT_TRUE(program.WaitUntil([&] {
      return program.Text(column, 19, static_cast<int>(shown.size())) == shown;
    })) << "after "
        << keys << " row 19: " << program.RowText(19);
  }

  ScopedTempDir dir_;
  std::string root_;
};

TEST_F(CfgEndToEnd, SetUpInATerminalThenFoundAlongPath) {
  PtyProgram program("qavcfg", root_ + "/QAV", Env(""));
  ASSERT_TRUE(program.WaitForText("All Done!", 10000)) << program.Output();
  EXPECT_EQ(Trimmed(program, 1), "Creating QAV Files...Just A Moment...");
  EXPECT_EQ(program.Foreground(1, 1), 4);
  EXPECT_EQ(Trimmed(program, 3), "FORSALE.DAT Created!");
  EXPECT_EQ(program.Foreground(1, 3), 14);
  EXPECT_EQ(Trimmed(program, 20), "STATS.DAT Created!");

  WaitForPrompt(program, "Where Are The QAV Files? ");
  EXPECT_EQ(program.Text(22, 4, 31), "Q U I L L A M B E R V I S T O R");
  EXPECT_EQ(program.Background(22, 4), 7);
  EXPECT_EQ(program.Text(11, 9, 3), "╔══");
  EXPECT_EQ(program.Foreground(11, 9), 5);
  EXPECT_EQ(program.Text(13, 13, 7), "C:\\QAV\\");
  // Question 1: Home and Del mend the drive letter, End goes back to the end.
  TypeAndSee(program, "Q:\\QAV\\", 37, "Q:\\QAV\\");
  EXPECT_EQ(program.Foreground(37, 19), 9);
  TypeAndSee(program, std::string(kHome) + kDel, 37, ":\\QAV\\ ");
  TypeAndSee(program, "C", 37, "C:\\QAV\\");
  program.Send(std::string(kEnd) + "\r");
  // Question 2: Left and Backspace take out a stray letter; Enter inside the text.
  WaitForPrompt(program, "What Type Of BBS Software Are You Running? ");
  TypeAndSee(program, "WXC", 55, "WXC");
  TypeAndSee(program, std::string(kLeft) + kBackspace, 55, "WC ");
  program.Send("\r");
  // Question 3: Esc throws the line away.
  WaitForPrompt(program, "Where Are The Door File(s)? ");
  TypeAndSee(program, "JUNK", 40, "JUNK");
  TypeAndSee(program, kEsc, 40, "    ");
  program.Send("C:\\WC30\\WCWORK\\NODE1\\\r");
  WaitForPrompt(program, "What Is Your BBS Name? ");
  program.Send("THE AD LOFT\r");
  WaitForPrompt(program, "What Is Your Name? ");
  program.Send("PAT SYSOP\r");
  WaitForPrompt(program, "What Is Your Locked Baud Rate? ");
  program.Send("19200\r");
  WaitForPrompt(program, "Where DO You Want The COLOR Bull? ");
  program.Send("C:\\WC30\\BULL\\BULL99.SCR\r");
  WaitForPrompt(program, "Where Do You Want The B/W Bull? ");
  program.Send("0\r");

  ASSERT_TRUE(program.WaitForText("You're All Done!", 10000));
  EXPECT_TRUE(program.Blink(33, 19));
  EXPECT_EQ(program.Foreground(33, 19), 14);
  EXPECT_EQ(program.WaitForExit(20000), 0);
  // The closing screen stays standing after the program has ended.
  EXPECT_EQ(program.Text(25, 10, 32), "╔" + std::string("══════════════════════════════") + "╗");
  EXPECT_EQ(program.Text(27, 13, 29), "I Hope You Enjoy The Program!");
  EXPECT_EQ(program.Foreground(27, 13), 15);
  EXPECT_EQ(program.Text(23, 12, 2), "▄▄");
  EXPECT_EQ(program.CursorRow(), 24);
  EXPECT_EQ(program.CursorColumn(), 1);
  EXPECT_EQ(ReadFileBytes(root_ + "/QAV/QAV.CFG"), kExpectedConfig);

  // From another directory the copy in C:\QAV is found along PATH and kept.
  PtyProgram again("qavcfg", root_ + "/NODE", Env("C:\\DOS;c:\\qav"));
  ASSERT_TRUE(again.WaitForText("C:\\QAV\\QAV.CFG Was Found!", 10000)) << again.Output();
  EXPECT_EQ(again.Text(30, 13, 14), "C:\\QAV\\QAV.CFG");
  EXPECT_TRUE(again.Blink(30, 13));
  EXPECT_EQ(again.Foreground(30, 13), 10);
  EXPECT_EQ(again.Foreground(45, 13), 2);
  // The question follows the name, maybe in a later frame; the key is read right after it.
  const std::string question = "Do You Want To Make A New Configuration File? ";
  ASSERT_TRUE(again.WaitUntil([&] {
    return again.Text(18, 14, 46) == question && again.CursorRow() == 14 &&
           again.CursorColumn() == 64;
  })) << again.RowText(14)
      << " cursor at column " << again.CursorColumn() << " row " << again.CursorRow();
  again.Send("n");
  EXPECT_EQ(again.WaitForExit(15000), 0);
  EXPECT_EQ(again.Text(27, 13, 29), "I Hope You Enjoy The Program ");
  EXPECT_EQ(ReadFileBytes(root_ + "/QAV/QAV.CFG"), kExpectedConfig);
  EXPECT_TRUE(fs::exists(root_ + "/NODE/STATS.DAT"));  // provisioned there all the same
}

TEST_F(CfgEndToEnd, AnswerFileFromAPipe) {
  WriteFileBytes(root_ + "/QAV/QAV.CFG", "old\r\n");
  PipeRun run = RunWithPipes("qavcfg", root_ + "/NODE",
                             "Yes\nC:\\QAV\\\nWC\nC:\\WC30\\WCWORK\\NODE1\\\nTHE AD LOFT\n"
                             "PAT SYSOP\n19200\nC:\\WC30\\BULL\\BULL99.SCR\n0\n",
                             Env("c:\\qav\\"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(root_ + "/QAV/QAV.CFG"), kExpectedConfig);
  // Headless, only the closing screen is printed, once, at the end.
  EXPECT_NE(run.output.find("I Hope You Enjoy The Program!"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Where Are The QAV Files?"), std::string::npos);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

// Ctrl-Z at a question under a job-control shell: the shell gets its terminal back as it was,
// qavcfg is stopped (not spinning), and after fg the answer typed so far is still there.
TEST_F(CfgEndToEnd, CtrlZAtAQuestionThenFgGoesOnWhereItWas) {
  std::vector<std::string> env = Env("");
  env.push_back("PS1=JOBS$ ");
  PtyProgram shell("/bin/sh", root_ + "/QAV", env, 80, 25, {"-i"});
  ASSERT_TRUE(shell.WaitForText("JOBS$ ", 10000)) << shell.Output();
  termios shell_modes = shell.TerminalModes();
  shell.Send(BinPath("qavcfg") + "\r");
  WaitForPrompt(shell, "Where Are The QAV Files? ");
  shell.Send("C:\\QAV\\\rWC\r");
  WaitForPrompt(shell, "Where Are The Door File(s)? ");
  TypeAndSee(shell, "C:\\WC30\\", 40, "C:\\WC30\\");

  shell.Send("\x1a");  // Ctrl-Z
  pid_t qavcfg = ChildOf(shell.pid());
  ASSERT_GT(qavcfg, 0);
  ASSERT_TRUE(shell.WaitUntil([&] { return ReadProcess(qavcfg).state == 'T'; }, 10000))
      << ReadProcess(qavcfg).state;
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.CursorColumn() == 7; }, 10000));
  EXPECT_EQ(shell.Text(1, shell.CursorRow(), 6), "JOBS$ ") << "the prompt is back";
  termios stopped_modes = shell.TerminalModes();
  EXPECT_EQ(stopped_modes.c_lflag, shell_modes.c_lflag);
  EXPECT_EQ(stopped_modes.c_iflag, shell_modes.c_iflag);
  EXPECT_TRUE(shell.emulator().CursorVisible());
  long ticks = ReadProcess(qavcfg).cpu_ticks;
  shell.WaitUntil([] { return false; }, 300);
  EXPECT_EQ(ReadProcess(qavcfg).cpu_ticks, ticks) << "a stopped program uses no processor";

  shell.Send("fg\r");
  // Drawn again in full, the shell's lines gone, the cursor back after the typed text.
  ASSERT_TRUE(shell.WaitUntil([&] {
    return !shell.emulator().Contains("JOBS$") && shell.CursorColumn() == 48 &&
           shell.CursorRow() == 19;
  })) << shell.RowText(shell.CursorRow());
  EXPECT_EQ(shell.Text(12, 19, 28), "Where Are The Door File(s)? ");
  EXPECT_EQ(shell.Text(40, 19, 8), "C:\\WC30\\");
  shell.Send("WCWORK\\NODE1\\\r");
  WaitForPrompt(shell, "What Is Your BBS Name? ");
  shell.Send("THE AD LOFT\rPAT SYSOP\r19200\rC:\\WC30\\BULL\\BULL99.SCR\r0\r");
  ASSERT_TRUE(shell.WaitForText("You're All Done!", 20000));
  ASSERT_TRUE(shell.WaitUntil([&] { return ReadProcess(qavcfg).state == 0; }, 20000));
  EXPECT_EQ(ReadFileBytes(root_ + "/QAV/QAV.CFG"), kExpectedConfig);
}

}  // namespace
}  // namespace qav::test
