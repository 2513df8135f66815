/*
 * Runs a Console on the process's standard streams, the monotonic clock and the terminal bell.
 * Input is read byte by byte and handed on as keys, each line end as a single 13. A signal can
 * interrupt the waits for input and for time, which then ask Console::BreakRequested whether to
 * give up or go on.
 */
#include "common/host_console.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/headless_presenter.h"

namespace qav {

HostConsole::HostConsole() {
  bool terminal_out = isatty(STDOUT_FILENO) != 0;
  clock_ = std::make_unique<HostClock>();
  presenter_ = std::make_unique<HeadlessPresenter>(STDOUT_FILENO);
  keyboard_ = std::make_unique<StreamKeyboard>(STDIN_FILENO);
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
      if (Console::BreakRequested()) return -1;
      continue;
    }
    return -1;
  }
}

// A CR is reported at once and the LF that may follow is dropped at the next call, since waiting
// for it could block. "A\r\nB" gives A, 13, B.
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
  // nanosleep puts the time left into `rest`, so an interrupted sleep resumes without starting
  // over.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    if (Console::BreakRequested()) return;
  }
}

std::uint64_t HostClock::NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void HostSpeaker::Tone(int /*hertz*/) {
  if (!terminal_) return;
  std::uint64_t now = clock_.NowMilliseconds();
  // At most one bell per 100 ms; `rang_` lets the first one through whatever the clock reads.
  if (rang_ && now - last_bell_ < 100) return;
  rang_ = true;
  last_bell_ = now;
  ssize_t ignored = write(fd_, "\a", 1);
  (void)ignored;
}

}  // namespace qav
