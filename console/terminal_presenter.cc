#include "console/terminal_presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "console/terminal_state.h"
#include "files/write_all.h"

namespace qav {

namespace {

/// A control byte sent raw would act on the terminal instead of showing; these stand in.
char RawStandIn(std::uint8_t byte) {
  switch (byte) {
    case 16:
    case 26:
      return '>';
    case 17:
    case 27:
      return '<';
    case 24:
    case 30:
      return '^';
    case 25:
    case 31:
      return 'v';
    case 0:
      return ' ';
    default:
      return '.';
  }
}

void AppendCharacter(std::string& out, std::uint8_t byte, Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      out += Cp437Glyph(byte);
      break;
    case Charset::kAscii:
      out += Cp437AsciiStandIn(byte);
      break;
    case Charset::kCp437:
      out += byte < 32 || byte == 127 ? RawStandIn(byte) : static_cast<char>(byte);
      break;
  }
}

std::size_t Index(int column, int row) {
  return static_cast<std::size_t>((row - 1) * Screen::kColumns + (column - 1));
}

}  // namespace

void RenderFrame(const Screen& screen, const TerminalSequences& sequences, Charset charset,
                 int columns, int rows, TerminalFrame& shown, std::string& out) {
  int last_column = std::clamp(columns, 1, Screen::kColumns);
  int last_row = std::clamp(rows, 1, Screen::kRows);
  // With autowrap on for good, a character in the terminal's own last cell would scroll it.
  bool skip_last_cell = sequences.last_cell_scrolls && last_column == columns && last_row == rows;
  bool full = !shown.valid;
  std::size_t start = out.size();
  out += sequences.hide_cursor;
  // Autowrap off, so column 80 never scrolls. The blank written at home ends any character the
  // terminal was left in the middle of (a bulletin's raw code page 437 bytes) before the clear.
  if (full) {
    out += sequences.wrap_off;
    out += sequences.reset;
    out += sequences.home;
    out += ' ';
    out += sequences.clear;
  }
  int at_column = -1;
  int at_row = -1;
  int attribute = -1;
  for (int row = 1; row <= last_row; ++row) {
    for (int column = 1; column <= last_column; ++column) {
      if (skip_last_cell && column == last_column && row == last_row) continue;
      const Cell& cell = screen.At(column, row);
      Cell& was = shown.cells[Index(column, row)];
      if (!full && cell == was) continue;
      if (column != at_column || row != at_row) out += sequences.Move(column, row);
      if (cell.attribute != attribute) out += sequences.attributes[cell.attribute];
      AppendCharacter(out, cell.character, charset);
      was = cell;
      attribute = cell.attribute;
      at_row = row;
      at_column = column == last_column ? -1 : column + 1;  // the last column keeps the cursor
    }
  }
  shown.valid = true;
  if (!full && at_row < 0) out.resize(start);  // nothing changed: only the cursor to place
  out += sequences.Move(std::min(screen.CursorColumn(), last_column),
                        std::min(screen.CursorRow(), last_row));
  if (at_row >= 0 || full) out += sequences.show_cursor;
}

TerminalPresenter::TerminalPresenter(int fd, TerminalSequences&& sequences, Charset charset,
                                     FrameWriter write)
    : fd_(fd), sequences_(std::move(sequences)), charset_(charset), write_(std::move(write)) {
  if (!write_) write_ = [](int terminal, std::string_view frame) { WriteAll(terminal, frame); };
  QuerySize();
  ReleaseTerminalHold();
}

TerminalPresenter::~TerminalPresenter() {
  Detach();
  RestoreTerminal();
  if (registered_) UnregisterPresenterTerminal();  // its sequences go with it
}

void TerminalPresenter::QuerySize() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

bool TerminalPresenter::Attach(ScreenSource& source) {
  source_ = &source;
  return frames_.Start(*this);  // when it cannot start, Frame and Finish draw themselves
}

void TerminalPresenter::Detach() {
  frames_.Stop();
  source_ = nullptr;
}

void TerminalPresenter::Changed() { frames_.Changed(); }

void TerminalPresenter::Frame(const Screen& screen) {
  if (frames_.Ask()) return;
  Render(screen);  // no frame thread: the program's own, which alone changes the model
  Send(false);
}

void TerminalPresenter::Finish(const Screen& screen) {
  Frame(screen);
  Detach();
  RestoreTerminal();
}

void TerminalPresenter::Invalidate() { invalidated_.store(true); }

bool TerminalPresenter::Behind() {
  if (TakeRedrawRequest()) redraw_ = true;
  bool changed = false;
  source_->ReadScreen([&](const Screen& screen) { changed = screen.version() != shown_version_; });
  return changed || redraw_ || !shown_.valid || invalidated_.load();
}

void TerminalPresenter::Paint() {
  source_->ReadScreen([&](const Screen& screen) { Render(screen); });
  Send(true);  // the program goes on changing the model meanwhile
}

void TerminalPresenter::Render(const Screen& screen) {
  if (TakeRedrawRequest() || redraw_) {
    QuerySize();
    shown_.valid = false;
    redraw_ = false;
  }
  if (invalidated_.exchange(false)) shown_.valid = false;
  if (!registered_) {
    RegisterPresenterTerminal(fd_, sequences_);  // from here on every way out puts autowrap back
    registered_ = true;
  }
  if (columns_ < Screen::kColumns || rows_ < Screen::kRows) clipped_ = {columns_, rows_};
  buffer_.clear();
  RenderFrame(screen, sequences_, charset_, columns_, rows_, shown_, buffer_);
  SetRestoreCursor(std::min(screen.CursorColumn(), columns_), std::min(screen.CursorRow(), rows_));
  shown_version_ = screen.version();
}

void TerminalPresenter::Send(bool from_frame_thread) {
  if (!BeginFrameWrite(from_frame_thread)) {
    shown_.valid = false;  // the terminal is handed back: what it shows is not ours to know
    return;
  }
  write_(fd_, buffer_);  // a terminal that is gone (hang-up) has nothing more to show
  EndFrameWrite(from_frame_thread);
}

void TerminalPresenter::MakeRoomForMessage() {
  if (isatty(STDERR_FILENO) == 0) return;  // the line goes to a file or a pipe, not over the screen
  // Once below the screen, the cursor stays below the lines written there since.
  if (room_made_) return;
  room_made_ = true;
  WriteAll(fd_, sequences_.Move(1, std::min(rows_, Screen::kRows)) + "\r\n");
}

}  // namespace qav
