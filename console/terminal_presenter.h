#ifndef QAV_CONSOLE_TERMINAL_PRESENTER_H_
#define QAV_CONSOLE_TERMINAL_PRESENTER_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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
/// frame goes out at every Frame and Finish; once attached to a console, a thread of its own
/// also sends what changed at most kFrameIntervalMs after the last frame, so the terminal keeps
/// up while the program is blocked in a file call. A full redraw follows RequestRedraw.
class TerminalPresenter final : public Presenter {
 public:
  static constexpr int kFrameIntervalMs = 30;

  /// `fd` is the terminal; `cp437`: the terminal shows code page 437 bytes itself; without
  /// `colour` (NO_COLOR) no colour is sent.
  TerminalPresenter(int fd, bool cp437, bool colour = true);
  /// Stops the frame thread and restores the terminal.
  ~TerminalPresenter() override;

  /// Starts the frame thread on `screen`.
  void Attach(const Screen& screen, std::mutex& model_lock) override;
  /// Stops the frame thread; only Frame and Finish draw afterwards.
  void Detach() override;
  void Changed(const Screen& screen) override;
  void Frame(const Screen& screen) override;
  void Finish(const Screen& screen) override;
  void Invalidate() override;
  void MakeRoomForMessage() override;

 private:
  void QuerySize();
  void RunFrameThread();
  /// Waits up to `milliseconds` (-1: no limit) for a wake; false when the thread must end.
  bool WaitForWake(int milliseconds);
  /// Draws from the frame thread when the model moved on; false when it had not.
  bool FrameFromThread();
  /// Marks the thread idle when everything is shown; false (and not idle) when not.
  bool GoIdle();
  /// A full redraw at the terminal's size now, when one was asked for; frame_lock_ held.
  void TakeRedraw();
  /// Renders `screen` into buffer_; frame_lock_ held, and the model readable.
  void Render(const Screen& screen);
  /// Writes buffer_ unless the terminal is handed back; frame_lock_ held.
  void Send(bool from_frame_thread);

  int fd_;
  bool cp437_;
  bool colour_;
  std::mutex frame_lock_;  // everything below, and the writes to fd_
  int columns_ = Screen::kColumns;
  int rows_ = Screen::kRows;
  bool registered_ = false;
  TerminalFrame shown_;
  std::uint64_t shown_version_ = 0;
  std::chrono::steady_clock::time_point last_frame_;
  std::string buffer_;

  const Screen* screen_ = nullptr;
  std::mutex* model_lock_ = nullptr;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> idle_{true};
  std::atomic<bool> stopping_{false};
};

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_PRESENTER_H_
