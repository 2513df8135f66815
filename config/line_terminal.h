#ifndef QAV_CONFIG_LINE_TERMINAL_H_
#define QAV_CONFIG_LINE_TERMINAL_H_

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace qav {

/// A terminal the set-up talks to line by line, where no screen can be drawn on it: plain text
/// out, each answer read as a line typed with the terminal's own line editing.
class LineTerminal {
 public:
  virtual ~LineTerminal() = default;
  /// Writes `text` as it stands; lines end in "\n".
  virtual void Write(std::string_view text) = 0;
  /// The next line typed, without its line end; nullopt when the input has ended (Ctrl-D at the
  /// start of a line) or when a Ctrl-C or a signal ended the wait (StopRequested()).
  virtual std::optional<std::string> ReadLine() = 0;
};

/// The sysop's terminal: keys from standard input, which is switched to canonical mode with echo
/// while the object lives (also after Ctrl-Z and fg) and then given back the modes it had; text
/// to standard output when it is a terminal, else to standard error.
class HostLineTerminal final : public LineTerminal {
 public:
  HostLineTerminal();
  ~HostLineTerminal() override;
  HostLineTerminal(const HostLineTerminal&) = delete;
  HostLineTerminal& operator=(const HostLineTerminal&) = delete;

  void Write(std::string_view text) override;
  std::optional<std::string> ReadLine() override;

 private:
  int in_fd_;
  int out_fd_;
  bool modes_changed_ = false;
  struct termios modes_before_ {};
  std::string typed_;  // bytes read past the last line end
};

}  // namespace qav

#endif  // QAV_CONFIG_LINE_TERMINAL_H_
