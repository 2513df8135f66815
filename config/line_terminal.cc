#include "config/line_terminal.h"

#include <unistd.h>

#include <cerrno>

#include "console/stop_request.h"
#include "console/terminal_state.h"
#include "files/write_all.h"

namespace qav {

HostLineTerminal::HostLineTerminal()
    : in_fd_(STDIN_FILENO), out_fd_(isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO) {
  if (tcgetattr(in_fd_, &modes_before_) != 0) return;
  // The terminal's own line editing, as a shell leaves it: the erase and kill keys, echo, CR
  // taken as the line end, Ctrl-C and Ctrl-Z as signals.
  struct termios lines = modes_before_;
  lines.c_lflag |= static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN);
  lines.c_iflag |= static_cast<tcflag_t>(ICRNL);
  lines.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  // The keyboard's raw modes are what a stop and fg put back: these instead.
  RegisterRawModes(in_fd_, lines);
  modes_changed_ = tcsetattr(in_fd_, TCSADRAIN, &lines) == 0;
}

HostLineTerminal::~HostLineTerminal() {
  if (!modes_changed_) return;
  RegisterRawModes(in_fd_, modes_before_);
  tcsetattr(in_fd_, TCSADRAIN, &modes_before_);
}

void HostLineTerminal::Write(std::string_view text) { WriteAll(out_fd_, text); }

std::optional<std::string> HostLineTerminal::ReadLine() {
  for (;;) {
    if (std::size_t end = typed_.find('\n'); end != std::string::npos) {
      std::string line = typed_.substr(0, end);
      typed_.erase(0, end + 1);
      return line;
    }
    char bytes[512];
    ssize_t n = read(in_fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) {
      if (StopRequested()) return std::nullopt;
      continue;
    }
    if (n <= 0) {
      // Ctrl-D after some characters gives them without a line end; at a line's start, the end.
      if (typed_.empty()) return std::nullopt;
      std::string line = std::move(typed_);
      typed_.clear();
      return line;
    }
    typed_.append(bytes, static_cast<std::size_t>(n));
  }
}

}  // namespace qav
