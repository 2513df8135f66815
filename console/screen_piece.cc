/*
 * Builds strings of repeated glyphs and draws pieces through a Console, whose cursor and colours
 * carry over from piece to piece.
 */
#include "console/screen_piece.h"

#include "console/cp437.h"

namespace qav {

std::string Repeat(std::string_view glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

void DrawPieces(Console& console, std::span<const ScreenPiece> pieces) {
  for (const ScreenPiece& piece : pieces) {
    // Only the row decides; the column of a kAtCursor piece is ignored.
    if (piece.row != kAtCursor) console.MoveCursor(piece.column, piece.row);
    console.SetForeground(piece.foreground);
    if (piece.background != kKeepBackground) console.SetBackground(piece.background);
    console.WriteText(Utf8ToCp437(piece.text));
  }
}

}  // namespace qav
