#include "console/host_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/headless_presenter.h"
#include "console/stop_request.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_presenter.h"
#include "console/terminfo.h"

namespace qav {

namespace {

/// NO_COLOR set and not empty: the sysop wants no colours on the terminal.
bool NoColor() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

/// QAV_CHARSET=cp437: the sysop's terminal shows and sends code page 437 bytes itself.
bool TerminalSpeaksCp437() {
  const char* charset = std::getenv("QAV_CHARSET");
  if (charset == nullptr) return false;
  std::string_view value = charset;
  return value == "cp437" || value == "CP437";
}

/// UTF-8 where the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8, plain ASCII
/// otherwise, a locale that is not installed included. Asked of a locale of its own: the
/// program's own handling of bytes (upper-casing a path, say) stays the C locale's.
Charset LocaleCharset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return Charset::kAscii;
  bool utf8 = std::string_view(nl_langinfo_l(CODESET, locale)) == "UTF-8";
  freelocale(locale);
  return utf8 ? Charset::kUtf8 : Charset::kAscii;
}

}  // namespace

int HostConsole::ScreenTerminal(bool reads_keys, bool terminal_in) {
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  if (!reads_keys || !terminal_in) return -1;
  // "qavcfg > log" typed at a terminal: the sysop must still see what the keys answer.
  own_tty_fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return own_tty_fd_;
}

HostConsole::HostConsole(bool reads_keys) {
  bool terminal_in = isatty(STDIN_FILENO) != 0;
  bool cp437 = TerminalSpeaksCp437();
  clock_ = std::make_unique<HostClock>();
  int screen_fd = ScreenTerminal(reads_keys, terminal_in);
  std::unique_ptr<TerminalSequences> sequences;
  if (screen_fd >= 0) sequences = LookUpTerminal(std::getenv("TERM"), screen_fd, !NoColor());
  if (sequences) {
    auto terminal = std::make_unique<TerminalPresenter>(screen_fd, std::move(*sequences),
                                                        cp437 ? Charset::kCp437 : LocaleCharset());
    terminal_presenter_ = terminal.get();
    presenter_ = std::move(terminal);
  } else {
    screen_fd = -1;
    presenter_ = std::make_unique<HeadlessPresenter>(STDOUT_FILENO, LocaleCharset);
  }
  if (terminal_in) {
    keyboard_ = std::make_unique<TerminalKeyboard>(STDIN_FILENO, !cp437, *clock_);
  } else {
    keyboard_ = std::make_unique<StreamKeyboard>(STDIN_FILENO);
  }
  speaker_ = std::make_unique<HostSpeaker>(screen_fd, screen_fd >= 0, *clock_);
  console_ = std::make_unique<Console>(*presenter_, *keyboard_, *clock_, *speaker_);
}

HostConsole::~HostConsole() {
  console_.reset();
  presenter_.reset();  // hands the terminal back before its descriptor goes
  if (own_tty_fd_ >= 0) close(own_tty_fd_);
}

std::optional<TerminalSize> HostConsole::ClippedTerminal() const {
  if (terminal_presenter_ == nullptr) return std::nullopt;
  return terminal_presenter_->Clipped();
}

int StreamKeyboard::ReadByte() {
  if (peeked_.empty()) return ReadInput();
  int byte = peeked_.front();
  peeked_.pop_front();
  return byte;
}

std::optional<std::string> StreamKeyboard::PeekLine() {
  // A CR LF already half taken belongs to the line before.
  if (skip_lf_ && peeked_.empty()) {
    int byte = ReadInput();
    if (byte != '\n') peeked_.push_back(byte);
    skip_lf_ = false;
  }
  std::string line;
  for (std::size_t i = 0;; ++i) {
    if (i == peeked_.size()) peeked_.push_back(ReadInput());
    int byte = peeked_[i];
    if (byte < 0) return i == 0 ? std::nullopt : std::optional<std::string>(line);
    if (byte == '\r' || byte == '\n') return line;
    line.push_back(static_cast<char>(byte));
  }
}

int StreamKeyboard::ReadInput() {
  unsigned char byte;
  for (;;) {
    ssize_t n = read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      if (StopRequested()) return -1;
      continue;
    }
    return -1;
  }
}

int StreamKeyboard::NextKey() {
  for (;;) {
    int byte = ReadByte();
    if (byte < 0) return kEndOfInput;
    if (skip_lf_) {
      skip_lf_ = false;
      if (byte == '\n') continue;
    }
    if (byte == '\r' || byte == '\n') {
      skip_lf_ = byte == '\r';
      at_line_start_ = true;
      return 13;
    }
    at_line_start_ = false;
    return byte;
  }
}

void StreamKeyboard::SkipRestOfLine() {
  if (at_line_start_) return;  // the key just read was the line end itself
  for (;;) {
    int byte = ReadByte();
    if (byte < 0) return;
    if (byte == '\r' || byte == '\n') {
      skip_lf_ = byte == '\r';
      at_line_start_ = true;
      return;
    }
  }
}

void HostClock::Sleep(int milliseconds) {
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    if (StopRequested()) return;
  }
}

std::uint64_t HostClock::NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);  // a few ms fine, and cheap per screen change
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void HostSpeaker::Tone(int /*hertz*/) {
  if (!terminal_) return;
  std::uint64_t now = clock_.NowMilliseconds();
  if (rang_ && now - last_bell_ < 100) return;
  rang_ = true;
  last_bell_ = now;
  ssize_t ignored = write(fd_, "\a", 1);
  (void)ignored;
}

}  // namespace qav
