#ifndef QAV_CONSOLE_TERMINAL_PRESENTER_H_
#define QAV_CONSOLE_TERMINAL_PRESENTER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/frame_thread.h"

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

/// Writes one frame's bytes whole to the terminal `fd`. Every frame of a presenter goes through
/// its writer; a test puts in its own to watch them.
using FrameWriter = std::function<void(int fd, std::string_view frame)>;

/// Draws the model on a terminal by difference against the last frame, each frame one write.
/// Once attached to a console, every frame is sent from a thread of its own (FrameThread): what
/// changed goes out within a frame interval, also while the program is blocked in a file call,
/// and Frame and Finish return once the model as it stands is on the terminal. A full redraw
/// follows RequestRedraw. When that thread cannot be started (no pipe, or a process limit
/// reached), the frames are drawn from the program's thread at Frame and Finish only.
class TerminalPresenter final : public Presenter, private FrameThread::Painter {
 public:
  static constexpr int kFrameIntervalMs = FrameThread::kIntervalMs;

  /// `fd` is the terminal; `cp437`: the terminal shows code page 437 bytes itself; without
  /// `colour` (NO_COLOR) no colour is sent; `write` sends each frame (by default whole to `fd`).
  TerminalPresenter(int fd, bool cp437, bool colour = true, FrameWriter write = {});
  /// Stops the frame thread and restores the terminal.
  ~TerminalPresenter() override;

  /// Starts the frame thread on `source`.
  void Attach(ScreenSource& source) override;
  /// Stops the frame thread; only Frame and Finish draw afterwards.
  void Detach() override;
  void Changed(const Screen& screen) override;
  void Frame(const Screen& screen) override;
  void Finish(const Screen& screen) override;
  void Invalidate() override;
  void MakeRoomForMessage() override;

 private:
  void QuerySize();
  bool Behind() override;
  void Paint() override;
  /// Renders `screen` into buffer_, the model readable meanwhile.
  void Render(const Screen& screen);
  /// Writes buffer_ unless the terminal is handed back.
  void Send(bool from_frame_thread);

  int fd_;
  bool cp437_;
  bool colour_;
  FrameWriter write_;
  ScreenSource* source_ = nullptr;
  FrameThread frames_;
  std::atomic<bool> invalidated_{false};

  // The frame thread's while it runs, the program thread's otherwise.
  int columns_ = Screen::kColumns;
  int rows_ = Screen::kRows;
  bool registered_ = false;
  bool redraw_ = false;
  TerminalFrame shown_;
  std::uint64_t shown_version_ = 0;
  std::string buffer_;
};

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_PRESENTER_H_
