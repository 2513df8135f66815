// qavbull run for real: in a terminal, where the sysop watches the gauges, and with pipes, as
// cron runs it; a caller who opens a bulletin while qavbull runs gets a whole one, and a
// bulletin sent down a pipe or a FIFO arrives whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "data/category.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

extern char** environ;

namespace qav::test {
namespace {

class BullEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Category& category : kCategoryTable) {
      WriteFileBytes(std::string(category.AdFileName), "");
    }
    WriteFileBytes("MESSAGES.DAT", "");
    WriteConfig("COLOR.ANS", "MONO.BBS");
  }
  static void WriteConfig(const std::string& color, const std::string& mono) {
    WriteFileBytes("QAV.CFG",
                   "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\n" + color + "\r\n" + mono + "\r\n");
  }
  std::string Dir() const { return dir_.path().string(); }

  ScopedTempDir dir_;
};

bool BlankScreen(const PtyProgram& program) {
  for (int row = 1; row <= 25; ++row) {
    if (program.RowText(row) != std::string(80, ' ')) return false;
  }
  return true;
}

TEST_F(BullEndToEnd, TerminalShowsFullGaugesThenAClearScreen) {
  PtyProgram program(BinPath("qavbull"), Dir());
  // The one-second pause leaves both full gauges on the screen.
  EXPECT_TRUE(program.WaitUntil([&] {
    return program.Text(25, 14, 13) == "100% COMPLETE" &&
           program.Text(58, 14, 13) == "100% COMPLETE";
  }));
  EXPECT_EQ(program.Text(21, 10, 39), "QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!");
  EXPECT_EQ(
      program.Text(11, 12, 25), std::string() + [] {
        std::string cells;
        for (int i = 0; i < 25; ++i) cells += "▒";
        return cells;
      }());
  EXPECT_EQ(program.Foreground(11, 12), 4);
  EXPECT_EQ(program.Foreground(25, 14), 1);
  EXPECT_EQ(program.Background(25, 14), 7);
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_TRUE(BlankScreen(program)) << program.Output();
  EXPECT_EQ(ReadFileBytes("COLOR.ANS").size(), 1901u);
  EXPECT_EQ(ReadFileBytes("MONO.BBS").size(), 1847u);
}

TEST_F(BullEndToEnd, BulletinSentToTheTerminalIsDrawnOver) {
  // An empty path sends the bulletin to the terminal itself, across the creator screen.
  WriteConfig("", "0");
  PtyProgram program(BinPath("qavbull"), Dir());
  // In the closing pause the creator screen stands whole again, no bulletin text left on it.
  EXPECT_TRUE(program.WaitUntil(
      [&] { return program.Text(25, 14, 3) == "100" && program.Text(58, 14, 3) == "  4"; }));
  for (int row = 1; row <= 7; ++row) EXPECT_EQ(program.RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(program.RowText(18), std::string(80, ' '));
  EXPECT_EQ(program.Text(21, 10, 39), "QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!");
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_NE(program.Output().find("ACTIVITY BULLETIN"), std::string::npos);
  EXPECT_TRUE(BlankScreen(program));
}

TEST_F(BullEndToEnd, FailureLeavesTheCreatorScreenAndTheError) {
  std::filesystem::remove("QAV.CFG");
  PtyProgram program(BinPath("qavbull"), Dir(), {}, 80, 30);
  EXPECT_EQ(program.WaitForExit(), 2);
  EXPECT_EQ(program.Text(21, 10, 39), "QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!");
  EXPECT_EQ(program.Text(11, 12, 2), "▒■");
  // The error message follows at the cursor, just behind the figure.
  EXPECT_EQ(program.Text(25, 14, 3), "  4");
  EXPECT_TRUE(program.emulator().Contains("Runtime error 002 at ")) << program.Output();
  EXPECT_EQ(program.RowText(26).rfind("qavbull: cannot open ", 0), 0u) << program.RowText(26);
}

TEST_F(BullEndToEnd, CronRunWritesTheBulletinToStandardOutputAndThroughADrive) {
  std::filesystem::create_directories("dos/BBS/BULL");
  WriteConfig("", "C:\\BBS\\BULL\\MONO.BBS");
  PipeRun run = RunWithPipes(BinPath("qavbull"), Dir(), "", {"QAV_DRIVE_C=" + Dir() + "/dos"});
  EXPECT_EQ(run.exit_code, 0);
  // The colour bulletin, raw code page 437, and nothing else: the final screen is blank.
  EXPECT_EQ(run.output.size(), 1901u);
  EXPECT_TRUE(run.output.starts_with("\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;30m\xC9"));
  EXPECT_TRUE(run.output.ends_with("\xBC\x1b[0m"));
  EXPECT_EQ(ReadFileBytes("dos/BBS/BULL/MONO.BBS").size(), 1847u);
}

TEST_F(BullEndToEnd, CronRunThatFailsMailsTheScreenAndTheError) {
  std::filesystem::remove("PETS.DAT");
  PipeRun run = RunWithPipes(BinPath("qavbull"), Dir(), "");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!"), std::string::npos);
  EXPECT_NE(run.output.find(" 88% COMPLETE"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Runtime error 002 at "), std::string::npos);
}

// Every count a single digit: each colour bulletin is 1,901 bytes, each black-and-white one
// 1,847, whatever the counts.
constexpr std::size_t kColorSize = 1901;
constexpr std::size_t kMonoSize = 1847;

bool IsWholeBulletin(const std::string& bytes, std::size_t size) {
  return bytes.size() == size && bytes.starts_with("\x1b[40m\x1b[2J") && bytes.ends_with("\x1b[0m");
}

TEST_F(BullEndToEnd, CallerOpeningTheBulletinDuringRunsGetsAWholeOne) {
  ASSERT_EQ(RunWithPipes("qavbull", Dir(), "").exit_code, 0);
  std::atomic<bool> running = true;
  std::atomic<int> reads = 0, broken = 0;
  std::thread caller([&] {
    while (running) {
      for (auto [name, size] :
           {std::pair{"COLOR.ANS", kColorSize}, std::pair{"MONO.BBS", kMonoSize}}) {
        if (!IsWholeBulletin(ReadFileBytes(name), size)) ++broken;
        ++reads;
      }
    }
  });
  // Each run counts a different number of ads, so each writes bulletins of its own.
  for (int run = 1; run <= 3; ++run) {
    WriteFileBytes("FORSALE.DAT", std::string(static_cast<std::size_t>(run) * 432, 'a'));
    EXPECT_EQ(RunWithPipes("qavbull", Dir(), "").exit_code, 0);
  }
  running = false;
  caller.join();
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 100);
  // The last run's three ads stand in the bulletin: the FOR SALE row is the only count not 0.
  EXPECT_NE(ReadFileBytes("COLOR.ANS").find("\x1b[0;34;40m3\x1b[20C"), std::string::npos);
}

TEST_F(BullEndToEnd, PipeAndFifoReceiveTheWholeBulletin) {
  ASSERT_EQ(RunWithPipes("qavbull", Dir(), "").exit_code, 0);
  const std::string bulletin = ReadFileBytes("COLOR.ANS");
  ASSERT_TRUE(IsWholeBulletin(bulletin, kColorSize));

  // Standard output named as a path: the bulletin goes down the pipe cron reads, then the
  // final screen, which is blank.
  WriteConfig("/dev/stdout", "0");
  PipeRun piped = RunWithPipes("qavbull", Dir(), "");
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.output, bulletin);

  ASSERT_EQ(mkfifo("BULL.FIFO", 0600), 0);
  WriteConfig("BULL.FIFO", "0");
  FifoReader reader("BULL.FIFO");
  ASSERT_TRUE(reader.ok());
  std::string received;
  std::thread bbs([&] { received = reader.ReadToEnd(); });
  PipeRun to_fifo = RunWithPipes("qavbull", Dir(), "");
  bbs.join();
  EXPECT_EQ(to_fifo.exit_code, 0) << to_fifo.output;
  EXPECT_EQ(received, bulletin);
  EXPECT_TRUE(std::filesystem::is_fifo("BULL.FIFO"));
}

// `qavbull | head -c0`: the reader is gone before the bulletin is written. The write fails
// and the run ends with the disk write error, not killed by SIGPIPE.
TEST_F(BullEndToEnd, BulletinIntoAClosedPipeIsAWriteError) {
  WriteConfig("", "0");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);  // as a shell starts a pipeline
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string program = BinPath("qavbull");
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 101);
}

}  // namespace
}  // namespace qav::test
