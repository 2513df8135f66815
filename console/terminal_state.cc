#include "console/terminal_state.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "console/terminal_sequences.h"
#include "console/wake_pipe.h"
#include "files/write_all.h"

namespace qav {

namespace {

// Everything here is read by signal handlers: plain atomics, and the termios copies written
// once before the descriptor that publishes them.
std::atomic<int> modes_fd{-1};
struct termios saved_modes;
std::atomic<int> raw_fd{-1};
struct termios raw_modes;
std::atomic<int> presenter_fd{-1};
std::atomic<const TerminalSequences*> presenter_sequences{nullptr};
std::atomic<int> presenter_wake_fd{-1};
// Row and column in one word, so a handler never reads a new column with an old row.
std::atomic<int> restore_cursor{1 << 16 | 1};
std::atomic<bool> restored{false};
std::atomic<bool> frames_held{false};
std::atomic<bool> frame_in_flight{false};
std::atomic<bool> redraw_requested{false};

// A frame thread's write ends within a moment unless the terminal stopped reading; a handler
// that waits for it gives up after this long rather than keep a stop or an exit waiting.
constexpr int kFrameWaitMs = 250;

/// Sequences gathered for one write, in a buffer a signal handler may use.
class RestoreWriter {
 public:
  explicit RestoreWriter(int fd) : fd_(fd) {}
  ~RestoreWriter() { Flush(); }
  void Append(const std::string& sequence) {
    if (sequence.size() > sizeof buffer_ - used_) Flush();
    if (sequence.size() > sizeof buffer_) {
      WriteAll(fd_, sequence.data(), sequence.size());
      return;
    }
    std::copy(sequence.begin(), sequence.end(), buffer_ + used_);
    used_ += sequence.size();
  }

 private:
  void Flush() {
    if (used_ > 0) WriteAll(fd_, buffer_, used_);
    used_ = 0;
  }
  int fd_;
  char buffer_[256];
  std::size_t used_ = 0;
};

/// Modes back, attributes reset, autowrap on, the cursor shown where the program left it.
void PutTerminalBack() {
  int saved_errno = errno;
  if (int fd = modes_fd.load(); fd >= 0) tcsetattr(fd, TCSADRAIN, &saved_modes);
  int fd = presenter_fd.load();
  const TerminalSequences* sequences = presenter_sequences.load();
  if (fd >= 0 && sequences != nullptr) {
    int cursor = restore_cursor.load();
    RestoreWriter out(fd);
    out.Append(sequences->reset);
    out.Append(sequences->wrap_on);
    out.Append(sequences->Move(std::clamp(cursor & 0xFFFF, 1, Screen::kColumns),
                               std::clamp(cursor >> 16, 1, Screen::kRows)));
    out.Append(sequences->show_cursor);
  }
  errno = saved_errno;
}

/// No frame starts from here on, and one being written from the frame thread has ended.
void HoldFrames() {
  frames_held.store(true);
  timespec millisecond{0, 1000000};
  for (int waited = 0; frame_in_flight.load() && waited < kFrameWaitMs; ++waited) {
    nanosleep(&millisecond, nullptr);
  }
}

}  // namespace

void RegisterTerminalModes(int fd, const struct termios& modes) {
  saved_modes = modes;
  modes_fd.store(fd);
  restored.store(false);
}

void RegisterRawModes(int fd, const struct termios& modes) {
  raw_modes = modes;
  raw_fd.store(fd);
}

void RegisterPresenterTerminal(int fd, const TerminalSequences& sequences) {
  presenter_sequences.store(&sequences);
  presenter_fd.store(fd);
}

void UnregisterPresenterTerminal() {
  presenter_fd.store(-1);
  presenter_sequences.store(nullptr);
}

void ReleaseTerminalHold() {
  restored.store(false);
  frames_held.store(false);
}

void RegisterPresenterWake(int fd) { presenter_wake_fd.store(fd); }

void SetRestoreCursor(int column, int row) { restore_cursor.store(row << 16 | column); }

void RestoreTerminal() {
  HoldFrames();
  if (restored.exchange(true)) return;
  PutTerminalBack();
}

void HandBackTerminal() {
  HoldFrames();
  // After the last restore the terminal is the shell's already; the cursor stays below.
  if (!restored.load()) PutTerminalBack();
}

void TakeBackTerminal() {
  if (restored.load()) return;
  int saved_errno = errno;
  if (int fd = raw_fd.load(); fd >= 0) tcsetattr(fd, TCSADRAIN, &raw_modes);
  errno = saved_errno;
  frames_held.store(false);
  RequestRedraw();
}

void RequestRedraw() {
  redraw_requested.store(true);
  Wake(presenter_wake_fd.load());
}

bool TakeRedrawRequest() { return redraw_requested.exchange(false); }

bool BeginFrameWrite(bool from_frame_thread) {
  if (!from_frame_thread) return !frames_held.load();
  frame_in_flight.store(true);
  if (!frames_held.load()) return true;
  frame_in_flight.store(false);
  return false;
}

void EndFrameWrite(bool from_frame_thread) {
  if (from_frame_thread) frame_in_flight.store(false);
}

}  // namespace qav
