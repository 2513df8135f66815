/*
 * Runs the bulletin creator on small data files in a temporary directory and compares the
 * bulletins byte for byte with golden ones built from the expected counts. Tests of the files, the
 * final screen and the pause use RunCreator, the whole run. That run ends by clearing the screen,
 * so tests that read the gauges after a successful pass use RunPasses or call the steps
 * themselves. Tests with several cases repeat SetUp in a fresh directory wherever files left by
 * one case could mislead the next.
 */
#include "bull/bulletin_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bull/bulletin_run_test_fixture.h"
#include "bull/golden_bulletins_test_fixture.h"
#include "data/records.h"
#include "files/run_time_error.h"
#include "process/program.h"
#include "testing/console_fakes.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using bull_test::BulletinRun;
using bull_test::kAdFiles;
using bull_test::Messages;

TEST_F(BulletinRun, WritesBothBulletinsAndEndsOnAClearScreen) {
  WriteFileBytes("FORSALE.DAT", std::string(12 * 432, 'a'));
  // An ad record takes 432 bytes, and the 100 bytes left over are not a whole one, so WANTED.DAT
  // counts as 3.
  WriteFileBytes("WANTED.DAT", std::string(3 * 432 + 100, 'b'));
  WriteFileBytes("PETS.DAT", std::string(432, 'c'));
  // The two messages filed under "FOR SALE " with a blank at the end match no category, so FOR
  // SALE stays at 7 and not 9.
  WriteFileBytes("MESSAGES.DAT", Messages("FOR SALE", 7) + Messages("WANTED", 3) +
                                     Messages("HELP WANTED", 1) + Messages("FOR SALE ", 2));
  ASSERT_EQ(RunCreator(), 0);

  golden::Counts ads{}, messages{};
  // Counts are indexed from 0 in row order, so row p is at p - 1: FORSALE.DAT is row 4, WANTED.DAT
  // row 13 and PETS.DAT row 16.
  ads[3] = 12, ads[12] = 3, ads[15] = 1;
  messages[3] = 7, messages[12] = 3, messages[5] = 1;
  EXPECT_EQ(ReadFileBytes("C.ANS"), golden::ColorBulletin(ads, messages));
  EXPECT_EQ(ReadFileBytes("M.BBS"), golden::MonoBulletin(ads, messages));

  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(test_.screen().RowText(row), std::string(80, ' ')) << row;
    for (int column = 1; column <= 80; ++column) {
      // 0x0F is white on black, the colours set just before the last clear. ASSERT stops at the
      // first wrong cell instead of reporting up to 2000 of them.
      ASSERT_EQ(test_.screen().At(column, row).attribute, 0x0F) << column << "," << row;
    }
  }
  EXPECT_EQ(test_.screen().CursorColumn(), 1);
  EXPECT_EQ(test_.screen().CursorRow(), 1);
  EXPECT_EQ(test_.Events("pause"), std::vector<std::string>{"pause 1000"});
}

// Both counts are above 32767, the largest signed 16-bit number: held in one, 40000 would show as
// -25536 and 32768 as -32768.
TEST_F(BulletinRun, CountsPastSixteenBitsShowAsTrueNumbers) {
  // A sparse ad file of 40,000 records costs nothing to make: the count comes from the size.
  ASSERT_EQ(truncate("FORSALE.DAT", 40000 * 432), 0);
  WriteFileBytes("MESSAGES.DAT", Messages("PERSONAL", 32768));
  ASSERT_EQ(RunCreator(), 0);
  golden::Counts ads{}, messages{};
  ads[3] = 40000;
  messages[4] = 32768;
  EXPECT_EQ(ReadFileBytes("C.ANS"), golden::ColorBulletin(ads, messages));
  EXPECT_EQ(ReadFileBytes("M.BBS"), golden::MonoBulletin(ads, messages));
}

// Only a path of exactly "0" skips a bulletin; " 0" and "00" are ordinary file names. A skipped
// colour pass leaves 3 cells, two from reading QAV.CFG and one from the start of the pass, and a
// skipped black-and-white pass leaves 1. When both paths name one file, the later black-and-white
// bulletin replaces the colour one.
TEST_F(BulletinRun, BulletinPaths) {
  enum Content { kColor, kMono };
  struct Case {
    const char* name;
    const char* color;
    const char* mono;
    int color_cells;
    int mono_cells;
    std::vector<std::pair<std::string, Content>> files;
  };
  const Case kCases[] = {
      {"both skipped", "0", "0", 3, 1, {}},
      {"colour skipped", "0", "M.BBS", 3, 25, {{"M.BBS", kMono}}},
      {"black and white skipped", "C.ANS", "0", 25, 1, {{"C.ANS", kColor}}},
      {"blank before, two zeros", " 0", "00", 25, 25, {{" 0", kColor}, {"00", kMono}}},
      {"blank after", "0 ", "0", 25, 1, {{"0 ", kColor}}},
      {"one file for both", "SAME.ANS", "SAME.ANS", 25, 25, {{"SAME.ANS", kMono}}},
  };
  const golden::Counts kZeros{};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    SetUp();
    WriteConfig(c.color, c.mono);
    // RunPasses hands the paths on as read, so "0 " names a file here. RunBulletinCreator drops
    // trailing blanks first and would take the same line as "0", no bulletin.
    RunPasses();
    EXPECT_EQ(ColorCells(), c.color_cells);
    EXPECT_EQ(MonoCells(), c.mono_cells);
    std::size_t bulletins = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      std::string name = entry.path().filename().string();
      // What is left after the data files and the configuration must be bulletins, so a leftover
      // working file would make the count too high.
      if (name.ends_with(".DAT") || name == "QAV.CFG") continue;
      ++bulletins;
    }
    EXPECT_EQ(bulletins, c.files.size());
    for (const auto& [name, content] : c.files) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadFileBytes(name), content == kColor ? golden::ColorBulletin(kZeros, kZeros)
                                                       : golden::MonoBulletin(kZeros, kZeros));
    }
  }
}

// A QAV.CFG the DOS way would read as empty paths stops the run before anything is counted or
// written: yesterday's bulletins stay, nothing goes to standard output. Seven lines with an
// empty path still send that bulletin to standard output.
TEST_F(BulletinRun, MisreadConfigurationStopsTheRunBeforeAnyBulletin) {
  // These are the five lines before the bulletin paths. The last one ends in CR LF and must not be
  // counted as the start of a sixth.
  const std::string five = "PCB\r\nC:\\PCB\\\r\nBBS\r\nSYSOP\r\n0\r\n";
  struct Case {
    const char* name;
    std::string config;
    std::string why;  // after the path of QAV.CFG; empty when the run goes on
  };
  const Case kCases[] = {
      {"LF line ends", "PCB\nC:\\PCB\\\nBBS\nSYSOP\n0\nC.ANS\nM.BBS\n",
       " ends its lines in LF alone, as a Linux editor writes them, so its bulletin paths would "
       "read as empty; run qavcfg again, or mend it with unix2dos QAV.CFG; no bulletin written"},
      {"five lines", five,
       " has 5 lines, but the bulletin paths are its lines 6 and 7 of seven; run qavcfg again; "
       "no bulletin written"},
      {"one line", "PCB",
       " has 1 line, but the bulletin paths are its lines 6 and 7 of seven; run qavcfg again; "
       "no bulletin written"},
      {"seven lines, line 7 empty", five + "C.ANS\r\n\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    SetUp();
    WriteFileBytes("QAV.CFG", c.config);
    WriteFileBytes("C.ANS", "yesterday's colour");
    WriteFileBytes("M.BBS", "yesterday's black and white");
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    std::string refusal;
    int code = 0;
    // Capture starts before the steps and is ended after the catch, so that it is closed whether
    // or not the run is refused.
    testing::internal::CaptureStdout();
    try {
      test_.console.ClearScreen();
      DrawCreatorScreen(test_.console);
      Gauge color = kColorGaugeStart;
      BulletinPaths paths = ReadBulletinPaths(test_.console, *files, color);
      // Reached only when the configuration is accepted. The black-and-white pass is not run, so
      // M.BBS must keep its old content in each case.
      RunBulletinPass(test_.console, *files, kColorPass, paths.ColorBulletinPath, color);
    } catch (const RunRefused& refused) {
      code = refused.code;
      refusal = refused.message;
    }
    std::string out = testing::internal::GetCapturedStdout();
    // The message names QAV.CFG by its full path, so the expected text is built from the current
    // directory.
    const std::string whole = (fs::current_path() / "QAV.CFG").string();
    EXPECT_EQ(refusal, c.why.empty() ? "" : "qavbull: " + whole + c.why);
    EXPECT_EQ(code, c.why.empty() ? 0 : 65);
    EXPECT_EQ(ReadFileBytes("M.BBS"), "yesterday's black and white");
    if (c.why.empty()) {
      EXPECT_EQ(ColorCells(), 25);
      continue;
    }
    // Both steps belong to ReadBulletinPaths; a third cell would mean that the colour pass had
    // begun.
    EXPECT_EQ(ColorCells(), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFileBytes("C.ANS"), "yesterday's colour");
  }
}

// With the ad files and MESSAGES.DAT gone, opening one of them would fail the run. The trace shows
// as well that nothing but QAV.CFG was tried, and the closing pause still takes place.
TEST_F(BulletinRun, BothSkippedTouchesNothingButTheConfiguration) {
  WriteConfig("0", "0");
  for (const char* name : kAdFiles) fs::remove(name);
  fs::remove("MESSAGES.DAT");
  FaultyFileSystem files(HostFiles(), 0, kOk);
  EXPECT_EQ(RunCreator(files), 0);
  std::vector<std::string> opens;
  for (const std::string& operation : files.trace()) {
    if (operation != "Read") opens.push_back(operation);
  }
  EXPECT_EQ(opens, (std::vector<std::string>{"Open QAV.CFG", "Close"}));
  EXPECT_EQ(test_.Events("pause"), std::vector<std::string>{"pause 1000"});
}

// An empty path is not "0": that bulletin goes to standard output. With both lines blank the two
// follow each other, colour first, with nothing between them.
TEST_F(BulletinRun, EmptyPathsWriteToStandardOutput) {
  const golden::Counts kZeros{};
  struct Case {
    const char* name;
    std::string config;
    std::string output;
  };
  const std::string kDoorLines = "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\n";
  const Case kCases[] = {
      {"blank colour line", kDoorLines + "\r\n0\r\n", golden::ColorBulletin(kZeros, kZeros)},
      {"blank black-and-white line", kDoorLines + "0\r\n\r\n",
       golden::MonoBulletin(kZeros, kZeros)},
      {"both lines blank", kDoorLines + "\r\n\r\n",
       golden::ColorBulletin(kZeros, kZeros) + golden::MonoBulletin(kZeros, kZeros)},
  };
  const fs::path out = dir_.Beside("out");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("QAV.CFG", c.config);
    CapturedStdout captured(out);
    int code = RunCreator();
    // The output is taken before the checks because googletest reports failures on standard output
    // as well, and they would mix with the bulletins.
    std::string output = captured.Take();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, c.output);
  }
}

TEST_F(BulletinRun, PathsThroughADriveAndLongerThanDosAllowed) {
  // The target directories must be there beforehand, as a bulletin whose directory is missing ends
  // the run with error 3.
  fs::create_directories("drive/BBS/BULL");
  DriveMap drives;
  drives.Map('X', (dir_.path() / "drive").string());
  const std::unique_ptr<FileSystem> files = HostFilesUnder(drives);
  // Past DOS's 79 characters: a cut would write a file under a name nobody gave.
  std::string long_directory = std::string(50, 'd') + "/" + std::string(50, 'e');
  fs::create_directories(long_directory);
  // The path is 50 + 1 + 50 + 13 = 114 characters long.
  std::string long_path = long_directory + "/BULLETIN.BBS";
  ASSERT_GT(long_path.size(), 79u);
  WriteConfig("X:\\BBS\\BULL\\C.ANS", long_path);
  // The run must use this file system, since the mapping of X: exists only in the drive map it was
  // made with. The backslashes in the path turn into directories below "drive".
  ASSERT_EQ(RunCreator(*files), 0);
  const golden::Counts kZeros{};
  EXPECT_EQ(ReadFileBytes("drive/BBS/BULL/C.ANS"), golden::ColorBulletin(kZeros, kZeros));
  EXPECT_EQ(ReadFileBytes(long_path), golden::MonoBulletin(kZeros, kZeros));
}

}  // namespace
}  // namespace qav
