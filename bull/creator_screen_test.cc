/*
 * Draws the panel and its two gauges on a fake console and reads the cells back: glyphs,
 * attributes, cursor and current colour. The expected text stands in kRows and the expected
 * colours in kColours, both written out here, so a drawing shifted by one column is a mismatch.
 * The gauge tests step real Gauge values with AdvanceGauge and pass plain numbers to ExpectGauge,
 * which works out the cells and the figure from the step count. DrawCreatorScreen has to come
 * first, because ExpectGauge also looks for the brackets and the words around the figure.
 */
#include "bull/creator_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "bull/golden_bulletins_test_fixture.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

using golden::Times;

// The count must not be negative, since the cast would turn it into a huge length. The smallest
// one asked for here is 0, when the figure is 100.
std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// 27 columns: a bracket, 25 track cells (12 pairs and one more dash) and a bracket. Starting at
// columns 10 and 43 of row 12, the cells are columns 11 to 35 and 44 to 68.
const std::string kTrack = "[" + Times("─■", 12) + "─]";

// Rows 8 to 17 of the creator screen as the sysop sees them.
const std::string kRows[] = {
    Blanks(3) + "▐" + Times("▀", 71) + "▌" + Blanks(4),
    Blanks(3) + "▐ ┌" + Times("─", 67) + "┐ ▌" + Blanks(4),
    Blanks(3) + "▐ │" + Blanks(14) + "QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!" + Blanks(14) +
        "│ ▌" + Blanks(4),
    Blanks(3) + "▐ │  ┌" + Times("─", 27) + "┐    ┌" + Times("─", 27) + "┐   │ ▌" + Blanks(4),
    Blanks(3) + "▐ │  │" + kTrack + "│    │" + kTrack + "│   │ ▌" + Blanks(4),
    Blanks(3) + "▐ │  └" + Times("─", 27) + "┘    └" + Times("─", 27) + "┘   │ ▌" + Blanks(4),
    Blanks(3) + "▐ │  COLOR BULLETIN►   0% COMPLETE    B & W BULLETIN►   0% COMPLETE   │ ▌" +
        Blanks(4),
    Blanks(3) + "▐ └" + Times("─", 67) + "┘ ▌" + Blanks(4),
    Blanks(3) + "▐" + Times("▄", 71) + "▌" + Blanks(4),
    Blanks(25) + "QUILLAMBERVISTOR BULLETIN TOOL" + Blanks(25),
};

// Columns `first` to `last` of one row, counted from 1 with both ends included, in one colour
// pair. On rows 8 to 16 the runs of kColours join without a gap from column 5 to 75.
struct ColourRun {
  int row, first, last, foreground, background;
};

// The colours of the panel, piece by piece.
const ColourRun kColours[] = {
    {8, 5, 75, 15, 7},   {9, 5, 73, 8, 7},    {9, 74, 75, 15, 7},  {10, 5, 20, 8, 7},
    {10, 21, 73, 14, 7}, {10, 74, 75, 15, 7}, {11, 5, 36, 8, 7},   {11, 37, 41, 15, 7},
    {11, 42, 69, 8, 7},  {11, 70, 75, 15, 7}, {12, 5, 9, 8, 7},    {12, 10, 36, 0, 7},
    {12, 37, 41, 15, 7}, {12, 42, 42, 8, 7},  {12, 43, 69, 0, 7},  {12, 70, 75, 15, 7},
    {13, 5, 9, 8, 7},    {13, 10, 41, 15, 7}, {13, 42, 42, 8, 7},  {13, 43, 75, 15, 7},
    {14, 5, 8, 8, 7},    {14, 9, 73, 0, 7},   {14, 74, 75, 15, 7}, {15, 5, 6, 8, 7},
    {15, 7, 75, 15, 7},  {16, 5, 75, 8, 7},   {17, 4, 55, 15, 0},
};

// The text-mode attribute byte: background in the high four bits, foreground in the low four. Blue
// on grey, (1, 7), gives 0x71.
int Attribute(int foreground, int background) { return background << 4 | foreground; }

void ExpectRun(const Screen& screen, const ColourRun& run) {
  for (int column = run.first; column <= run.last; ++column) {
    EXPECT_EQ(screen.At(column, run.row).attribute, Attribute(run.foreground, run.background))
        << "column " << column << " row " << run.row;
  }
}

TEST(CreatorScreen, MatchesItsPicture) {
  TestConsole test;
  test.console.ClearScreen();
  DrawCreatorScreen(test.console);
  const Screen& screen = test.screen();
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    if (row >= 8 && row <= 17) {
      EXPECT_EQ(screen.RowText(row), kRows[row - 8]);
    } else {
      EXPECT_EQ(screen.RowText(row), Blanks(80));
    }
  }
  for (const ColourRun& run : kColours) ExpectRun(screen, run);
  // Row 17 is left out: the caption has no frame edges, and its run in kColours already starts at
  // column 4.
  for (int row = 8; row <= 16; ++row) {
    SCOPED_TRACE(row);
    ExpectRun(screen, {row, 4, 4, 15, 0});
    ExpectRun(screen, {row, 76, 76, 8, 0});
    ExpectRun(screen, {row, 1, 3, 7, 0});
    ExpectRun(screen, {row, 77, 80, 7, 0});
  }
  EXPECT_EQ(screen.CursorColumn(), 56);
  EXPECT_EQ(screen.CursorRow(), 17);
  EXPECT_EQ(screen.attribute(), Attribute(15, 0));
}

TEST(CreatorScreen, FirstGlyphKeepsTheStartUpBackground) {
  TestConsole test;
  // Blue is the current background when the panel's first glyph is drawn, so that cell becomes
  // 0x1F, while the same edge one row lower is on black, 0x0F. Setting a black background before
  // the first glyph would break the first expectation.
  test.console.SetAttribute(Attribute(7, 1));
  test.console.ClearScreen();
  DrawCreatorScreen(test.console);
  EXPECT_EQ(test.screen().At(4, 8).attribute, Attribute(15, 1));
  EXPECT_EQ(test.screen().At(4, 9).attribute, Attribute(15, 0));
}

// What a gauge shows after some steps: the red cells and the right-aligned percent figure.
void ExpectGauge(const Screen& screen, int first_cell, int steps, int last_digit_column) {
  const int red_on_black = Attribute(4, 0);
  // Goes from the left bracket to the right one, so a cell drawn a column too early or too late
  // fails. After 3 steps from column 11, columns 11 to 13 must be red and 10 and 14 to 36 must
  // not.
  for (int column = first_cell - 1; column <= first_cell + 25; ++column) {
    bool filled = column >= first_cell && column < first_cell + steps;
    SCOPED_TRACE("column " + std::to_string(column));
    EXPECT_EQ(screen.At(column, 12).attribute == red_on_black, filled);
    if (filled) {
      EXPECT_EQ(screen.Text(column, 12, 1), "▒");
    }
  }
  // The track is untouched after the last cell, brackets included.
  EXPECT_EQ(screen.Text(first_cell - 1, 12, 1), "[");
  EXPECT_EQ(screen.Text(first_cell + 25, 12, 1), "]");
  std::string figure = std::to_string(4 * steps);
  // The figure has three places: 3 steps show " 12% COMPLETE" and 25 show "100% COMPLETE", 13
  // columns either way.
  std::string shown = Blanks(3 - static_cast<int>(figure.size())) + figure + "% COMPLETE";
  EXPECT_EQ(screen.Text(last_digit_column - 2, 14, 13), shown);
  // Before the first step the figure is the caption's own "0", black on grey.
  const int figure_colour = steps == 0 ? Attribute(0, 7) : Attribute(1, 7);
  for (std::size_t i = 0; i < figure.size(); ++i) {
    // For "12" ending in column 27, the 1 is in column 26 and the 2 in column 27. The colour of
    // the padding blanks is not checked.
    int column = last_digit_column - static_cast<int>(figure.size() - 1 - i);
    EXPECT_EQ(screen.At(column, 14).attribute, figure_colour) << column;
  }
}

TEST(CreatorScreen, GaugesAfterEachStep) {
  TestConsole test;
  test.console.ClearScreen();
  DrawCreatorScreen(test.console);
  Gauge color = kColorGaugeStart;
  Gauge mono = kMonoGaugeStart;
  for (int step = 1; step <= 25; ++step) {
    SCOPED_TRACE(step);
    AdvanceGauge(test.console, color);
    ExpectGauge(test.screen(), 11, step, 27);
    // The other gauge is still one step behind here, so a colour step that also touched it would
    // fail.
    ExpectGauge(test.screen(), 44, step - 1, 60);
    AdvanceGauge(test.console, mono);
    ExpectGauge(test.screen(), 44, step, 60);
    EXPECT_EQ(test.screen().attribute(), Attribute(1, 7));
  }
  // Nothing strays into column 80 or row 25, so the screen never scrolls.
  EXPECT_EQ(test.screen().RowText(25), Blanks(80));
  EXPECT_EQ(test.screen().RowText(10), kRows[2]);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(test.screen().Text(80, row, 1), " ");
}

TEST(CreatorScreen, GaugesAtTheirSkipPoints) {
  struct Case {
    const char* name;
    Gauge start;
    int steps;
    int first_cell;
    int last_digit_column;
  };
  // The shown figures come to 12%, 4% and 100%.
  const Case kCases[] = {
      {"colour bulletin skipped", kColorGaugeStart, 3, 11, 27},
      {"black-and-white bulletin skipped", kMonoGaugeStart, 1, 44, 60},
      {"full colour pass", kColorGaugeStart, 25, 11, 27},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestConsole test;
    test.console.ClearScreen();
    DrawCreatorScreen(test.console);
    Gauge gauge = c.start;
    for (int i = 0; i < c.steps; ++i) AdvanceGauge(test.console, gauge);
    ExpectGauge(test.screen(), c.first_cell, c.steps, c.last_digit_column);
  }
}

}  // namespace
}  // namespace qav
