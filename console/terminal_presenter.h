#ifndef QAV_CONSOLE_TERMINAL_PRESENTER_H_
#define QAV_CONSOLE_TERMINAL_PRESENTER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"
#include "console/frame_thread.h"
#include "console/terminal_sequences.h"

namespace qav {

/// What the terminal shows now, as far as the presenter sent it.
struct TerminalFrame {
  std::array<Cell, Screen::kColumns * Screen::kRows> cells;
  /// False until a full frame was sent, and again after the terminal was disturbed.
  bool valid = false;
};

/// Appends to `out` the bytes that turn `shown` into `screen` on a terminal of `columns` x `rows`
/// (clipped to it), with the terminal's `sequences` only, and records the result in `shown`. A
/// cell's look is always sent in full; characters go out in `charset` (raw code page 437 bytes
/// with stand-ins for the control bytes). The terminal's bottom-right cell is left alone where
/// writing it would scroll. Ends with the cursor at the model's cursor (inside the terminal).
void RenderFrame(const Screen& screen, const TerminalSequences& sequences, Charset charset,
                 int columns, int rows, TerminalFrame& shown, std::string& out);

/// A terminal's size in cells.
struct TerminalSize {
  int columns;
  int rows;
  bool operator==(const TerminalSize&) const = default;
};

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

  /// `fd` is the terminal, drawn on with its `sequences` only and the characters in `charset`;
  /// `write` sends each frame (by default whole to `fd`).
  TerminalPresenter(int fd, TerminalSequences&& sequences, Charset charset, FrameWriter write = {});
  /// Stops the frame thread and restores the terminal.
  ~TerminalPresenter() override;

  /// After Finish: the size of the terminal when a frame was last drawn on one smaller than the
  /// screen (part of the screen not shown); nullopt when every frame was whole.
  std::optional<TerminalSize> Clipped() const { return clipped_; }

  /// Starts the frame thread on `source`; true when it runs.
  bool Attach(ScreenSource& source) override;
  /// Stops the frame thread; only Frame and Finish draw afterwards.
  void Detach() override;
  void Changed() override;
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
  TerminalSequences sequences_;
  Charset charset_;
  FrameWriter write_;
  ScreenSource* source_ = nullptr;
  FrameThread frames_;
  std::atomic<bool> invalidated_{false};

  // The frame thread's while it runs, the program thread's otherwise.
  int columns_ = Screen::kColumns;
  int rows_ = Screen::kRows;
  bool registered_ = false;
  bool redraw_ = false;
  std::optional<TerminalSize> clipped_;
  TerminalFrame shown_;
  std::uint64_t shown_version_ = 0;
  std::string buffer_;

  // The program thread's.
  bool room_made_ = false;
};

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_PRESENTER_H_
