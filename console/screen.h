#ifndef QAV_CONSOLE_SCREEN_H_
#define QAV_CONSOLE_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

/// One character cell of the text screen: a code page 437 byte and its attribute (bits 0-3
/// foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

/// The 80 x 25 colour text screen, as DOS video memory holds it: cells, cursor and the current
/// attribute. Columns and rows count from 1. It knows nothing of terminals.
class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  /// A screen just cleared in light grey on black, the cursor at the top left.
  Screen();

  /// Every cell a space in the current attribute; the cursor to column 1, row 1.
  void Clear();
  /// Moves the cursor; a place off the screen is ignored.
  void MoveCursor(int column, int row);
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }

  std::uint8_t attribute() const { return attribute_; }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  /// Up to 15 the foreground with blinking off; above, (c AND 15) with blinking on.
  void SetForeground(int colour);
  /// The background becomes (c AND 7); foreground and blinking stay.
  void SetBackground(int colour);

  /// Puts each byte at the cursor in the current attribute; 7 (bell), 8, 10 and 13 act instead.
  /// Returns how many bells the text rang.
  int WriteText(std::string_view text);
  /// CR then LF: column 1 of the next row, scrolling on the last row.
  void WriteLine();
  /// True when WriteText puts every byte of `text` as a glyph: none is 7, 8, 10 or 13.
  static bool IsPlain(std::string_view text);

  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  /// Row `row` as its 80 code page 437 bytes.
  std::string RowBytes(int row) const;
  /// Row `row` as UTF-8 glyphs, 80 characters.
  std::string RowText(int row) const;
  /// `length` characters of row `row` from `column` as UTF-8 glyphs.
  std::string Text(int column, int row, int length) const;

  /// Grows on every change, so a presenter can tell whether anything is new.
  std::uint64_t version() const { return version_; }
  /// Makes a copy of a model kept elsewhere stand for that model's version `version`.
  void SetVersion(std::uint64_t version) { version_ = version; }

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }
  void LineFeed();
  void ScrollUp();
  /// Puts the leading glyphs of `text` that need no wrap and act on nothing; returns how many.
  std::size_t WritePlainRun(std::string_view text);

  std::array<Cell, kColumns * kRows> cells_;
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attribute_ = 7;
  std::uint64_t version_ = 0;
};

}  // namespace qav

#endif  // QAV_CONSOLE_SCREEN_H_
