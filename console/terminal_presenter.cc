#include "console/terminal_presenter.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "console/cp437.h"
#include "console/terminal_state.h"
#include "console/wake_pipe.h"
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

namespace {

/// Blocks the signals a handler acts on, so they come to the program's own thread; faults and
/// the terminal's stops for a background job stay as they are.
sigset_t FrameThreadSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTTOU, SIGTTIN}) sigdelset(&set, kept);
  return set;
}

int MillisecondsSince(std::chrono::steady_clock::time_point then) {
  auto since = std::chrono::steady_clock::now() - then;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// A wake from idle waits this long first, so the steps of one change go out in one frame and a
// frame the program sends itself before a key wait comes first.
constexpr int kSettleMs = 4;

}  // namespace

TerminalPresenter::TerminalPresenter(int fd, bool cp437, bool colour)
    : fd_(fd), cp437_(cp437), colour_(colour) {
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

void TerminalPresenter::Attach(const Screen& screen, std::mutex& model_lock) {
  if (thread_.joinable()) return;
  if (!OpenWakePipe(wake_)) return;  // frames at key waits only
  screen_ = &screen;
  model_lock_ = &model_lock;
  stopping_.store(false);
  RegisterPresenterWake(wake_[1]);
  sigset_t blocked = FrameThreadSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  thread_ = std::thread([this] { RunFrameThread(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalPresenter::Detach() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  Wake(wake_[1]);
  thread_.join();
  RegisterPresenterWake(-1);  // before the descriptor number can be used again
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  screen_ = nullptr;
  model_lock_ = nullptr;
}

void TerminalPresenter::Changed(const Screen&) {
  // The frame thread sleeps without a limit once it has shown everything; the first change
  // after that wakes it. Otherwise it comes by itself within a frame interval.
  if (wake_[1] >= 0 && idle_.load() && idle_.exchange(false)) Wake(wake_[1]);
}

void TerminalPresenter::Frame(const Screen& screen) {
  std::lock_guard frame(frame_lock_);
  TakeRedraw();
  Render(screen);  // the program's own thread: it alone changes the model, so it may read it
  Send(false);
}

void TerminalPresenter::Finish(const Screen& screen) {
  Detach();
  Frame(screen);
  RestoreTerminal();
}

void TerminalPresenter::Invalidate() {
  std::lock_guard frame(frame_lock_);
  shown_.valid = false;
}

void TerminalPresenter::TakeRedraw() {
  if (!TakeRedrawRequest()) return;
  QuerySize();
  shown_.valid = false;
}

void TerminalPresenter::Render(const Screen& screen) {
  if (!registered_) {
    RegisterPresenterTerminal(fd_);  // from here on every way out puts autowrap back
    registered_ = true;
  }
  buffer_.clear();
  RenderFrame(screen, columns_, rows_, cp437_, shown_, buffer_, colour_);
  SetRestoreCursor(std::min(screen.CursorColumn(), columns_), std::min(screen.CursorRow(), rows_));
  shown_version_ = screen.version();
  last_frame_ = std::chrono::steady_clock::now();
}

void TerminalPresenter::Send(bool from_frame_thread) {
  if (!BeginFrameWrite(from_frame_thread)) {
    shown_.valid = false;  // the terminal is handed back: what it shows is not ours to know
    return;
  }
  WriteAll(fd_, buffer_);  // a terminal that is gone (hang-up) has nothing more to show
  EndFrameWrite(from_frame_thread);
}

bool TerminalPresenter::WaitForWake(int milliseconds) {
  pollfd wake{wake_[0], POLLIN, 0};
  if (poll(&wake, 1, milliseconds) > 0) DrainWake(wake_[0]);
  return !stopping_.load();
}

bool TerminalPresenter::FrameFromThread() {
  std::lock_guard frame(frame_lock_);
  {
    std::lock_guard model(*model_lock_);
    TakeRedraw();
    if (screen_->version() == shown_version_ && shown_.valid) return false;
    Render(*screen_);
  }
  Send(true);  // the program goes on changing the model meanwhile
  return true;
}

bool TerminalPresenter::GoIdle() {
  // Said before looking, so that a change made after the look is sure to wake the thread.
  idle_.store(true);
  std::lock_guard frame(frame_lock_);
  std::lock_guard model(*model_lock_);
  if (screen_->version() == shown_version_ && shown_.valid) return true;
  idle_.store(false);
  return false;
}

void TerminalPresenter::RunFrameThread() {
  int wait = -1;  // attached idle: the first change wakes the thread
  for (;;) {
    if (!WaitForWake(wait)) return;
    if (wait < 0 && !WaitForWake(kSettleMs)) return;
    int since = [&] {
      std::lock_guard frame(frame_lock_);
      return MillisecondsSince(last_frame_);
    }();
    if (since < kFrameIntervalMs) {
      wait = kFrameIntervalMs - since;
    } else if (FrameFromThread()) {
      wait = kFrameIntervalMs;
    } else {
      wait = GoIdle() ? -1 : 0;
    }
  }
}

void TerminalPresenter::MakeRoomForMessage() {
  if (isatty(STDERR_FILENO) == 0) return;  // the line goes to a file or a pipe, not over the screen
  std::lock_guard frame(frame_lock_);
  std::string below;
  MoveTo(below, 1, std::min(rows_, Screen::kRows));
  below += "\r\n";
  WriteAll(fd_, below);
}

}  // namespace qav
