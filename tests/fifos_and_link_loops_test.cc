// FIFOs, devices and link loops where the door's files or the bulletins should be: nothing waits
// for a reader that is not there, a reader that stops reading holds the run only until a signal
// ends it, and a loop of links ends the run with "path not found".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "data/category.h"
#include "files/user_name.h"
#include "testing/test_support.h"
#include "tests/maint_runs.h"
#include "tests/pty_harness.h"
#include "tests/started_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class FifosAndLinkLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    qav_ = fs::canonical(dir_.path());
    for (const Category& category : kCategoryTable) WriteFileBytes(category.AdFileName, "");
    WriteFileBytes("MESSAGES.DAT", "");
    WriteFileBytes("STATS.DAT", std::string(6, '\0'));
  }

  void WriteConfig(const std::string& color, const std::string& mono = "0") {
    WriteFileBytes("QAV.CFG",
                   "GAP\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\n" + color + "\r\n" + mono + "\r\n");
  }

  ScopedTempDir dir_;
  fs::path qav_;
};

// A FIFO at the bulletin path that nothing reads is the drive not ready, at once, and the run
// lets the directory go: the next night is not stopped by it. QAV.CFG takes no FIFO at all.
TEST_F(FifosAndLinkLoops, AFifoThatNothingReadsIsToldAtOnce) {
  ASSERT_EQ(mkfifo("QAVBULL.ANS", 0600), 0);
  WriteConfig("QAVBULL.ANS");
  for (int night = 0; night < 2; ++night) {
    SCOPED_TRACE("night " + std::to_string(night + 1));
    const Clock::time_point start = Clock::now();
    PipeRun run = RunWithPipes("qavbull", qav_.string(), "");
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(run.exit_code, 152);
    EXPECT_EQ(run.error, "qavbull: cannot create " + (qav_ / "QAVBULL.ANS").string() +
                             ": nothing reads the FIFO (DOS error 152)\n");
  }
  EXPECT_TRUE(fs::is_fifo("QAVBULL.ANS"));

  fs::remove("QAV.CFG");
  ASSERT_EQ(mkfifo("QAV.CFG", 0600), 0);
  const Clock::time_point start = Clock::now();
  PipeRun setup =
      RunWithPipes("qavcfg", qav_.string(), "\nGAP\n/srv/bbs/node1/\nTHE BBS\nSYSOP\n0\n0\n0\n");
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(setup.exit_code, 5);
  const std::string me = UserName(geteuid());
  EXPECT_EQ(setup.error, "qavcfg: cannot create " + (qav_ / "QAV.CFG").string() +
                             ": it is not a regular file (owned by " + me + "; this run is " + me +
                             ") (DOS error 5)\n");
  EXPECT_TRUE(fs::is_fifo("QAV.CFG"));
}

// The BBS opened the FIFO and stopped reading, so the bulletin's write waits: SIGTERM, SIGHUP or
// Ctrl-C ends it at once, not after the hard exit's three seconds.
TEST_F(FifosAndLinkLoops, AWriteThatWaitsForAReaderEndsAtOnceOnASignal) {
  ASSERT_EQ(mkfifo("QAVBULL.ANS", 0600), 0);
  WriteConfig("QAVBULL.ANS");
  const fs::path err = dir_.Beside("err");
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    FifoReader bbs("QAVBULL.ANS");  // holds the FIFO open, reads nothing
    int filler = open("QAVBULL.ANS", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    std::string full(1 << 16, 'x');
    while (write(filler, full.data(), full.size()) > 0) {
    }
    close(filler);
    pid_t run = StartProgram("qavbull", qav_, {}, err);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(ReadProcess(run).state, 'S') << "the write waits";
    const Clock::time_point sent = Clock::now();
    kill(run, signal_number);
    EXPECT_EQ(WaitAtMost(run, 5), signal_number == SIGINT ? 255 : 128 + signal_number);
    EXPECT_LT(SecondsSince(sent), 1.0);
  }
}

// In a terminal the same end puts the terminal back as the shell gave it.
TEST_F(FifosAndLinkLoops, AWaitingWriteEndedByASignalHandsTheTerminalBack) {
  ASSERT_EQ(mkfifo("SLOW", 0600), 0);
  FifoReader reader("SLOW");  // open, never read: the probe's 'f' fills it and waits
  PtyProgram probe(BinPath("console_probe"), qav_.string());
  ASSERT_TRUE(probe.WaitForText("READY", 10000)) << probe.Output();
  probe.Send("f");
  ASSERT_TRUE(probe.WaitForText("102 ")) << probe.RowText(4);
  probe.WaitUntil([] { return false; }, 300);
  ASSERT_TRUE(probe.Running());
  const Clock::time_point sent = Clock::now();
  probe.Signal(SIGTERM);
  EXPECT_EQ(probe.WaitForExit(), 128 + SIGTERM);
  EXPECT_LT(SecondsSince(sent), 1.0);
  const termios now = probe.TerminalModes(), before = probe.InitialTerminalModes();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_TRUE(probe.emulator().CursorVisible());
  EXPECT_NE(probe.Output().rfind("\x1b[?7h"), std::string::npos) << "autowrap left off";
}

// A bulletin path or QAV.CFG that is a loop of links (A -> B -> A) ends the run with 3, path not
// found, once the walk has followed as many links as the kernel would.
TEST_F(FifosAndLinkLoops, ALoopOfLinksIsAPathNotFound) {
  fs::create_symlink("LOOP.B", "LOOP.A");
  fs::create_symlink("LOOP.A", "LOOP.B");
  const std::string loop = ": Too many levels of symbolic links (DOS error 3)\n";
  WriteConfig("LOOP.A");
  PipeRun bulletin = RunWithPipes("qavbull", qav_.string(), "");
  EXPECT_EQ(bulletin.exit_code, 3);
  EXPECT_EQ(bulletin.error, "qavbull: cannot create " + (qav_ / "LOOP.A").string() + loop);

  fs::remove("QAV.CFG");
  fs::create_symlink("LOOP.A", "QAV.CFG");
  PipeRun read = RunWithPipes("qavbull", qav_.string(), "");
  EXPECT_EQ(read.exit_code, 3);
  EXPECT_EQ(read.error, "qavbull: cannot open " + (qav_ / "QAV.CFG").string() + loop);
  PipeRun written =
      RunWithPipes("qavcfg", qav_.string(), "\nGAP\n/srv/bbs/node1/\nTHE BBS\nSYSOP\n0\n0\n0\n");
  EXPECT_EQ(written.exit_code, 3);
  EXPECT_EQ(written.error, "qavcfg: cannot create " + (qav_ / "QAV.CFG").string() + loop);
  EXPECT_TRUE(fs::is_symlink("QAV.CFG"));
}

}  // namespace
}  // namespace qav::test
