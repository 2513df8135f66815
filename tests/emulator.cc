// The terminal emulator of the end-to-end tests: libvterm, read back in DOS terms.

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tests/pty_harness.h"

namespace qav::test {

namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) against the PC's
// (black blue green cyan red magenta brown grey): the same swap both ways.
constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The size of the code point picks the branch, and each byte after the first carries six bits.
// U+2588 takes the three-byte branch: 0x2588 >> 12 is 2, which gives E2, and the rest gives 96 and
// 88.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The constructor passes `replies_` as `user`, so what the terminal answers gathers there until
// TakeReplies collects it.
void OnOutput(const char* bytes, size_t length, void* user) {
  static_cast<std::string*>(user)->append(bytes, length);
}

int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  return Emulator::OnTermPropForward(static_cast<int>(prop), value, user);
}

/// The one callback the tests need, set by its name: a newer libvterm's callbacks (sb_clear)
/// stay null without a change here.
const VTermScreenCallbacks& ScreenCallbacks() {
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks all_null{};
    all_null.settermprop = OnSetTermProp;
    return all_null;
  }();
  return callbacks;
}

}  // namespace

Emulator::Emulator(int columns, int rows) : columns_(columns), rows_(rows) {
  vterm_ = vterm_new(rows, columns);
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, OnOutput, &replies_);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &ScreenCallbacks(), this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(vterm_); }

// `boolean` is read only for the two properties tested here, whose values are booleans; another
// property changes nothing, and the answer is 1 either way.
int Emulator::OnTermPropForward(int prop, void* value, void* user) {
  auto* self = static_cast<Emulator*>(user);
  const auto* v = static_cast<const VTermValue*>(value);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = v->boolean != 0;
  return 1;
}

namespace {

/// How many bytes at the end of `bytes` begin a UTF-8 character that is not complete yet.
std::size_t IncompleteUtf8Tail(std::string_view bytes) {
  // Three bytes back are enough, since a character has four at most. For a tail of E2 96, the
  // first step skips 96 and the second finds E2, which starts a character of 3 bytes; 3 > 2, so 2
  // bytes are held back.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void Emulator::Feed(std::string_view bytes) {
  // A pty hands over a frame in pieces cut anywhere; libvterm garbles a character whose UTF-8
  // bytes come in two writes, so the start of one is deferred until the rest arrives.
  pending_.append(bytes);
  // At most three bytes stay in `pending_` from one call to the next.
  std::size_t whole = pending_.size() - IncompleteUtf8Tail(pending_);
  vterm_input_write(vterm_, pending_.data(), whole);
  vterm_screen_flush_damage(screen_);
  pending_.erase(0, whole);
}

// Text and Contains take their bounds from these fields, so they must change together with
// libvterm's own size, which is given rows first.
void Emulator::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
}

// The swap leaves `replies_` empty, so each reply is handed out once, and the string the callback
// appends to stays the same object.
std::string Emulator::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

namespace {

// Callers count columns and rows from 1, libvterm from 0 with the row first: column 1, row 18
// becomes {17, 0}.
VTermScreenCell CellAt(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell{};
  VTermPos pos{row - 1, column - 1};
  vterm_screen_get_cell(screen, pos, &cell);
  return cell;
}

}  // namespace

// `length` counts cells, not bytes, so the result can be longer than that. Cells off the screen
// and empty ones give a space, which keeps later text in step with its column.
std::string Emulator::Text(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length; ++c) {
    if (c < 1 || c > columns_ || row < 1 || row > rows_) {
      out += ' ';
      continue;
    }
    VTermScreenCell cell = CellAt(screen_, c, row);
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    // A cell may hold a base character with combining ones after it; the list ends at a 0 or when
    // the array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(out, cell.chars[i]);
    }
  }
  return out;
}

std::string Emulator::RowText(int row) const { return Text(1, row, columns_); }

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool Emulator::Contains(std::string_view utf8) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowText(row).find(utf8) != std::string::npos) return true;
  }
  return false;
}

// A DOS colour from 0 to 15, or -1 for one outside the 16-colour palette. Index 9 keeps its bright
// bit 8 and maps 1 to 4, which gives 12.
int Emulator::Foreground(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return 7;
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx > 15) return -1;
  int index = cell.fg.indexed.idx;
  return (index & 8) | kAnsiToDos[index & 7];
}

// Only 0 to 7 can come back, as a DOS attribute has three background bits; a bright or RGB
// background gives -1.
int Emulator::Background(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
  if (!VTERM_COLOR_IS_INDEXED(&cell.bg) || cell.bg.indexed.idx > 7) return -1;
  return kAnsiToDos[cell.bg.indexed.idx];
}

bool Emulator::Blink(int column, int row) const {
  return CellAt(screen_, column, row).attrs.blink != 0;
}

// Stricter than comparing with 7 on 0: a cell whose colours were set explicitly to those values is
// not plain, as it no longer has the terminal's defaults.
bool Emulator::Plain(int column, int row) const {
  VTermScreenCell cell = CellAt(screen_, column, row);
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
         !cell.attrs.bold && !cell.attrs.blink && !cell.attrs.reverse && !cell.attrs.underline;
}

bool Emulator::Bold(int column, int row) const {
  return CellAt(screen_, column, row).attrs.bold != 0;
}

// Asked of libvterm's state layer, which counts from 0, hence the 1 added.
int Emulator::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

int Emulator::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

}  // namespace qav::test
