/*
 * Runs whole nights in a temporary directory against fake consoles and checks the exit code, the
 * files left behind and the screen, both at the end and as it stood just before the last clear. A
 * separate test reads command lines into NightOptions and checks the busy wait.
 */
#include "maint/maintenance_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "data/category.h"
#include "maint/night_test_fixture.h"
#include "maint/status_screen.h"
#include "process/program.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

using test::AdBytes;
using test::MakeAd;

// The ad with one day left expires and the one with nine goes to eight, so LiveAdCount falls from
// 2 to 1.
TEST(MaintenanceRun, CompleteNightEndsOnALightGreenBlankScreen) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("COMMLST.DAT", AdBytes({MakeAd(1, 1), MakeAd(9, 2)}));
  WriteFileBytes("STATS.DAT", test::StatsBytes(0, 2, 0));
  test::StatusConsole test;
  test.console.SetBackground(1);  // a sysop's blue screen at start
  ASSERT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 0);

  const Screen& screen = test.screen();
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // 0x1A is background 1, set above, with light green (10) as foreground: the clear keeps the
      // sysop's background and takes the colour the pass left in force.
      ASSERT_EQ(screen.At(column, row), (Cell{' ', 0x1A})) << column << "," << row;
    }
  }
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(ReadFileBytes("COMMLST.DAT"), AdBytes({MakeAd(8, 2)}));
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 1);

  // The moment before the clear: the whole status screen, on the start-up background.
  ASSERT_TRUE(test.presenter.finished_screen.has_value());
  const Screen& last = *test.presenter.finished_screen;
  // A second console draws the bare status screen on the same background, as the reference for
  // every row the night does not write its texts to.
  TestConsole drawn;
  drawn.console.SetBackground(1);
  drawn.console.ClearScreen();
  DrawStatusScreen(drawn.console);
  for (int row = 1; row <= Screen::kRows; ++row) {
    SCOPED_TRACE(row);
    // Rows 10 and 15 hold the status text and the file name, which differ from the bare screen;
    // they are checked by their own text below.
    if (row == 10 || row == 15) continue;
    EXPECT_EQ(last.RowText(row), drawn.screen().RowText(row));
    for (int column = 1; column <= Screen::kColumns; ++column)
      EXPECT_EQ(last.At(column, row).attribute, drawn.screen().At(column, row).attribute);
  }
  EXPECT_EQ(last.Text(23, 10, 36), "║ Nightly Maintenance Is Completed!║");
  EXPECT_EQ(last.Text(23, 15, 36), "║ None...                          ║");
  EXPECT_EQ(last.At(25, 15).attribute, 0x1A);
}

TEST(MaintenanceRun, EmptyFilesStillShowEveryStep) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("STATS.DAT", test::StatsBytes(0, 0, 0));
  test::StatusConsole test;
  ASSERT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 0);
  // Each of the sixteen files shows six status texts even with no ads in it, and one closing text
  // makes 97. The file names likewise end with one more, 16 + 1 = 17.
  EXPECT_EQ(test.presenter.status_texts.size(), 16u * 6 + 1);
  EXPECT_EQ(test.presenter.file_texts.size(), 17u);
  for (const Category& category : kCategoryTable) {
    SCOPED_TRACE(category.AdFileName);
    EXPECT_EQ(ReadFileBytes(category.AdFileName), "");
  }
}

// The plan finds the missing file, the screen names it in rows 10 and 15, and the error thrown
// then skips the final clear. The exit code is the error's own, 2 for a missing file.
TEST(MaintenanceRun, FailureLeavesTheStatusScreenStanding) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  std::filesystem::remove("PETS.DAT");
  TestConsole test;
  EXPECT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 2);
  EXPECT_EQ(test.screen().Text(23, 10, 36), "║ Opening PETS.DAT...              ║");
  EXPECT_EQ(test.screen().Text(23, 15, 36), "║ PETS.DAT                         ║");
  EXPECT_EQ(test.screen().Text(27, 23, 27), "NIGHTLY MAINTENANCE PROGRAM");
}

// The wait for ad files held for writing: the 600 seconds the usage and the manual page name,
// unless the command line asks for another.
TEST(NightOptionsFrom, BusyWaitIsTheDocumentedOneUnlessGiven) {
  constexpr ProgramOption kNightOptions[] = {{.name = "--busy-wait", .value = "SECONDS"}};
  struct Case {
    std::vector<const char*> arguments;
    std::chrono::seconds wait;
  };
  // With no option the default stays, while an explicit 0 must count as given and not fall back to
  // 600. The value may follow an equals sign or stand as the next argument.
  const Case kCases[] = {
      {{}, std::chrono::seconds(600)},
      {{"--busy-wait=0"}, std::chrono::seconds(0)},
      {{"--busy-wait", "42"}, std::chrono::seconds(42)},
  };
  for (const Case& c : kCases) {
    // Calling back() on an empty vector is undefined, so the case without arguments gets a label
    // of its own.
    SCOPED_TRACE(c.arguments.empty() ? "none given" : c.arguments.back());
    EXPECT_EQ(NightOptionsFrom(ReadCommandLine(c.arguments, kNightOptions)).busy_wait, c.wait);
  }
}

}  // namespace
}  // namespace qav
