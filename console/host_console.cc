#include "console/host_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/headless_presenter.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_presenter.h"
#include "console/terminal_signals.h"

namespace qav {

namespace {

/// QAV_CHARSET=cp437: the sysop's terminal shows and sends code page 437 bytes itself.
bool TerminalSpeaksCp437() {
  const char* charset = std::getenv("QAV_CHARSET");
  if (charset == nullptr) return false;
  std::string_view value = charset;
  return value == "cp437" || value == "CP437";
}

}  // namespace

HostConsole::HostConsole() {
  InstallHostSignalHandlers();
  bool terminal_out = isatty(STDOUT_FILENO) != 0;
  bool terminal_in = isatty(STDIN_FILENO) != 0;
  bool cp437 = TerminalSpeaksCp437();
  clock_ = std::make_unique<HostClock>();
  if (terminal_out) {
    presenter_ = std::make_unique<TerminalPresenter>(STDOUT_FILENO, cp437, *clock_);
  } else {
    presenter_ = std::make_unique<HeadlessPresenter>(STDOUT_FILENO);
  }
  if (terminal_in) {
    keyboard_ = std::make_unique<TerminalKeyboard>(STDIN_FILENO, !cp437, *clock_);
  } else {
    keyboard_ = std::make_unique<StreamKeyboard>(STDIN_FILENO);
  }
  speaker_ = std::make_unique<HostSpeaker>(STDOUT_FILENO, terminal_out, *clock_);
  console_ = std::make_unique<Console>(*presenter_, *keyboard_, *clock_, *speaker_);
}

HostConsole::~HostConsole() = default;

int StreamKeyboard::ReadByte() {
  unsigned char byte;
  for (;;) {
    ssize_t n = read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      if (Console::StopRequested()) return -1;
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
    if (Console::StopRequested()) return;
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
