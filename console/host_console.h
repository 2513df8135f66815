#ifndef QAV_CONSOLE_HOST_CONSOLE_H_
#define QAV_CONSOLE_HOST_CONSOLE_H_

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/terminal_presenter.h"

namespace qav {

/// The console of a program run on the host, its presenter and keyboard chosen by what standard
/// output and standard input are (a terminal, or a pipe or file). The screen is drawn on
/// standard output when it is a terminal whose type (TERM) has a terminfo entry with cursor
/// addressing, with that entry's sequences only; without colours when NO_COLOR is set and not
/// empty. A program that `reads_keys` from a terminal while its output goes elsewhere draws on
/// the controlling terminal. Otherwise the run is headless. The characters go out as UTF-8 where
/// the locale's character set is UTF-8 and as plain ASCII stand-ins where it is not; as raw code
/// page 437 bytes to a terminal where QAV_CHARSET is cp437.
///
/// Keys typed at a terminal that the screens cannot be drawn on (TERM unset, "dumb" or unknown)
/// show in the console as `!console().KeysScripted() && !console().presenter().Watched()`: a
/// person types, and nothing but plain text reaches them.
class HostConsole {
 public:
  explicit HostConsole(bool reads_keys = false);
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;
  Console& console() { return *console_; }

  /// After the run: the terminal's size when the screen was last drawn on one smaller than
  /// itself; nullopt when it was always shown whole, or not drawn at all.
  std::optional<TerminalSize> ClippedTerminal() const;

 private:
  /// The terminal the screen can be drawn on, opened as /dev/tty when it is not standard output
  /// (own_tty_fd_); -1 when there is none.
  int ScreenTerminal(bool reads_keys, bool terminal_in);

  int own_tty_fd_ = -1;
  TerminalPresenter* terminal_presenter_ = nullptr;  // presenter_, when it draws on a terminal
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<Console> console_;
};

/// Keys from a pipe or a file: each byte one key code as it stands, a line end (LF, CR or
/// CR LF) one Enter, the end of the input kEndOfInput.
class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd) {}
  int NextKey() override;
  void SkipRestOfLine() override;
  bool Scripted() const override { return true; }
  std::optional<std::string> PeekLine() override;

 private:
  int ReadByte();   // -1 at the end
  int ReadInput();  // the next byte from the descriptor, -1 at the end

  int fd_;
  std::deque<int> peeked_;  // bytes PeekLine read ahead, the end of input as -1
  bool skip_lf_ = false;
  bool at_line_start_ = true;
};

/// The real millisecond clock.
class HostClock final : public Clock {
 public:
  void Sleep(int milliseconds) override;
  std::uint64_t NowMilliseconds() override;
};

/// On a terminal a tone is one BEL when it starts (never more than one per 100 ms); headless,
/// the speaker is silent.
class HostSpeaker final : public Speaker {
 public:
  HostSpeaker(int fd, bool terminal, Clock& clock) : fd_(fd), terminal_(terminal), clock_(clock) {}
  void Tone(int hertz) override;
  void Silence() override {}
  void Beep() override { Tone(800); }

 private:
  int fd_;
  bool terminal_;
  Clock& clock_;
  std::uint64_t last_bell_ = 0;
  bool rang_ = false;
};

}  // namespace qav

#endif  // QAV_CONSOLE_HOST_CONSOLE_H_
