/*
 * Compares the text made from drawn screens with exact strings, and reads what a presenter writes
 * back through a pipe. Each table case draws on a fresh Screen, so no cells or cursor carry over,
 * and SCOPED_TRACE names the case that fails.
 */
#include "console/headless_presenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
         s.MoveCursor(3, 1);
         s.WriteText("A ");
         s.MoveCursor(1, 3);
         s.WriteText(" B");
       },
       "  A\n\n B\n"},
      {"bytes 0 and 255 are blanks too, inner blanks stay",
       [](Screen& s) {
         s.MoveCursor(1, 2);
         // The length 7 carries the string past its NUL bytes. The space and byte 0 after x become
         // two spaces; the last three bytes are dropped.
         s.WriteText(std::string("x \0y\0\xff ", 7));
       },
       "\nx  y\n"},
      {"a full last column is kept whole",
       [](Screen& s) {
         // Column 80 of row 24: 23 empty lines come first, then 79 spaces before the block.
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
  // The raw 0xFF is appended after the conversion because it is not valid UTF-8; as a trailing
  // blank it shows in neither result.
  screen.WriteText(Utf8ToCp437("║ café ║") + "\xff");
  EXPECT_EQ(PlainScreenText(screen, Charset::kAscii), "  += Ads =+ .#\n  | cafe |\n");
  EXPECT_EQ(PlainScreenText(screen, Charset::kUtf8), "  ╔═ Ads ═╗ ░▓\n  ║ café ║\n");
}

// The charset is asked only for a screen that has text: a blank one is written as nothing, and
// a run that ends on it never loads the locale.
TEST(HeadlessPresenter, AsksTheCharsetOnlyForAScreenWithText) {
  struct Case {
    const char* name;
    const char* text;
    Charset charset;
    int asked;
    std::string written;
  };
  const Case kCases[] = {
      {"blank screen", "", Charset::kAscii, 0, ""},
      {"ASCII locale", "caf\xc3\xa9", Charset::kAscii, 1, "cafe\n"},
      {"UTF-8 locale", "caf\xc3\xa9", Charset::kUtf8, 1, "caf\xc3\xa9\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    int asked = 0;
    HeadlessPresenter presenter(ends[1], [&asked, &c] {
      ++asked;
      return c.charset;
    });
    Screen screen;
    screen.WriteText(Utf8ToCp437(c.text));
    presenter.Finish(screen);
    // With the write end closed, the read for the blank screen returns 0 instead of blocking.
    close(ends[1]);
    char bytes[64];
    ssize_t got = read(ends[0], bytes, sizeof bytes);
    close(ends[0]);
    EXPECT_EQ(asked, c.asked);
    // A failed read gives -1, which as a size would be huge, so it counts as no bytes.
    EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), c.written);
  }
}

TEST(HeadlessPresenter, NobodyWatches) {
  // Finish is not called, so the descriptor -1 is never written to.
  HeadlessPresenter presenter(-1);
  EXPECT_FALSE(presenter.Watched());
}

}  // namespace
}  // namespace qav
