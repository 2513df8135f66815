#ifndef QAV_CONSOLE_SCREEN_PIECE_H_
#define QAV_CONSOLE_SCREEN_PIECE_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"

namespace qav {

/// As the row and column of a piece: right where the text before it ended.
inline constexpr int kAtCursor = 0;
/// As the background of a piece: the one in force stays.
inline constexpr int kKeepBackground = -1;

/// A piece of a program's screen: `text` written at `column` of `row` in `foreground` on
/// `background`. The text is a picture in the UTF-8 look-alikes of the code page 437 glyphs
/// (═ for byte 205, ► for byte 16).
struct ScreenPiece {
  int row;
  int column;
  int foreground;
  int background;
  std::string text;
};

/// A piece that goes right after the text before it.
inline ScreenPiece Beside(int foreground, int background, std::string text) {
  return {kAtCursor, kAtCursor, foreground, background, std::move(text)};
}

/// `count` copies of the UTF-8 glyph `glyph`.
std::string Repeat(std::string_view glyph, int count);

/// Draws the pieces in order: for each, the cursor moves to its place (unless kAtCursor), the
/// foreground and then the background (unless kKeepBackground) are set, and its glyphs are written
/// as code page 437. Leaves the colours of the last piece in force and the cursor after it.
void DrawPieces(Console& console, std::span<const ScreenPiece> pieces);

}  // namespace qav

#endif  // QAV_CONSOLE_SCREEN_PIECE_H_
