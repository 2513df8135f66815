/*
 * Draws the status screen on a console over test fakes and reads the result back. The first two
 * tests look at the finished screen: one at the boxes, captions and blank rows, the other at the
 * two logos, so between them all 25 rows are covered. The third hangs its own presenter on the
 * console to catch each state of the status line, which the final screen can't show.
 */
#include "maint/status_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

// On a text of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
// erased and a blank row compares equal to "".
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The picture of the status screen, row by row as the sysop sees it.
TEST(StatusScreen, DrawsThePicture) {
  TestConsole test;
  test.console.SetForeground(15);
  test.console.ClearScreen();
  DrawStatusScreen(test.console);
  const Screen& screen = test.screen();

  struct Row {
    int row;
    int first_column;  // of the first glyph that is not blank
    const char* text;
    int colour;
  };
  const Row kRows[] = {
      {8, 37, "STATUS!", 4},
      {9, 23, "╔══════════════════════════════════╗", 14},
      {10, 23, "║                                  ║", 14},
      {11, 23, "╚══════════════════════════════════╝", 14},
      {13, 26, "FILE CURRENTLY BEING PROCESSED", 4},
      {14, 23, "╔══════════════════════════════════╗", 14},
      {15, 23, "║                                  ║", 14},
      {16, 23, "╚══════════════════════════════════╝", 14},
      {21, 35, "VERSION 1.0", 10},
      {23, 27, "NIGHTLY MAINTENANCE PROGRAM", 11},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.row);
    // Row 8, for one, must be 36 blanks, then STATUS! from column 37, then nothing.
    EXPECT_EQ(Trimmed(screen.RowText(r.row)), std::string(r.first_column - 1, ' ') + r.text);
    // The attribute equals the bare foreground number only on a black background, since the pieces
    // keep whatever background is in force.
    EXPECT_EQ(screen.At(r.first_column, r.row).attribute, r.colour);
  }
  for (int row : {1, 2, 3, 7, 12, 17, 22, 24, 25}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Trimmed(screen.RowText(row)), "");
  }
  for (int row = 1; row <= Screen::kRows; ++row) EXPECT_EQ(screen.At(80, row).character, ' ');
  // The title starts in column 27 and is 27 characters long, so the cursor rests in column 54.
  EXPECT_EQ(screen.CursorColumn(), 27 + 27);
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.attribute(), 11);
}

// Each logo row in its colour, of box lines only, within its columns and centred on the 80.
TEST(StatusScreen, LogosAreBoxLettersCentred) {
  const std::string kAllowed = Utf8ToCp437(" ┌┬┐├┼┤└┴┘─│");
  struct Logo {
    int first_row;
    int first_column;
    int last_column;
  };
  TestConsole test;
  DrawStatusScreen(test.console);
  const Screen& screen = test.screen();
  for (const Logo& logo : {Logo{4, 24, 57}, Logo{18, 14, 67}}) {
    SCOPED_TRACE(logo.first_row);
    // Each starts at the far side, so the first glyph found sets both; after three rows they hold
    // the logo's outermost columns.
    int left = Screen::kColumns, right = 1;
    for (int row = logo.first_row; row < logo.first_row + 3; ++row) {
      const int kColours[] = {5, 1, 9};
      std::string bytes = screen.RowBytes(row);
      for (int column = 1; column <= Screen::kColumns; ++column) {
        char byte = bytes[static_cast<std::size_t>(column - 1)];
        EXPECT_NE(kAllowed.find(byte), std::string::npos) << "column " << column;
        if (byte == ' ') continue;
        left = std::min(left, column);
        right = std::max(right, column);
        EXPECT_EQ(screen.At(column, row).attribute, kColours[row - logo.first_row]);
      }
    }
    EXPECT_GE(left, logo.first_column);
    EXPECT_LE(right, logo.last_column);
    // The blank margins may differ by one, as they must when a logo's width is odd. The upper logo
    // spans columns 30 to 51, which leaves 29 on each side.
    EXPECT_LE(std::abs((left - 1) - (Screen::kColumns - right)), 1);
  }
}

// Whatever moment a frame catches, the status line shows the old text or the new one whole.
TEST(StatusScreen, StatusLineGoesFromTextToTextInOneChange) {
  class LinePresenter final : public Presenter {
   public:
    bool Attach(ScreenSource& source) override {
      source_ = &source;
      return false;  // it reads on the program's thread
    }
    void Changed() override {
      source_->ReadScreen([this](const Screen& screen) {
        std::string line = screen.Text(kLineColumn, kStatusRow, 33);
        // Only a line that differs from the last is kept, so a blanking between two texts would
        // add an entry and break the count below.
        if (seen.empty() || seen.back() != line) seen.push_back(line);
      });
    }
    std::vector<std::string> seen;

   private:
    ScreenSource* source_ = nullptr;
  };
  LinePresenter presenter;
  TestConsole test;
  Console console(presenter, test.keyboard, test.clock, test.speaker);
  DrawStatusScreen(console);
  presenter.seen.clear();
  const std::string kTexts[] = {"Reading COMMLST.DAT...", "Subtracting \"1\" From Days Left!",
                                "Closing TEMP.DAT..."};
  for (const std::string& text : kTexts) ShowStatus(console, text);
  ASSERT_EQ(presenter.seen.size(), std::size(kTexts));
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    EXPECT_EQ(presenter.seen[i], kTexts[i] + std::string(33 - kTexts[i].size(), ' '));
  }
  EXPECT_EQ(console.screen().Text(kLineColumn + 33, kStatusRow, 1), "║") << "border kept";
}

}  // namespace
}  // namespace qav
