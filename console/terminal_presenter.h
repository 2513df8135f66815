#ifndef QAV_CONSOLE_TERMINAL_PRESENTER_H_
#define QAV_CONSOLE_TERMINAL_PRESENTER_H_

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace qav {

/// What the terminal shows now, as far as the presenter sent it.
struct TerminalFrame {
  std::array<Cell, Screen::kColumns * Screen::kRows> cells;
  /// False until a full frame was sent, and again after the terminal was disturbed.
  bool valid = false;
};

/// Appends to `out` the bytes that turn `shown` into `screen` on a terminal of `columns` x `rows`
/// (clipped to it), and records the result in `shown`. A cell's colours are always sent in full,
/// or none at all without `colour` (blinking stays); `cp437` sends characters as raw code page
/// 437 bytes instead of UTF-8. Ends with the cursor at the model's cursor (inside the terminal).
void RenderFrame(const Screen& screen, int columns, int rows, bool cp437, TerminalFrame& shown,
                 std::string& out, bool colour = true);

/// True when the presenter can draw on a terminal of type `term` (the value of TERM): the
/// common ANSI terminals and their variants. Unset (nullptr), empty, "dumb" and unknown types
/// are false: such a run is presented headless.
bool TerminalTypeKnown(const char* term);

/// Draws the model on a terminal by difference against the last frame, each frame one write. A
/// frame goes out at every Frame and Finish, and on Changed at most every kFrameIntervalMs.
class TerminalPresenter final : public Presenter {
 public:
  static constexpr std::uint64_t kFrameIntervalMs = 30;

  /// `fd` is the terminal; `cp437`: the terminal shows code page 437 bytes itself; without
  /// `colour` (NO_COLOR) no colour is sent.
  TerminalPresenter(int fd, bool cp437, Clock& clock, bool colour = true);
  ~TerminalPresenter() override;

  void Changed(const Screen& screen) override;
  void Frame(const Screen& screen) override;
  void Finish(const Screen& screen) override;
  void Invalidate() override { shown_.valid = false; }
  void MakeRoomForMessage() override;

 private:
  void QuerySize();

  int fd_;
  bool cp437_;
  Clock& clock_;
  bool colour_;
  int columns_ = Screen::kColumns;
  int rows_ = Screen::kRows;
  bool registered_ = false;
  TerminalFrame shown_;
  std::uint64_t shown_version_ = 0;
  std::uint64_t last_frame_ms_ = 0;
  std::string buffer_;
};

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_PRESENTER_H_
