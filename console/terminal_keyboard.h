#ifndef QAV_CONSOLE_TERMINAL_KEYBOARD_H_
#define QAV_CONSOLE_TERMINAL_KEYBOARD_H_

#include <termios.h>

#include <deque>

#include "console/console.h"
#include "console/key_decoder.h"

namespace qav {

/// Keys from a terminal: raw mode without echo (Ctrl-C still raises SIGINT, which is the
/// break), bytes decoded by KeyDecoder. The modes are put back on every way out.
class TerminalKeyboard final : public Keyboard {
 public:
  /// `fd` is the terminal; `utf8`: it sends UTF-8 (otherwise code page 437 bytes).
  TerminalKeyboard(int fd, bool utf8, Clock& clock);
  ~TerminalKeyboard() override;

  /// The next key; kEndOfInput when the terminal is gone or a break or exit interrupted the wait.
  int NextKey() override;
  void Discard() override;

 private:
  void EnterRawMode();
  /// Waits for bytes or the decoder's timeout; false when the wait must end (gone, stop).
  bool ReadMore();

  int fd_;
  Clock& clock_;
  KeyDecoder decoder_;
  std::deque<int> keys_;
  bool raw_ = false;
  struct termios saved_ {};
};

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_KEYBOARD_H_
