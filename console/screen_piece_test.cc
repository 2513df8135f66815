/*
 * Draws three pieces on a test console and checks the bytes, colours and cursor they leave on its
 * screen.
 */
#include "console/screen_piece.h"

#include <gtest/gtest.h>

#include "console/palette.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

TEST(DrawPieces, PlacesColoursAndGlyphs) {
  TestConsole test;
  // A blue background differs from the default black, so a kept background can be told from a
  // reset one.
  test.console.SetAttribute(AttributeOf(kLightGrey, kBlue));
  const ScreenPiece kPieces[] = {
      {2, 3, kYellow, kKeepBackground, "╔═►"},
      Beside(kRed, kBlack, "ab"),
      {5, 1, kBlink + kWhite, kLightGrey, Repeat("█", 3)},
  };
  DrawPieces(test.console, kPieces);
  const Screen& screen = test.screen();

  // The pictures become their code page 437 bytes, byte 16 included.
  EXPECT_EQ(screen.RowBytes(2).substr(2, 5),
            "\xC9\xCD\x10"
            "ab");
  EXPECT_EQ(screen.At(3, 2).attribute, AttributeOf(kYellow, kBlue));  // the background kept
  EXPECT_EQ(screen.At(5, 2).attribute, AttributeOf(kYellow, kBlue));
  // Three glyphs from column 3 fill columns 3 to 5, so the next piece starts at 6.
  EXPECT_EQ(screen.At(6, 2).attribute, AttributeOf(kRed, kBlack));  // right after the one before
  EXPECT_EQ(screen.At(7, 2).attribute, AttributeOf(kRed, kBlack));
  EXPECT_EQ(screen.Text(1, 5, 4), "███ ");
  // kBlink + kWhite is 143: above 15, so blinking goes on and 143 AND 15 leaves white.
  EXPECT_EQ(screen.At(3, 5).attribute, 0x80 | AttributeOf(kWhite, kLightGrey));
  EXPECT_EQ(screen.CursorColumn(), 4);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.attribute(), 0x80 | AttributeOf(kWhite, kLightGrey));
}

}  // namespace
}  // namespace qav
