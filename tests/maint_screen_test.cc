// qavmaint end to end: the status screen in a real terminal, a complete night, and the run
// under cron (no terminal).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/records.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

const char* const kAdFiles[] = {"COMMLST.DAT",  "EVENTS.DAT",   "FREE.DAT",   "FORSALE.DAT",
                                "PERSONAL.DAT", "HLPWANTD.DAT", "MISC.DAT",   "COMPUTER.DAT",
                                "SERVICES.DAT", "L&F.DAT",      "GARAGE.DAT", "FORRENT.DAT",
                                "WANTED.DAT",   "AUTO.DAT",     "FLEA.DAT",   "PETS.DAT"};

std::string Ad(std::int16_t days, char fill) {
  AdRecord ad;
  ad.bytes.fill(static_cast<std::uint8_t>(fill));
  ad.SetDaysLeft(days);
  return std::string(reinterpret_cast<const char*>(ad.bytes.data()), ad.kSize);
}

void WriteNight(const ScopedTempDir& dir) {
  for (const char* name : kAdFiles) WriteFileBytes(dir.path() / name, Ad(3, 'a') + Ad(1, 'b'));
  WriteFileBytes(dir.path() / "STATS.DAT", std::string("\0\0\x10\0\0\0", 6));
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// PETS.DAT, the last file, is missing: the run stops there and the status screen stays up.
TEST(MaintEndToEnd, StatusScreenInATerminal) {
  ScopedTempDir dir;
  WriteNight(dir);
  std::filesystem::remove(dir.path() / "PETS.DAT");
  // A terminal taller than the screen, with room below it for the sysop's line.
  PtyProgram program(BinPath("qavmaint"), dir.path().string(), {}, 80, 30);
  ASSERT_EQ(program.WaitForExit(), 2) << program.Output();

  struct Row {
    int row;
    int first_column;
    std::string text;
    int colour;
  };
  const Row kPicture[] = {
      {4, 30, "┌─┐   ┬ ┬  ┬  ┬    ┬", 5},
      {5, 30, "│ │   │ │  │  │    │", 1},
      {6, 30, "└─┼┘  └─┘  ┴  ┴─┘  ┴─┘", 9},
      {8, 37, "STATUS!", 4},
      {9, 23, "╔══════════════════════════════════╗", 14},
      {11, 23, "╚══════════════════════════════════╝", 14},
      {13, 26, "FILE CURRENTLY BEING PROCESSED", 4},
      {14, 23, "╔══════════════════════════════════╗", 14},
      {15, 23, "║ PETS.DAT                         ║", 14},
      {16, 23, "╚══════════════════════════════════╝", 14},
      {18, 15, "┌─┐  ┌┬┐  ┬─┐  ┌─┐  ┬─┐  ┬  ┬  ┬  ┌─┐  ┌┬┐  ┌─┐  ┬─┐", 5},
      {19, 15, "├─┤  │││  ├─┤  ├┤   ├┬┘  └┐┌┘  │  └─┐   │   │ │  ├┬┘", 1},
      {20, 15, "┴ ┴  ┴ ┴  ┴─┘  └─┘  ┴└─   └┘   ┴  └─┘   ┴   └─┘  ┴└─", 9},
      {21, 35, "VERSION 1.0", 10},
      {23, 27, "NIGHTLY MAINTENANCE PROGRAM", 11},
  };
  for (const Row& r : kPicture) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(Trimmed(program.RowText(r.row)), std::string(r.first_column - 1, ' ') + r.text);
    EXPECT_EQ(program.Foreground(r.first_column, r.row), r.colour);
    EXPECT_EQ(program.Background(r.first_column, r.row), 0);
  }
  for (int row : {1, 2, 3, 7, 12, 17, 22}) EXPECT_EQ(Trimmed(program.RowText(row)), "") << row;
  EXPECT_EQ(program.Text(23, 10, 21), "║ Opening PETS.DAT...");
  EXPECT_EQ(program.Foreground(25, 10), 10);
  EXPECT_EQ(program.Foreground(25, 15), 2);
  EXPECT_NE(program.Output().find("Runtime error 002 at "), std::string::npos);
  // The cause in plain words stands below the screen, which it leaves whole.
  EXPECT_EQ(program.RowText(26).rfind("qavmaint: cannot open ", 0), 0u) << program.RowText(26);
  EXPECT_NE((program.RowText(26) + program.RowText(27)).find("PETS.DAT: No such file"),
            std::string::npos);
  // A night that cannot finish changes nothing: the files before the missing one stand as
  // they were.
  EXPECT_EQ(ReadFileBytes(dir.path() / "FLEA.DAT"), Ad(3, 'a') + Ad(1, 'b'));
}

// Run by hand, a complete night leaves its cleared screen and, below it, the line the system
// log got.
TEST(MaintEndToEnd, CompleteNightLeavesABlankScreenAndItsLine) {
  ScopedTempDir dir;
  WriteNight(dir);
  PtyProgram program(BinPath("qavmaint"), dir.path().string(), {}, 80, 30);
  ASSERT_EQ(program.WaitForExit(), 0) << program.Output();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(program.RowText(row)), "") << row;
  EXPECT_EQ(program.RowText(26).rfind("qavmaint: 16 files aged, 32 ads aged, 16 expired, "
                                      "LiveAdCount 16 -> 0, ",
                                      0),
            0u)
      << program.RowText(26);
  EXPECT_EQ(Trimmed(program.RowText(27)), "");
  for (const char* name : kAdFiles) EXPECT_EQ(ReadFileBytes(dir.path() / name), Ad(2, 'a'));
  EXPECT_EQ(ReadFileBytes(dir.path() / "STATS.DAT"), std::string("\0\0\0\0\0\0", 6));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TEMP.DAT"));
}

// With standard error sent to a file, the terminal keeps the cleared screen alone, the cursor at
// its top left, and the file gets nothing.
TEST(MaintEndToEnd, CompleteNightWithStandardErrorElsewhereLeavesOnlyTheScreen) {
  ScopedTempDir dir;
  WriteNight(dir);
  const std::string errors = dir.Beside("err").string();
  PtyProgram program("/bin/sh", dir.path().string(), {}, 80, 25,
                     {"-c", "exec \"$0\" 2> \"$1\"", BinPath("qavmaint"), errors});
  ASSERT_EQ(program.WaitForExit(), 0) << program.Output();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(program.RowText(row)), "") << row;
  EXPECT_EQ(program.CursorColumn(), 1);
  EXPECT_EQ(program.CursorRow(), 1);
  EXPECT_EQ(ReadFileBytes(errors), "");
  EXPECT_EQ(ReadFileBytes(dir.path() / "PETS.DAT"), Ad(2, 'a'));
}

// Under cron a good night prints nothing; a failed one leaves the step and the error in the mail.
TEST(MaintEndToEnd, WithoutATerminal) {
  ScopedTempDir dir;
  WriteNight(dir);
  PipeRun good = RunWithPipes("qavmaint", dir.path().string(), "");
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output, "");
  EXPECT_EQ(good.error, "") << "cron would mail the night's line";

  WriteNight(dir);
  std::filesystem::remove(dir.path() / "STATS.DAT");
  PipeRun failed = RunWithPipes("qavmaint", dir.path().string(), "");
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_NE(failed.output.find("Opening STATS.DAT..."), std::string::npos);
  EXPECT_NE(failed.output.find("║ STATS.DAT "), std::string::npos);
  EXPECT_NE(failed.output.find("Runtime error 002 at "), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir.path() / "COMMLST.DAT"), Ad(3, 'a') + Ad(1, 'b'));
}

}  // namespace
}  // namespace qav::test
