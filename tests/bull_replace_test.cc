// qavbull's bulletins as the BBS meets them: a caller who opens a bulletin while qavbull runs
// gets a whole one, and a bulletin sent down a pipe or a FIFO arrives whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "data/category.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// Every count a single digit: each colour bulletin is 1,901 bytes, each black-and-white one
// 1,847, whatever the counts.
constexpr std::size_t kColorSize = 1901;
constexpr std::size_t kMonoSize = 1847;

bool IsWholeBulletin(const std::string& bytes, std::size_t size) {
  return bytes.size() == size && bytes.starts_with("\x1b[40m\x1b[2J") && bytes.ends_with("\x1b[0m");
}

class BullReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Category& category : CategoryTable) {
      WriteFileBytes(std::string(category.AdFileName), "");
    }
    WriteFileBytes("MESSAGES.DAT", "");
    WriteConfig("C.ANS", "M.BBS");
  }
  static void WriteConfig(const std::string& color, const std::string& mono) {
    WriteFileBytes("QAV.CFG",
                   "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\n" + color + "\r\n" + mono + "\r\n");
  }
  std::string Dir() const { return dir_.path().string(); }

  ScopedTempDir dir_;
};

TEST_F(BullReplaceTest, CallerOpeningTheBulletinDuringRunsGetsAWholeOne) {
  ASSERT_EQ(RunWithPipes("qavbull", Dir(), "").exit_code, 0);
  std::atomic<bool> running = true;
  std::atomic<int> reads = 0, broken = 0;
  std::thread caller([&] {
    while (running) {
      for (auto [name, size] : {std::pair{"C.ANS", kColorSize}, std::pair{"M.BBS", kMonoSize}}) {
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
  EXPECT_NE(ReadFileBytes("C.ANS").find("\x1b[0;34;40m3\x1b[20C"), std::string::npos);
}

TEST_F(BullReplaceTest, PipeAndFifoReceiveTheWholeBulletin) {
  ASSERT_EQ(RunWithPipes("qavbull", Dir(), "").exit_code, 0);
  const std::string bulletin = ReadFileBytes("C.ANS");
  ASSERT_TRUE(IsWholeBulletin(bulletin, kColorSize));

  // Standard output named as a path: the bulletin goes down the pipe cron reads, then the
  // final screen, which is blank.
  WriteConfig("/dev/stdout", "0");
  PipeRun piped = RunWithPipes("qavbull", Dir(), "");
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.output, bulletin);

  ASSERT_EQ(mkfifo("BULL.FIFO", 0600), 0);
  WriteConfig("BULL.FIFO", "0");
  std::string received;
  std::thread bbs([&] { received = ReadFileBytes("BULL.FIFO"); });
  PipeRun to_fifo = RunWithPipes("qavbull", Dir(), "");
  bbs.join();
  EXPECT_EQ(to_fifo.exit_code, 0) << to_fifo.output;
  EXPECT_EQ(received, bulletin);
  EXPECT_TRUE(fs::is_fifo("BULL.FIFO"));
}

}  // namespace
}  // namespace qav::test
