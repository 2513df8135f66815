// The console end to end: bin/console_probe in a pseudo-terminal, read back through libvterm.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "console/cp437.h"
#include "process/signals.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"
#include "tests/console_probe.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

class ConsoleEndToEnd : public testing::Test {
 protected:
  /// Starts the probe and waits for its screen.
  PtyProgram& Start(std::vector<std::string> env = {}, int columns = 80, int rows = 25,
                    const char* ready = "READY") {
    program_ = std::make_unique<PtyProgram>(BinPath("console_probe"), dir_.path().string(),
                                            std::move(env), columns, rows);
    EXPECT_TRUE(program_->WaitForText(ready, 10000)) << program_->Output();
    return *program_;
  }

  ScopedTempDir dir_;
  std::unique_ptr<PtyProgram> program_;
};

/// The probe's screen as the model holds it.
Screen ProbeModel() {
  TestConsole test;
  DrawProbeScreen(test.console);
  return test.screen();
}

void ExpectTerminalShows(const Emulator& terminal, const Screen& model, int rows) {
  int mismatches = 0;
  for (int row = 1; row <= rows && mismatches < 10; ++row) {
    for (int column = 1; column <= Screen::kColumns && mismatches < 10; ++column) {
      const Cell& cell = model.At(column, row);
      SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
      bool same = terminal.Text(column, row, 1) == Cp437Glyph(cell.character) &&
                  terminal.Foreground(column, row) == (cell.attribute & 15) &&
                  terminal.Background(column, row) == ((cell.attribute >> 4) & 7) &&
                  terminal.Blink(column, row) == ((cell.attribute & 0x80) != 0);
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << "char " << int{cell.character} << " attr " << int{cell.attribute}
                      << " shown '" << terminal.Text(column, row, 1) << "' fg "
                      << terminal.Foreground(column, row) << " bg "
                      << terminal.Background(column, row) << " blink "
                      << terminal.Blink(column, row);
      }
    }
  }
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

// A pty hands the emulator a frame in pieces cut anywhere, also inside a character.
TEST(Emulator, ShowsTheSameWhereverTheBytesAreCut) {
  const std::string bytes = "\x1b[0;37;40mA\xe2\x96\x88\x1b[0;31;40mB\xc3\xa9\x1b[0;32;40mC";
  Emulator whole;
  whole.Feed(bytes);
  ASSERT_EQ(whole.Text(1, 1, 5),
            "A\xe2\x96\x88"
            "B\xc3\xa9"
            "C");
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    Emulator pieces;
    pieces.Feed(std::string_view(bytes).substr(0, cut));
    pieces.Feed(std::string_view(bytes).substr(cut));
    EXPECT_EQ(pieces.RowText(1), whole.RowText(1));
    for (int column = 1; column <= 5; ++column) {
      EXPECT_EQ(pieces.Foreground(column, 1), whole.Foreground(column, 1)) << column;
    }
  }
}

TEST_F(ConsoleEndToEnd, TerminalHoldsTheModelAndKeepsItAfterTheEnd) {
  PtyProgram& probe = Start();
  Screen model = ProbeModel();
  {
    SCOPED_TRACE("while running");
    ExpectTerminalShows(probe.emulator(), model, Screen::kRows);
  }
  probe.Send("q");
  ASSERT_EQ(probe.WaitForExit(), 0);
  SCOPED_TRACE("after the end");
  ExpectTerminalShows(probe.emulator(), model, 16);  // the echo and BYE rows changed
  EXPECT_EQ(probe.RowText(kProbeEchoRow).substr(0, 4), "113 ");
  EXPECT_EQ(probe.Text(kProbeByeColumn, kProbeByeRow, 3), "BYE");
  EXPECT_FALSE(probe.emulator().AlternateScreen());
  EXPECT_EQ(probe.Output().find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(probe.Output().find("\x1b[?47h"), std::string::npos);
  EXPECT_TRUE(probe.emulator().CursorVisible());
  EXPECT_EQ(probe.CursorColumn(), kProbeByeColumn + 3);
  EXPECT_EQ(probe.CursorRow(), kProbeByeRow);
  EXPECT_TRUE(SameModes(probe.TerminalModes(), probe.InitialTerminalModes()));
  // Autowrap is back on and colours reset, in that order after the last frame.
  std::string tail = probe.Output().substr(probe.Output().rfind("\x1b[?7h") - 4);
  EXPECT_NE(tail.find("\x1b[0m"), std::string::npos);
}

TEST_F(ConsoleEndToEnd, KeysArriveAsPcKeyCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string echo;
  };
  const Case kCases[] = {
      {"letters", "ab", "97 98 "},
      {"enter as CR and as CR LF", "\r\r\n", "13 13 "},
      {"backspace", "\x7f", "8 "},
      {"up, ctrl-left, F1, F12", "\x1b[A\x1b[1;5D\x1bOP\x1b[24~", "0 72 0 115 0 59 0 134 "},
      {"Linux console F2, rxvt Del", "\x1b[[B\x1b[3~", "0 60 0 83 "},
      {"UTF-8 e acute and a shade", "\xc3\xa9\xe2\x96\x91", "130 176 "},
      {"unknown sequence swallowed", "\x1b[99~x", "120 "},
  };
  PtyProgram& probe = Start();
  std::string echoed;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    probe.Send(c.bytes);
    echoed += c.echo;
    EXPECT_TRUE(probe.WaitUntil([&] { return probe.RowText(kProbeEchoRow).rfind(echoed, 0) == 0; }))
        << probe.RowText(kProbeEchoRow);
  }
  SCOPED_TRACE("lone Esc");
  probe.Send("\x1b");
  echoed += "27 ";
  EXPECT_TRUE(probe.WaitUntil([&] { return probe.RowText(kProbeEchoRow).rfind(echoed, 0) == 0; }))
      << probe.RowText(kProbeEchoRow);
  probe.Send("q");
  EXPECT_EQ(probe.WaitForExit(), 0);
}

/// The terminal as a shell gets it back: its modes as before the run, colours reset (what the
/// shell prints next is plain), autowrap on (a 100-character line goes on to the next row).
void ExpectTerminalHandedBack(PtyProgram& program) {
  EXPECT_TRUE(SameModes(program.TerminalModes(), program.InitialTerminalModes()));
  EXPECT_TRUE(program.emulator().CursorVisible());
  Emulator& terminal = program.emulator();
  terminal.Feed("\x1b[1;1H" + std::string(100, 'W'));
  EXPECT_TRUE(terminal.Plain(1, 1)) << "colours left set";
  EXPECT_EQ(terminal.Text(1, 2, 20), std::string(20, 'W')) << "autowrap left off";
}

// A terminal set up otherwise before the run (stty -echo, as a script reading a password leaves
// it) gets back the modes it had, not the ones a terminal usually has, at an end and at a
// run-time error alike.
TEST_F(ConsoleEndToEnd, TheTerminalGetsBackItsOwnModes) {
  for (const char* keys : {"q", "e"}) {
    SCOPED_TRACE(keys);
    PtyProgram probe("/bin/sh", dir_.path().string(), {}, 80, 25,
                     {"-c", "stty -echo -ixon && exec \"$0\"", BinPath("console_probe")});
    ASSERT_TRUE(probe.WaitForText("READY", 10000)) << probe.Output();
    probe.Send(keys);
    probe.WaitForExit();
    termios expected = probe.InitialTerminalModes();
    expected.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    expected.c_iflag &= ~static_cast<tcflag_t>(IXON);
    const termios now = probe.TerminalModes();
    EXPECT_EQ(now.c_lflag, expected.c_lflag);
    EXPECT_EQ(now.c_iflag, expected.c_iflag);
    EXPECT_TRUE(SameModes(now, expected));
  }
}

TEST_F(ConsoleEndToEnd, EveryWayOutHandsTheTerminalBack) {
  // A crash goes on to the handler that was there before: the default one, or in a sanitizer
  // build the sanitizer's, which reports it and exits with 1.
  constexpr int kCrashed = -2;
  struct Case {
    const char* name;
    std::string keys;
    int signal_number;
    int exit_code;
    bool file_size_limit = false;
  };
  const Case kCases[] = {
      {"normal end", "q", 0, 0},
      {"run-time error", "e", 0, 2},
      {"Ctrl-C", "\x03", 0, 255},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
      {"Ctrl-\\ (SIGQUIT)", "\x1c", 0, 128 + SIGQUIT},
      {"crash", "", SIGSEGV, kCrashed},
      {"file-size limit", "w", 0, 101, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string probe_path = BinPath("console_probe");
    PtyProgram probe = c.file_size_limit
                           ? PtyProgram("/bin/sh", dir_.path().string(), {}, 80, 25,
                                        {"-c", "ulimit -f 8; exec \"$0\"", probe_path})
                           : PtyProgram(probe_path, dir_.path().string());
    ASSERT_TRUE(probe.WaitForText("READY", 10000)) << probe.Output();
    probe.Send(c.keys);
    if (c.signal_number != 0) probe.Signal(c.signal_number);
    int code = probe.WaitForExit();
    if (c.exit_code == kCrashed) {
      EXPECT_TRUE(code == 128 + SIGSEGV || code == 1) << code;
    } else {
      EXPECT_EQ(code, c.exit_code);
    }
    bool caret_c = probe.Text(1, kProbeEchoRow, 2) == "^C";
    EXPECT_EQ(caret_c, c.exit_code == 255) << "\"^C\" only for the break";
    bool error_shown = probe.Output().find("Runtime error") != std::string::npos;
    EXPECT_EQ(error_shown, c.exit_code == 2 || c.exit_code == 101);
    if (c.exit_code != kCrashed) {  // a sanitizer's report of the crash scrolls it away
      EXPECT_TRUE(probe.emulator().Contains("READY")) << "the screen stays standing";
    }
    ExpectTerminalHandedBack(probe);
  }
}

TEST_F(ConsoleEndToEnd, BreakLeavesTheCursorOnTheNextLine) {
  PtyProgram& probe = Start();
  probe.Send("\x03");
  EXPECT_EQ(probe.WaitForExit(), 255);
  EXPECT_EQ(probe.CursorRow(), kProbeEchoRow + 1);
  EXPECT_EQ(probe.CursorColumn(), 1);
}

// The program blocks in a system call right after writing: the terminal shows what it wrote
// all the same, within a frame interval, not when the call returns.
TEST_F(ConsoleEndToEnd, ScreenWrittenBeforeASlowCallIsShownMeanwhile) {
  std::string fifo = (dir_.path() / "SLOW").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtyProgram& probe = Start();
  probe.Send("s");
  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(probe.WaitForText("115 BEFORE", 5000)) << probe.RowText(kProbeEchoRow);
  auto shown_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  EXPECT_LT(shown_ms, 1000) << "a frame interval, and room for a loaded machine";
  EXPECT_TRUE(probe.Running());
  int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // lets the open return
  ASSERT_GE(writer, 0);
  close(writer);
  EXPECT_TRUE(probe.WaitForText("BEFOREAFTER"));
  probe.Send("q");
  EXPECT_EQ(probe.WaitForExit(), 0);
}

TEST_F(ConsoleEndToEnd, SmallTerminalDrawnClippedThenRedrawnWhenResized) {
  Screen model = ProbeModel();
  // Row 12, the last of a 40 x 12 terminal, holds attributes 176 to 191 and ends in "J█"; that
  // text stands on earlier rows too, so the frame is whole once row 12 is and the model's cursor
  // (row 20) is kept inside the terminal.
  PtyProgram& probe = Start({}, 40, 12, "J\xe2\x96\x88");
  ASSERT_TRUE(probe.WaitUntil([&] {
    return probe.RowText(12) == model.Text(1, 12, 40) && probe.CursorRow() == 12;
  })) << probe.RowText(12)
      << " cursor at row " << probe.CursorRow();
  EXPECT_EQ(probe.RowText(1), model.Text(1, 1, 40));
  probe.Resize(80, 25);  // redrawn in full at once, though the probe waits for a key
  EXPECT_TRUE(probe.WaitForText("READY"));
  ExpectTerminalShows(probe.emulator(), model, 18);
  probe.Send("q");
  EXPECT_EQ(probe.WaitForExit(), 0);
}

TEST_F(ConsoleEndToEnd, RawCodePage437Terminal) {
  PtyProgram& probe = Start({"QAV_CHARSET=cp437"});
  probe.Send("q");
  EXPECT_EQ(probe.WaitForExit(), 0);
  EXPECT_NE(probe.Output().find('\xdb'), std::string::npos);
  EXPECT_EQ(probe.Output().find("\xe2\x96\x88"), std::string::npos);  // no UTF-8 block
}

TEST_F(ConsoleEndToEnd, PipeGetsPlainTextWithoutEscapes) {
  PipeRun run = RunWithPipes(BinPath("console_probe"), dir_.path().string(), "a\r\nq");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_NE(run.output.find("READY"), std::string::npos);
  EXPECT_NE(run.output.find("97 13 113"), std::string::npos) << run.output;
}

TEST_F(ConsoleEndToEnd, PipeEndOfInputIsTheBreak) {
  PipeRun run = RunWithPipes(BinPath("console_probe"), dir_.path().string(), "a");
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_NE(run.output.find("97 ^C"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

/// An account that the process limits hold (root's are not enforced): "nobody", or one made for
/// the test, and removed after it, where there is none.
class LimitedUser {
 public:
  LimitedUser() {
    const passwd* account = getpwnam("nobody");
    if (account == nullptr && std::system("useradd --system --no-create-home qav-limited") == 0) {
      made_ = true;
      account = getpwnam("qav-limited");
    }
    if (account != nullptr) {
      uid_ = account->pw_uid;
      gid_ = account->pw_gid;
    }
  }
  ~LimitedUser() {
    if (made_) {
      EXPECT_EQ(std::system("userdel qav-limited"), 0);
    }
  }
  bool found() const { return uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};

int ThreadsOf(pid_t pid) {
  int threads = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    (void)task;
    ++threads;
  }
  return threads;
}

// A sysop who caps the processes of the BBS's user (prlimit --nproc=1) leaves the probe no room
// for the thread that keeps its screen up to date: it runs all the same, its screen drawn at
// every key wait and at the end.
TEST_F(ConsoleEndToEnd, NoRoomForAThreadStillDrawsAtKeyWaitsAndTheEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the probe as a user the limit holds";
  for (const char* tool : {"/usr/bin/setpriv", "/usr/bin/prlimit"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " to run the probe with";
  }
  LimitedUser user;
  if (!user.found()) GTEST_SKIP() << "no account but root, and none could be made";
  ASSERT_EQ(chown(dir_.path().c_str(), user.uid(), user.gid()), 0);
  std::string why;
  const std::string probe_copy =
      ProgramCopyFor("console_probe", dir_.Beside("bin").string(), user.uid(), user.gid(), &why);
  if (probe_copy.empty()) GTEST_SKIP() << why;
  // A sanitizer build's leak check at the end needs a thread of its own, which the limit forbids.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::string no_leak_check = std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                              (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0";
  PtyProgram probe(
      "/usr/bin/setpriv", dir_.path().string(), {no_leak_check}, 80, 25,
      {"--reuid=" + std::to_string(user.uid()), "--regid=" + std::to_string(user.gid()),
       "--clear-groups", "/usr/bin/prlimit", "--nproc=1", probe_copy});
  ASSERT_TRUE(probe.WaitForText("READY", 10000)) << probe.Output();
  EXPECT_EQ(ThreadsOf(probe.pid()), 1) << "a thread started beyond the limit: nothing was tried";
  ExpectTerminalShows(probe.emulator(), ProbeModel(), Screen::kRows);
  probe.Send("ab");
  EXPECT_TRUE(probe.WaitUntil([&] { return probe.RowText(kProbeEchoRow).rfind("97 98 ", 0) == 0; }))
      << probe.RowText(kProbeEchoRow);
  probe.Send("q");
  EXPECT_EQ(probe.WaitForExit(), 0);
  EXPECT_EQ(probe.Text(kProbeByeColumn, kProbeByeRow, 3), "BYE");
  ExpectTerminalHandedBack(probe);
}

// Busy in a file call that goes on after every signal (the probe's 'h': a write to a FIFO that
// nobody reads), the probe still ends kHardExitSeconds after the first SIGTERM, with 143 and the
// terminal handed back; a second SIGTERM meanwhile puts nothing off.
TEST_F(ConsoleEndToEnd, HardExitComesOnTimeAndHandsTheTerminalBack) {
  ASSERT_EQ(mkfifo((dir_.path() / "SLOW").c_str(), 0600), 0);
  PtyProgram& probe = Start();
  probe.Send("h");
  ASSERT_TRUE(probe.WaitForText("104 ")) << probe.RowText(kProbeEchoRow);
  auto first = std::chrono::steady_clock::now();
  probe.Signal(SIGTERM);
  probe.WaitUntil([] { return false; }, 2500);
  probe.Signal(SIGTERM);
  int code = probe.WaitForExit();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - first;
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_GE(took.count(), kHardExitSeconds - 0.05) << "ended before the hard exit was due";
  EXPECT_LT(took.count(), kHardExitSeconds + 1.5) << "the second SIGTERM put the hard exit off";
  ExpectTerminalHandedBack(probe);
}

// After the last restore the terminal is the shell's: the cursor stays below the run-time error
// and its diagnostic, where the shell's prompt goes next, whatever else comes before the end.
// Standard error is a full FIFO here, so the probe waits in its last words long enough for a
// Ctrl-Z to come then.
TEST_F(ConsoleEndToEnd, AfterTheLastRestoreTheCursorStaysBelowTheLastWords) {
  struct Case {
    const char* name;
    int signal_number;
  };
  const Case kCases[] = {{"run-time error", 0}, {"Ctrl-Z while the diagnostic waits", SIGTSTP}};
  std::string fifo = (dir_.path() / "ERRORS").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int errors = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a reader that is full
    ASSERT_GE(errors, 0);
    std::string full(1 << 16, 'x');
    while (write(errors, full.data(), full.size()) > 0) {
    }
    PtyProgram probe("/bin/sh", dir_.path().string(), {}, 80, 25,
                     {"-c", "exec \"$0\" 2>ERRORS", BinPath("console_probe")});
    ASSERT_TRUE(probe.WaitForText("READY", 10000)) << probe.Output();
    probe.Send("e");
    ASSERT_TRUE(probe.WaitForText("Runtime error")) << probe.Output();
    if (c.signal_number != 0) probe.Signal(c.signal_number);
    std::string errors_written;  // the filling, then the diagnostic that waited behind it
    char drain[1 << 16];
    for (ssize_t n; (n = read(errors, drain, sizeof drain)) > 0;) errors_written.append(drain, n);
    EXPECT_EQ(probe.WaitForExit(), 2);
    for (ssize_t n; (n = read(errors, drain, sizeof drain)) > 0;) errors_written.append(drain, n);
    EXPECT_NE(errors_written.find("console_probe: "), std::string::npos) << "no diagnostic";
    close(errors);
    int error_row = kProbeEchoRow;
    EXPECT_NE(probe.RowText(error_row).find("Runtime error"), std::string::npos);
    EXPECT_EQ(probe.CursorRow(), error_row + 1);
    EXPECT_EQ(probe.CursorColumn(), 1);
  }
}

// Ctrl-Z under a job-control shell, more than once: each time the shell gets its terminal back as
// it was, and each fg draws the probe again.
TEST_F(ConsoleEndToEnd, EveryCtrlZHandsTheTerminalBack) {
  PtyProgram shell("/bin/sh", dir_.path().string(), {"PS1=JOBS$ "}, 80, 25, {"-i"});
  ASSERT_TRUE(shell.WaitForText("JOBS$ ", 10000)) << shell.Output();
  termios shell_modes = shell.TerminalModes();
  shell.Send(BinPath("console_probe") + "\r");
  ASSERT_TRUE(shell.WaitForText("READY", 10000)) << shell.Output();
  pid_t probe = ChildOf(shell.pid());
  ASSERT_GT(probe, 0);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("Ctrl-Z number " + std::to_string(round));
    shell.Send("\x1a");
    ASSERT_TRUE(shell.WaitUntil([&] { return ReadProcess(probe).state == 'T'; }, 10000));
    ASSERT_TRUE(shell.WaitUntil([&] { return shell.emulator().Contains("JOBS$"); }, 10000));
    EXPECT_TRUE(SameModes(shell.TerminalModes(), shell_modes));
    EXPECT_TRUE(shell.emulator().CursorVisible());
    shell.Send("fg\r");
    ASSERT_TRUE(shell.WaitUntil([&] {
      return !shell.emulator().Contains("JOBS$") && shell.emulator().Contains("READY");
    })) << shell.Output();
  }
  shell.Send("q");
  EXPECT_TRUE(shell.WaitUntil([&] { return ReadProcess(probe).state == 0; }, 10000));
}

}  // namespace
}  // namespace qav::test
