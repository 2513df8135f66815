/*
 * Draws on a fresh screen for each case and compares the whole text, so a stray blank or newline
 * fails too; the last test checks what the presenter reports about being watched.
 */
#include "console/headless_presenter.h"

#include <gtest/gtest.h>

#include <string>

namespace qav {
namespace {

TEST(PlainScreenText, RowsWithoutTrailingBlanksAndNoTrailingBlankRows) {
  struct Case {
    const char* name;
    void (*draw)(Screen&);
    std::string text;
  };
  const Case kCases[] = {
      {"a blank screen prints nothing", [](Screen&) {}, ""},
      {"trailing blanks of a row go",
       [](Screen& s) {
         s.MoveCursor(1, 1);
         s.WriteText("Runtime   ");
       },
       "Runtime\n"},
      {"blank rows between stay, those after go",
       [](Screen& s) {
         // MoveCursor takes the column first: A lands in column 3 of row 1, hence the two leading
         // spaces.
         s.MoveCursor(3, 1);
         s.WriteText("A ");
         s.MoveCursor(1, 3);
         s.WriteText(" B");
       },
       "  A\n\n B\n"},
      {"bytes 0 and 255 are blanks too, inner blanks stay",
       [](Screen& s) {
         s.MoveCursor(1, 2);
         // The length 7 carries the text past its NULs; the one between x and y comes out as a
         // space, while the last three bytes are trimmed.
         s.WriteText(std::string("x \0y\0\xff ", 7));
       },
       "\nx  y\n"},
      {"a full last column is kept whole",
       [](Screen& s) {
         s.MoveCursor(80, 24);
         s.WriteText("\xdb");
       },
       std::string(23, '\n') + std::string(79, ' ') + "\xe2\x96\x88\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    c.draw(screen);
    EXPECT_EQ(PlainScreenText(screen), c.text);
  }
}

// Where the locale is not UTF-8, the final screen is plain ASCII, its columns where they were.
TEST(PlainScreenText, AsciiStandIns) {
  Screen screen;
  screen.MoveCursor(3, 1);
  screen.WriteText(Utf8ToCp437("╔═ Ads ═╗ ░▓"));
  screen.MoveCursor(3, 2);
  // The 0xFF is added after the conversion because alone it is not valid UTF-8; it is trimmed as a
  // trailing blank.
  screen.WriteText(Utf8ToCp437("║ café ║") + "\xff");
  EXPECT_EQ(PlainScreenText(screen, Charset::kAscii), "  += Ads =+ .#\n  | cafe |\n");
  EXPECT_EQ(PlainScreenText(screen, Charset::kUtf8), "  ╔═ Ads ═╗ ░▓\n  ║ café ║\n");
}

TEST(HeadlessPresenter, NobodyWatches) {
  HeadlessPresenter presenter(-1);
  EXPECT_FALSE(presenter.Watched());
}

}  // namespace
}  // namespace qav
