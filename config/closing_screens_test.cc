/*
 * Checks the closing screens cell by cell against a table of spans, each giving row, column, text,
 * foreground and background. Two tests run on a RecordingConsole, whose presenter keeps the frames
 * so that every colour step can be inspected after the run, while the fakes log the pauses. The
 * screen left at the end is then compared with the same table, along with the cursor and the
 * attribute. Each test first sets a colour or text of its own, so that leftovers show up.
 */
#include "config/closing_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/screen_picture_test_fixture.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

// The console must stay the last member: members are initialised in the order declared, and its
// initialiser uses the other two.
struct RecordingConsole {
  TestConsole fakes;
  FramePresenter presenter;
  Console console{presenter, fakes.keyboard, fakes.clock, fakes.speaker};
};

// Columns are spelled out here instead of following from the widths, so a piece of the wrong
// length in the drawn row shows up as a shift.
void Rail(std::vector<Span>& spans, int row, const std::string& left, const std::string& right) {
  spans.push_back({row, 1, Times(" ", 22), 14, 0});
  spans.push_back({row, 23, left + "═", 14, 0});
  spans.push_back({row, 25, "║", 4, 0});
  spans.push_back({row, 26, Times("═", 30), 14, 0});
  spans.push_back({row, 56, "║", 4, 0});
  spans.push_back({row, 57, "═" + right, 14, 0});
}

// The frame with `farewell` (29 characters) in colour `fg` at column 27 of row 13.
std::vector<Span> ClosingFrame(const std::string& farewell = Times(" ", 29), int fg = 4) {
  // Row 13 is split so that the farewell has a span of its own on columns 27 to 55; with the
  // default blanks in red the same table describes the bare frame.
  std::vector<Span> spans = {
      {10, 1, Times(" ", 24), 4, 0},
      {10, 25, "╔" + Times("═", 30) + "╗", 4, 0},
      {12, 1, Times(" ", 21), 7, 0},
      {12, 22, "█", 7, 0},
      {12, 23, Times("▄", 36), 8, 7},
      {12, 59, "█", 7, 0},
      {13, 1, Times(" ", 21), 7, 0},
      {13, 22, "█", 7, 0},
      {13, 23, "▌", 8, 7},
      {13, 24, " ║ ", 4, 0},
      {13, 27, farewell, fg, 0},
      {13, 56, "║ ", 4, 0},
      {13, 58, "▐", 8, 7},
      {13, 59, "█", 7, 0},
      {14, 1, Times(" ", 21), 0, 0},
      {14, 22, Times("▄", 38), 8, 7},
      {16, 1, Times(" ", 24), 4, 0},
      {16, 25, "╚" + Times("═", 30) + "╝", 4, 0},
  };
  Rail(spans, 11, "╔", "╗");
  Rail(spans, 15, "╚", "╝");
  return spans;
}

TEST(DrawClosingFrame, DrawsTheBoxAndKeepsTheRest) {
  TestConsole test;
  // An attribute and a letter that the frame does not use mark the cells it must leave alone.
  test.console.SetAttribute(0x1F);
  for (int row = 1; row <= Screen::kRows; ++row) {
    test.console.MoveCursor(1, row);
    // The last cell of the bottom row stays unwritten, and the loop below stops short of it too.
    test.console.WriteText(std::string(row == Screen::kRows ? 79 : 80, 'x'));
  }
  DrawClosingFrame(test.console);
  const Screen& screen = test.screen();
  std::set<std::pair<int, int>> covered = ExpectSpans(screen, ClosingFrame());
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column < (row == Screen::kRows ? 80 : 81); ++column) {
      if (covered.count({column, row})) continue;
      EXPECT_EQ(screen.At(column, row), (Cell{'x', 0x1F})) << column << "," << row;
    }
  }
  // The last row drawn is 24 blanks and 32 box characters, 56 columns in all, which leaves the
  // cursor on 57.
  EXPECT_EQ(screen.CursorColumn(), 57);
  EXPECT_EQ(screen.CursorRow(), 16);
  EXPECT_EQ(screen.attribute(), 4);
}

TEST(FinishConfigured, DoneOnThePromptRowThenSixteenColours) {
  RecordingConsole run;
  run.console.SetAttribute(9);
  FinishConfigured(run.console);
  std::vector<std::string> pauses(1, "pause 3500");
  pauses.insert(pauses.end(), 16, "pause 250");
  EXPECT_EQ(run.fakes.Events("pause"), pauses);
  // One frame for the done text and one for each of the 16 colours, matching the 17 pauses.
  ASSERT_EQ(run.presenter.frames.size(), 17u);
  const Screen& done = run.presenter.frames[0];
  EXPECT_EQ(done.Text(11, 19, 61), "                      You're All Done!                       ");
  EXPECT_EQ(done.At(33, 19).attribute, 0x8E);
  // Column 71 is the last of the 61 cells, so the trailing blanks carry the blinking attribute as
  // well.
  EXPECT_EQ(done.At(71, 19).attribute, 0x8E);
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    // Frame 0 holds the done text, so colour 0 is found in frame 1 and colour 15 in frame 16.
    const Screen& step = run.presenter.frames[static_cast<std::size_t>(colour) + 1];
    EXPECT_EQ(step.Text(27, 13, 29), "I Hope You Enjoy The Program!");
    EXPECT_EQ(step.At(27, 13).attribute, colour);
    EXPECT_EQ(step.At(55, 13).attribute, colour);
    EXPECT_EQ(step.At(1, 19).attribute, 0x8E);  // cleared in blinking yellow on black
    EXPECT_EQ(step.Text(11, 19, 61), Times(" ", 61));
  }
  const Screen& screen = run.console.screen();
  ExpectSpans(screen, ClosingFrame("I Hope You Enjoy The Program!", 15));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.attribute(), 15);
}

TEST(FinishUnchanged, FifteenColoursWithoutBlack) {
  RecordingConsole run;
  run.console.SetAttribute(14);  // as the found question leaves it
  run.console.WriteText("Do You Want To Make A New Configuration File? ");
  FinishUnchanged(run.console);
  EXPECT_EQ(run.fakes.Events("pause"), std::vector<std::string>(15, "pause 200"));
  ASSERT_EQ(run.presenter.frames.size(), 15u);
  for (int colour = 1; colour <= 15; ++colour) {
    SCOPED_TRACE(colour);
    // No done text comes first here and black is left out, so colour 1 is already in frame 0.
    const Screen& step = run.presenter.frames[static_cast<std::size_t>(colour) - 1];
    EXPECT_EQ(step.Text(27, 13, 29), "I Hope You Enjoy The Program ");
    EXPECT_EQ(step.At(27, 13).attribute, colour);
  }
  const Screen& screen = run.console.screen();
  ExpectSpans(screen, ClosingFrame("I Hope You Enjoy The Program ", 15));
  EXPECT_EQ(screen.Text(1, 1, 20), Times(" ", 20));
  // The cleared cells take the attribute in force when FinishUnchanged was called.
  EXPECT_EQ(screen.At(1, 1).attribute, 14);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.attribute(), 15);
}

}  // namespace
}  // namespace qav
