// A bulletin path as long as Linux paths go, typed in the set-up's scrolling field and given in
// an answer file: QAV.CFG holds it whole and qavbull writes the bulletin there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char kColorPrompt[] = "Where DO You Want The COLOR Bull? ";

class LongBulletinPath : public ::testing::Test {
 protected:
  LongBulletinPath() {
    root_ = fs::canonical(dir_.path()).string();
    fs::create_directories(Qav());
    // Directories deep enough that the bulletin's whole path is 200 characters.
    std::string directory = root_ + "/text";
    while (directory.size() + 1 + 40 + 1 + 12 < 200) directory += "/" + std::string(40, 'd');
    const int rest = 200 - static_cast<int>(directory.size()) - 1 - 12;
    directory += "/" + std::string(static_cast<std::size_t>(std::max(rest, 1)), 'e');
    fs::create_directories(directory);
    path_ = directory + "/qavbull.ans";
  }

  std::string Qav() const { return root_ + "/qav"; }
  std::string Answers() const {
    return "\nGAP\n/srv/bbs/node1/\nTHE AD LOFT\nPAT SYSOP\n0\n" + path_ + "\n0\n";
  }
  std::string ExpectedConfig() const {
    return "GAP\r\n/srv/bbs/node1/\r\nTHE AD LOFT\r\nPAT SYSOP\r\n0\r\n" + path_ + "\r\n0\r\n";
  }

  // qavbull in the QAV directory writes its colour bulletin at the long path.
  void ExpectBulletinWritten() const {
    fs::remove(path_);
    PipeRun bulletin = RunWithPipes("qavbull", Qav(), "");
    EXPECT_EQ(bulletin.exit_code, 0) << bulletin.error;
    EXPECT_EQ(fs::file_size(path_), 1901u);
  }

  ScopedTempDir dir_;
  std::string root_;
  std::string path_;
};

TEST_F(LongBulletinPath, FromAnAnswerFileTakenWhole) {
  ASSERT_EQ(path_.size(), 200u) << "a temporary directory too deep for the test";
  PipeRun run = RunWithPipes("qavcfg", Qav(), Answers(), {"PATH="});
  ASSERT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(ReadFileBytes(Qav() + "/QAV.CFG"), ExpectedConfig());
  ExpectBulletinWritten();
}

// Typed, the field scrolls within columns 46 to 70: the end being typed stays in view and
// Home brings back the start.
TEST_F(LongBulletinPath, TypedTheFieldScrollsAndQavCfgHoldsItWhole) {
  PtyProgram program("qavcfg", Qav(), {"PATH="});
  // Keys typed once the first question waits, the terminal in the editor's hands.
  ASSERT_TRUE(program.WaitUntil(
      [&] { return program.emulator().Contains("Where Are The QAV Files?"); }, 20000));
  const std::string answers = Answers();
  std::size_t at = 0;
  for (int question = 1; question <= 6; ++question) {
    std::size_t end = answers.find('\n', at);
    program.Send(answers.substr(at, end - at) + "\r");
    at = end + 1;
  }
  const int prompt_length = static_cast<int>(std::string(kColorPrompt).size());
  ASSERT_TRUE(program.WaitUntil(
      [&] {
        return program.Text(12, 19, prompt_length) == kColorPrompt &&
               program.CursorColumn() == 46 && program.CursorRow() == 19;
      },
      60000))
      << program.RowText(19);
  const std::string right_of_the_field = program.Text(71, 19, 10);
  program.Send(path_);
  const std::string end_in_view = path_.substr(path_.size() - 24) + " ";
  EXPECT_TRUE(program.WaitUntil([&] {
    return program.Text(46, 19, 25) == end_in_view && program.CursorColumn() == 70;
  })) << program.RowText(19);
  EXPECT_EQ(program.Text(71, 19, 10), right_of_the_field);
  program.Send("\x1b[H");  // Home
  EXPECT_TRUE(program.WaitUntil([&] {
    return program.Text(46, 19, 25) == path_.substr(0, 25) && program.CursorColumn() == 46;
  })) << program.RowText(19);
  program.Send("\r0\r");
  EXPECT_EQ(program.WaitForExit(60000), 0);
  EXPECT_EQ(ReadFileBytes(Qav() + "/QAV.CFG"), ExpectedConfig());
  ExpectBulletinWritten();
}

}  // namespace
}  // namespace qav::test
