/*
 * Checks the set-up screen against a second description of it, made of spans with absolute columns
 * and numeric colours where the drawing code chains pieces. ExpectSpans compares the spans and
 * returns the cells they cover, and the first test then requires the remaining cells to be blank
 * on black. The second test fills the help box and clears it in a colour the frame does not have,
 * which shows exactly which cells were written.
 */
#include "config/banner.h"

#include <gtest/gtest.h>

#include "config/configuration_dialog.h"
#include "config/screen_picture_test_fixture.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

const std::string kBlock = "█";

// `inner` starts in column 8 and must be 67 columns wide to meet the right edge block in column
// 75.
void FramedRow(std::vector<Span>& spans, int row, std::string inner, int fg, int bg) {
  spans.push_back({row, 7, kBlock, 15, 0});
  spans.push_back({row, 8, std::move(inner), fg, bg});
  spans.push_back({row, 75, kBlock, 8, 0});
}

// The 63 half blocks cover columns 10 to 72, one more on each side than the 61-column field of
// InnerRow.
void EdgeRow(std::vector<Span>& spans, int row) {
  spans.push_back({row, 7, kBlock, 15, 0});
  spans.push_back({row, 8, "██", 7, 0});
  spans.push_back({row, 10, Times("▄", 63), 8, 7});
  spans.push_back({row, 73, "██", 7, 0});
  spans.push_back({row, 75, kBlock, 8, 0});
}

// `field` must be 61 columns wide, 11 to 71, to end just before the block in column 72.
void InnerRow(std::vector<Span>& spans, int row, std::string field, int fg) {
  spans.push_back({row, 7, kBlock, 15, 0});
  spans.push_back({row, 8, "██", 7, 0});
  spans.push_back({row, 10, kBlock, 8, 0});
  spans.push_back({row, 11, std::move(field), fg, 0});
  spans.push_back({row, 72, kBlock, 15, 0});
  spans.push_back({row, 73, "██", 7, 0});
  spans.push_back({row, 75, kBlock, 8, 0});
}

// The set-up screen as the sysop sees it.
std::vector<Span> SetUpScreen() {
  std::vector<Span> spans;
  FramedRow(spans, 3, Times("▀", 67), 15, 7);
  FramedRow(spans, 4, "              Q U I L L A M B E R V I S T O R   V1.0!              ", 0, 7);
  EdgeRow(spans, 5);
  InnerRow(spans, 6, "             QAVCFG.EXE - CONFIGURATION PROGRAM              ", 4);
  EdgeRow(spans, 7);
  InnerRow(spans, 8, "                          EXAMPLES                           ", 13);
  InnerRow(spans, 9, "╔" + Times("═", 59) + "╗", 5);
  for (int row = 10; row <= 16; ++row) InnerRow(spans, row, "║" + Times(" ", 59) + "║", 5);
  InnerRow(spans, 17, "╚" + Times("═", 59) + "╝", 5);
  EdgeRow(spans, 18);
  InnerRow(spans, 19, Times(" ", 61), 15);
  spans.push_back({20, 7, kBlock, 15, 0});
  spans.push_back({20, 8, "██", 7, 0});
  spans.push_back({20, 10, "▀", 8, 7});
  spans.push_back({20, 11, Times("▀", 62), 15, 7});
  spans.push_back({20, 73, "██", 7, 0});
  spans.push_back({20, 75, kBlock, 8, 0});
  FramedRow(spans, 21, std::string(kFirstCreditCaption), 0, 7);
  FramedRow(spans, 22, Times("▄", 67), 8, 7);
  // Only the caption is listed. The 24 blanks before it, like columns 1 to 6 of the framed rows,
  // fall to the check of uncovered cells.
  spans.push_back({23, 25, std::string(kSecondCreditCaption), 14, 0});
  return spans;
}

TEST(DrawBanner, DrawsTheSetUpScreen) {
  TestConsole test;
  // Yellow on red text is put on the screen first, so a drawing that did not clear it, or that
  // kept the red background, would fail.
  test.console.SetAttribute(0x4E);
  test.console.WriteText("left from before");
  DrawBanner(test.console);
  const Screen& screen = test.screen();
  std::set<std::pair<int, int>> covered = ExpectSpans(screen, SetUpScreen());
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      if (covered.count({column, row})) continue;
      SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
      EXPECT_EQ(screen.At(column, row).character, ' ');
      // Only the background bits count here, because the foreground of a blank cannot be seen.
      EXPECT_EQ(screen.At(column, row).attribute & 0xF0, 0);
    }
  }
  // These columns follow from the padding: the row 4 field starts in column 8 with 14 blanks, so
  // its text starts in column 22.
  EXPECT_EQ(screen.Text(22, 4, 31), "Q U I L L A M B E R V I S T O R");
  EXPECT_EQ(screen.Text(56, 4, 5), "V1.0!");
  EXPECT_EQ(screen.Text(24, 6, 34), "QAVCFG.EXE - CONFIGURATION PROGRAM");
  EXPECT_EQ(screen.Text(37, 8, 8), "EXAMPLES");
  EXPECT_EQ(screen.CursorColumn(), 59);
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.attribute(), 14);
}

TEST(ClearHelpBox, BlanksTheInsideAndKeepsTheFrame) {
  TestConsole test;
  DrawBanner(test.console);
  // Help text for all eight questions goes into the box before the frame is checked, so help that
  // wrote over the frame would fail as well.
  for (int question = 1; question <= 8; ++question) ShowQuestionHelp(test.console, question);
  for (int row = 10; row <= 16; ++row) {
    test.console.MoveCursor(12, row);
    test.console.WriteText(std::string(59, 'x'));
  }
  test.console.SetAttribute(0x2E);  // a green background shows where the spaces went
  ClearHelpBox(test.console);
  const Screen& screen = test.screen();
  for (int row = 10; row <= 16; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen.Text(11, row, 61), "║" + Times(" ", 59) + "║");
    // The frame keeps attribute 5 in columns 11 and 71, while columns 12 and 70, the first and
    // last inside, must have taken the new colour. A clear that is one column too wide or too
    // narrow fails here.
    EXPECT_EQ(screen.At(11, row).attribute, 5);
    EXPECT_EQ(screen.At(12, row).attribute, 0x2E);
    EXPECT_EQ(screen.At(70, row).attribute, 0x2E);
    EXPECT_EQ(screen.At(71, row).attribute, 5);
  }
  EXPECT_EQ(screen.Text(11, 9, 1), "╔");
  EXPECT_EQ(screen.CursorColumn(), 71);
  EXPECT_EQ(screen.CursorRow(), 16);
  EXPECT_EQ(screen.attribute(), 0x2E);
}

}  // namespace
}  // namespace qav
