/*
 * Checks the text screen model by writing to it and reading back cells, cursor, attribute and
 * version, with no terminal involved. Writing goes through WriteText, which copies runs of glyphs
 * at once and handles acting codes and the wrap at column 80 one byte at a time; several tests aim
 * at the seams between those two paths. Tables of cases use a new Screen for each case, so no
 * state carries over.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

TEST(Screen, StartsClearedInLightGreyWithTheCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.attribute(), 7);
  EXPECT_EQ(screen.At(80, 25), (Cell{' ', 7}));
}

TEST(Screen, WrapsAfterColumn80) {
  Screen screen;
  screen.MoveCursor(79, 3);
  screen.SetAttribute(0x1E);
  // 'a' goes in as a run, 'b' fills column 80 and wraps the cursor, and 'c' lands on the next row.
  screen.WriteText("abc");
  EXPECT_EQ(screen.At(79, 3), (Cell{'a', 0x1E}));
  EXPECT_EQ(screen.At(80, 3), (Cell{'b', 0x1E}));
  EXPECT_EQ(screen.At(1, 4), (Cell{'c', 0x1E}));
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 4);
}

TEST(Screen, ScrollsFromRow25WithABlankRowInTheCurrentAttribute) {
  Screen screen;
  screen.MoveCursor(1, 1);
  screen.WriteText("top");
  // Row 2 holds a text of its own so that its arrival on row 1 proves the scroll.
  screen.MoveCursor(1, 2);
  screen.WriteText("second");
  screen.MoveCursor(80, 25);
  screen.SetAttribute(0x4F);
  screen.WriteText("Z");  // the last cell: wrapping from it scrolls
  EXPECT_EQ(screen.RowText(1).substr(0, 6), "second");
  // The glyph is stored before the scroll, so it moves up with its row to 24.
  EXPECT_EQ(screen.At(80, 24), (Cell{'Z', 0x4F}));
  for (int column = 1; column <= Screen::kColumns; ++column) {
    EXPECT_EQ(screen.At(column, 25), (Cell{' ', 0x4F})) << column;
  }
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*act)(Screen&);
  };
  const Case kScrollers[] = {
      {"line feed", [](Screen& s) { s.WriteText("\n"); }},
      {"WriteLine", [](Screen& s) { s.WriteLine(); }},
  };
  for (const Case& c : kScrollers) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.MoveCursor(5, 25);
    s.WriteText("x");
    // Changed after the 'x' is written: the scrolled cell must keep attribute 7 while the new
    // blank row takes 0x20.
    s.SetAttribute(0x20);
    c.act(s);
    EXPECT_EQ(s.At(5, 24), (Cell{'x', 7}));
    EXPECT_EQ(s.At(5, 25), (Cell{' ', 0x20}));
    EXPECT_EQ(s.CursorRow(), 25);
  }
}

TEST(Screen, TeletypeCodesAct) {
  struct Case {
    const char* name;
    std::string text;
    // Where the cursor ends after starting at column 10 of row 3, and the bells WriteText reports.
    int column, row, bells;
    std::string row3;
  };
  // In "abc\b\bX" the letters fill columns 10 to 12 and leave the cursor at 13; two backspaces
  // bring it to 11, X replaces the b, and the cursor ends at 12.
  const Case kCases[] = {
      {"bell rings, shows nothing, does not move", "ab\acd", 14, 3, 1, "abcd"},
      {"backspace moves left over the text", "abc\b\bX", 12, 3, 0, "aXc"},
      {"line feed keeps the column", "ab\ncd", 14, 4, 0, "ab"},
      {"carriage return to column 1", "abc\rX", 2, 3, 0, "abc"},
      {"CR LF", "ab\r\ncd", 3, 4, 0, "ab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.MoveCursor(10, 3);
    EXPECT_EQ(screen.WriteText(c.text), c.bells);
    EXPECT_EQ(screen.CursorColumn(), c.column);
    EXPECT_EQ(screen.CursorRow(), c.row);
    // Offset 9 is column 10 only because everything on the row is ASCII, one byte per glyph in
    // UTF-8.
    EXPECT_EQ(screen.RowText(3).substr(9, c.row3.size()), c.row3);
  }
  Screen screen;
  screen.MoveCursor(10, 3);
  screen.WriteText("\rX");
  EXPECT_EQ(screen.At(1, 3).character, 'X');
  screen.MoveCursor(1, 5);
  screen.WriteText("\b\b");
  EXPECT_EQ(screen.CursorColumn(), 1) << "not past column 1";
}

// A text is looked at eight bytes at a time: a code that acts does so wherever it stands in a
// text of any length, as if the text came byte by byte; IsPlain says the same of the text.
TEST(Screen, CodesActAnywhereInALongText) {
  // Tab is the odd one out: it is below 14, so it trips the fast check for control bytes, yet it
  // is a glyph and must be put like one.
  for (char code : {'\a', '\b', '\n', '\r', '\t'}) {
    // The lengths cover texts under eight bytes, exact multiples of eight and those whose last
    // word overlaps the one before. From column 30 even 40 glyphs end at column 69, so no wrap
    // interferes.
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'g');
        text[at] = code;
        SCOPED_TRACE("code " + std::to_string(code) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        Screen whole;
        Screen by_byte;
        whole.MoveCursor(30, 3);
        by_byte.MoveCursor(30, 3);
        int bells = whole.WriteText(text);
        // Subtracting the bells of the single bytes leaves 0 when both ways ring equally often.
        for (char byte : text) bells -= by_byte.WriteText(std::string_view(&byte, 1));
        EXPECT_EQ(bells, 0);
        ASSERT_EQ(whole.RowBytes(3), by_byte.RowBytes(3));
        // A line feed carries the rest of the text to row 4.
        ASSERT_EQ(whole.RowBytes(4), by_byte.RowBytes(4));
        EXPECT_EQ(whole.CursorColumn(), by_byte.CursorColumn());
        EXPECT_EQ(whole.CursorRow(), by_byte.CursorRow());
        EXPECT_EQ(Screen::IsPlain(text), code == '\t');
      }
    }
  }
}

// The 252 bytes that do not act fill three rows and 12 columns of the fourth, so wrapping is
// exercised too; byte 0 is among them.
TEST(Screen, EveryOtherByteIsAGlyph) {
  Screen screen;
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != 7 && byte != 8 && byte != 10 && byte != 13) all += static_cast<char>(byte);
  }
  screen.WriteText(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Index 80 is column 1 of row 2.
    int column = static_cast<int>(i % 80) + 1;
    int row = static_cast<int>(i / 80) + 1;
    EXPECT_EQ(screen.At(column, row).character, static_cast<std::uint8_t>(all[i])) << i;
  }
  Screen arrow;
  arrow.WriteText("\x10");
  EXPECT_EQ(arrow.RowText(1).substr(0, 3), "\xe2\x96\xba");  // byte 16 is the pointer
}

TEST(Screen, MoveCursorOffTheScreenIsIgnored) {
  // A move is refused whole: {-5, 3} has a valid row, yet the cursor stays on row 7.
  const int kPlaces[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 3}, {200, 200}};
  for (const auto& place : kPlaces) {
    SCOPED_TRACE(std::to_string(place[0]) + "," + std::to_string(place[1]));
    Screen screen;
    screen.MoveCursor(12, 7);
    screen.MoveCursor(place[0], place[1]);
    EXPECT_EQ(screen.CursorColumn(), 12);
    EXPECT_EQ(screen.CursorRow(), 7);
  }
  Screen screen;
  // The far corner is still on the screen, as both limits are inclusive.
  screen.MoveCursor(80, 25);
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(Screen, ColourOperations) {
  struct Case {
    const char* name;
    std::uint8_t before;
    void (*act)(Screen&);
    std::uint8_t after;
  };
  // SetForeground(138) on 0x17 keeps background 0x10, takes 138 AND 15 = 10 and adds 0x80 for
  // blinking: 0x9A. SetBackground(9) on 0x8E keeps 0x8E and sets 9 AND 7 = 1 in bits 4 to 6: 0x9E.
  const Case kCases[] = {
      {"foreground keeps background, blink off", 0x9F, [](Screen& s) { s.SetForeground(14); },
       0x1E},
      {"foreground above 15 blinks", 0x17, [](Screen& s) { s.SetForeground(138); }, 0x9A},
      {"foreground 16 is blinking black", 0x17, [](Screen& s) { s.SetForeground(16); }, 0x90},
      {"foreground 142 blinking yellow", 0x00, [](Screen& s) { s.SetForeground(142); }, 0x8E},
      {"background masks to 0..7", 0x8E, [](Screen& s) { s.SetBackground(9); }, 0x9E},
      {"background keeps blink and foreground", 0x8E, [](Screen& s) { s.SetBackground(4); }, 0xCE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.SetAttribute(c.before);
    c.act(screen);
    EXPECT_EQ(screen.attribute(), c.after);
  }
}

TEST(Screen, ClearUsesTheCurrentAttribute) {
  Screen screen;
  screen.WriteText("junk");
  screen.MoveCursor(40, 12);
  screen.SetAttribute(0x1F);
  screen.Clear();
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // ASSERT stops at the first wrong cell instead of reporting up to 2000.
      ASSERT_EQ(screen.At(column, row), (Cell{' ', 0x1F})) << column << "," << row;
    }
  }
}

TEST(Screen, VersionGrowsOnEveryVisibleChange) {
  Screen screen;
  std::uint64_t version = screen.version();
  screen.WriteText("a");
  EXPECT_GT(screen.version(), version);
  // The baseline is taken anew before each call, so each must raise the version by itself; how far
  // is left open.
  version = screen.version();
  screen.MoveCursor(3, 3);
  EXPECT_GT(screen.version(), version);
  version = screen.version();
  screen.Clear();
  EXPECT_GT(screen.version(), version);
}

}  // namespace
}  // namespace qav
