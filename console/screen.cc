#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"

namespace qav {

Screen::Screen() { cells_.fill(Cell{' ', 7}); }

void Screen::Clear() {
  cells_.fill(Cell{' ', attribute_});
  column_ = row_ = 1;
  ++version_;
}

void Screen::MoveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  column_ = column;
  row_ = row;
  ++version_;
}

void Screen::SetForeground(int colour) {
  auto c = static_cast<std::uint8_t>(colour);
  std::uint8_t blink = c > 15 ? 0x80 : 0;
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (c & 0x0F) | blink);
}

void Screen::SetBackground(int colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 7) << 4));
}

void Screen::ScrollUp() {
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attribute_});
}

void Screen::LineFeed() {
  if (row_ == kRows) {
    ScrollUp();
  } else {
    ++row_;
  }
}

namespace {
bool IsActingByte(std::uint8_t byte) { return byte == 7 || byte == 8 || byte == 10 || byte == 13; }

// The top bit of each byte of `word` below 14 (and perhaps of bytes beside one): none when
// no byte is below 14.
std::uint64_t BytesBelow14(std::uint64_t word) {
  return (word - 0x0E0E0E0E0E0E0E0Eull) & ~word & 0x8080808080808080ull;
}

std::uint64_t WordAt(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, 8);
  return word;
}

// Texts without a control byte are the rule: eight bytes at a time show that none is below 14,
// the last eight overlapping the ones before.
bool HasControlByte(std::string_view text) {
  if (text.size() < 8) {
    for (char byte : text) {
      if (static_cast<std::uint8_t>(byte) < 14) return true;
    }
    return false;
  }
  std::uint64_t found = BytesBelow14(WordAt(text, text.size() - 8));
  for (std::size_t next = 0; next + 8 < text.size(); next += 8) {
    found |= BytesBelow14(WordAt(text, next));
  }
  return found != 0;
}

// The length of the leading bytes of `text` that are glyphs.
std::size_t PlainLength(std::string_view text) {
  if (!HasControlByte(text)) return text.size();
  std::size_t run = 0;
  while (run < text.size() && !IsActingByte(static_cast<std::uint8_t>(text[run]))) ++run;
  return run;
}
}  // namespace

bool Screen::IsPlain(std::string_view text) { return PlainLength(text) == text.size(); }

// Status texts are written once per ad by the nightly run: the glyphs of a text that stay on
// the cursor's row, short of column 80 where the cursor wraps, go in as one copy.
std::size_t Screen::WritePlainRun(std::string_view text) {
  std::size_t room = static_cast<std::size_t>(kColumns - column_);
  std::size_t run = PlainLength(text.substr(0, std::min(room, text.size())));
  Cell* cell = &cells_[Index(column_, row_)];
  for (std::size_t at = 0; at < run; ++at) {
    cell[at] = Cell{static_cast<std::uint8_t>(text[at]), attribute_};
  }
  column_ += static_cast<int>(run);
  return run;
}

int Screen::WriteText(std::string_view text) {
  int bells = 0;
  for (std::size_t at = 0; at < text.size();) {
    at += WritePlainRun(text.substr(at));
    if (at == text.size()) break;
    auto byte = static_cast<std::uint8_t>(text[at++]);
    switch (byte) {
      case 7:
        ++bells;
        break;
      case 8:
        if (column_ > 1) --column_;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        column_ = 1;
        break;
      default:
        cells_[Index(column_, row_)] = Cell{byte, attribute_};
        if (column_ == kColumns) {
          column_ = 1;
          LineFeed();
        } else {
          ++column_;
        }
    }
  }
  ++version_;
  return bells;
}

void Screen::WriteLine() {
  column_ = 1;
  LineFeed();
  ++version_;
}

std::string Screen::RowBytes(int row) const {
  std::string out(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) {
    out[static_cast<std::size_t>(column - 1)] = static_cast<char>(At(column, row).character);
  }
  return out;
}

std::string Screen::RowText(int row) const { return Text(1, row, kColumns); }

std::string Screen::Text(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= kColumns; ++c) {
    out += Cp437Glyph(At(c, row).character);
  }
  return out;
}

}  // namespace qav
