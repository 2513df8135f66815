/*
 * Turns a terminal's bytes into keys, handed out one at a time. Construction saves the terminal's
 * modes and goes raw; destruction puts them back. NextKey repeats ReadMore until keys_ holds
 * something, and ReadMore polls the terminal together with the stop descriptor.
 */
#include "console/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/stop_request.h"
#include "console/terminal_state.h"

namespace qav {

TerminalKeyboard::TerminalKeyboard(int fd, bool utf8, Clock& clock)
    : fd_(fd), clock_(clock), decoder_(utf8) {
  EnterRawMode();
}

TerminalKeyboard::~TerminalKeyboard() {
  // When raw_ is false the modes were not changed, and saved_ may never have been filled.
  if (raw_) tcsetattr(fd_, TCSADRAIN, &saved_);
}

void TerminalKeyboard::EnterRawMode() {
  if (tcgetattr(fd_, &saved_) != 0) return;
  RegisterTerminalModes(fd_, saved_);  // before the change, so every way out undoes it
  struct termios raw = saved_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl-C stays the terminal's interrupt: the break
  raw.c_cflag |= CS8;
  // With a minimum of 0, read could return 0 without a hang-up, which ReadMore would take for the
  // end.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  RegisterRawModes(fd_, raw);
  raw_ = tcsetattr(fd_, TCSADRAIN, &raw) == 0;
}

bool TerminalKeyboard::ReadMore() {
  int wait = decoder_.WaitMilliseconds(clock_.NowMilliseconds());
  pollfd fds[2] = {{fd_, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
  int count = fds[1].fd >= 0 ? 2 : 1;
  int ready = poll(fds, static_cast<nfds_t>(count), wait);
  // Tested before the EINTR case, so a signal that requests a stop ends the wait instead of
  // restarting it.
  if (StopRequested()) return false;
  if (ready < 0) return errno == EINTR;
  if (count == 2 && (fds[1].revents & POLLIN)) DrainStopWake();
  std::uint64_t now = clock_.NowMilliseconds();
  // A wake-up without terminal input also lands here.
  if (ready == 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    for (int key : decoder_.Expire(now)) keys_.push_back(key);
    return true;
  }
  char bytes[256];
  ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;  // hang-up: nobody is left to type
  for (int key : decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), now)) {
    keys_.push_back(key);
  }
  return true;
}

int TerminalKeyboard::NextKey() {
  while (keys_.empty()) {
    if (!ReadMore()) return kEndOfInput;
  }
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalKeyboard::Discard() {
  // Drops decoded keys first, then input the kernel still holds.
  keys_.clear();
  tcflush(fd_, TCIFLUSH);
}

}  // namespace qav
