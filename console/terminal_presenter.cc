#include "console/terminal_presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "console/terminal_state.h"
#include "files/write_all.h"

namespace qav {

namespace {

// PC colour n is ANSI colour kAnsiColour[n & 7]: the PC counts blue before red.
constexpr char kAnsiColour[] = "04261537";

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

void MoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void SetColours(std::string& out, std::uint8_t attribute, bool colour) {
  int foreground = attribute & 0x0F;
  if (!colour) {
    out += attribute & 0x80 ? "\x1b[0;5m" : "\x1b[0m";
    return;
  }
  out += "\x1b[0;";
  if (attribute & 0x80) out += "5;";
  out += foreground >= 8 ? '9' : '3';
  out += kAnsiColour[foreground & 7];
  out += ";4";
  out += kAnsiColour[(attribute >> 4) & 7];
  out += 'm';
}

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

void AppendCharacter(std::string& out, std::uint8_t byte, bool cp437) {
  if (!cp437) {
    out += Cp437Glyph(byte);
  } else if (byte < 32 || byte == 127) {
    out += RawStandIn(byte);
  } else {
    out += static_cast<char>(byte);
  }
}

// The terminal families whose ANSI cursor addressing, colours and autowrap switch the presenter
// uses; a TERM names one by its first word ("xterm" of "xterm-256color", "screen" of
// "screen.xterm-256color").
constexpr std::string_view kKnownTerminals[] = {
    "alacritty", "ansi",   "aterm",    "contour",    "cons25",  "cygwin",  "eterm",   "foot",
    "gnome",     "hurd",   "iterm",    "iterm2",     "kitty",   "konsole", "kterm",   "linux",
    "mintty",    "mlterm", "ms",       "nsterm",     "pcansi",  "putty",   "rxvt",    "screen",
    "st",        "stterm", "syncterm", "terminator", "termite", "tmux",    "urxvt",   "vt100",
    "vt102",     "vt220",  "vt320",    "vt420",      "vt520",   "vte",     "wezterm", "xterm",
};

std::size_t Index(int column, int row) {
  return static_cast<std::size_t>((row - 1) * Screen::kColumns + (column - 1));
}

}  // namespace

void RenderFrame(const Screen& screen, int columns, int rows, bool cp437, TerminalFrame& shown,
                 std::string& out, bool colour) {
  int last_column = std::clamp(columns, 1, Screen::kColumns);
  int last_row = std::clamp(rows, 1, Screen::kRows);
  bool full = !shown.valid;
  std::size_t start = out.size();
  out += "\x1b[?25l";
  // Autowrap off, so column 80 never scrolls. The blank written at home ends any character the
  // terminal was left in the middle of (a bulletin's raw code page 437 bytes) before the clear.
  if (full) out += "\x1b[?7l\x1b[0m\x1b[H \x1b[H\x1b[2J";
  int at_column = -1;
  int at_row = -1;
  int attribute = -1;
  for (int row = 1; row <= last_row; ++row) {
    for (int column = 1; column <= last_column; ++column) {
      const Cell& cell = screen.At(column, row);
      Cell& was = shown.cells[Index(column, row)];
      if (!full && cell == was) continue;
      if (column != at_column || row != at_row) MoveTo(out, column, row);
      if (cell.attribute != attribute) SetColours(out, cell.attribute, colour);
      AppendCharacter(out, cell.character, cp437);
      was = cell;
      attribute = cell.attribute;
      at_row = row;
      at_column = column == last_column ? -1 : column + 1;  // the last column keeps the cursor
    }
  }
  shown.valid = true;
  if (!full && at_row < 0) out.resize(start);  // nothing changed: only the cursor to place
  MoveTo(out, std::min(screen.CursorColumn(), last_column), std::min(screen.CursorRow(), last_row));
  if (at_row >= 0 || full) out += "\x1b[?25h";
}

bool TerminalTypeKnown(const char* term) {
  if (term == nullptr) return false;
  std::string family(term);
  family = family.substr(0, family.find_first_of("-."));
  for (char& c : family) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(std::begin(kKnownTerminals), std::end(kKnownTerminals), family) !=
         std::end(kKnownTerminals);
}

TerminalPresenter::TerminalPresenter(int fd, bool cp437, bool colour, FrameWriter write)
    : fd_(fd), cp437_(cp437), colour_(colour), write_(std::move(write)) {
  if (!write_) write_ = [](int terminal, std::string_view frame) { WriteAll(terminal, frame); };
  QuerySize();
  ReleaseTerminalHold();
}

TerminalPresenter::~TerminalPresenter() {
  Detach();
  RestoreTerminal();
}

void TerminalPresenter::QuerySize() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

void TerminalPresenter::Attach(ScreenSource& source) {
  source_ = &source;
  frames_.Start(*this);  // when it cannot start, Frame and Finish draw themselves
}

void TerminalPresenter::Detach() {
  frames_.Stop();
  source_ = nullptr;
}

void TerminalPresenter::Changed(const Screen&) { frames_.Changed(); }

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
    RegisterPresenterTerminal(fd_);  // from here on every way out puts autowrap back
    registered_ = true;
  }
  buffer_.clear();
  RenderFrame(screen, columns_, rows_, cp437_, shown_, buffer_, colour_);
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
  std::string below;
  MoveTo(below, 1, std::min(rows_, Screen::kRows));
  below += "\r\n";
  WriteAll(fd_, below);
}

}  // namespace qav
