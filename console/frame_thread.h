#ifndef QAV_CONSOLE_FRAME_THREAD_H_
#define QAV_CONSOLE_FRAME_THREAD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace qav {

/// The one thread that sends a presenter's frames. The program's thread only says that the
/// model changed (Changed) or asks for a frame and waits until it is sent (Ask); the thread
/// paints what changed once it has settled, at most every kIntervalMs, so a program blocked in a
/// file call is on the terminal within an interval and a program writing fast costs a frame an
/// interval. Idle, it sleeps until the next change. Signals other than faults and the
/// terminal's stops are blocked on it, so every handler runs on the program's thread.
class FrameThread {
 public:
  static constexpr int kIntervalMs = 30;
  /// A change after a quiet time waits this long, so the steps of one change go out in one
  /// frame.
  static constexpr int kSettleMs = 4;

  /// What the thread does with its owner's terminal; called on the thread only.
  class Painter {
   public:
    /// True when the terminal does not show the model as it stands now.
    virtual bool Behind() = 0;
    /// Sends a frame of the model as it stands now.
    virtual void Paint() = 0;

   protected:
    ~Painter() = default;
  };

  FrameThread() = default;
  /// Stops the thread.
  ~FrameThread();
  FrameThread(const FrameThread&) = delete;
  FrameThread& operator=(const FrameThread&) = delete;

  /// Starts the thread; a redraw asked for (RequestRedraw) wakes it from then on. False when it
  /// cannot run (no pipe, or no thread: a process limit reached); nothing is started then.
  bool Start(Painter& painter);
  /// Ends the thread once the frame it paints is sent; a redraw asked for no longer wakes it.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  /// The model changed: the thread paints it within an interval. Cheap when the thread is
  /// awake already, as it is while the program writes fast.
  void Changed();
  /// Returns once a frame the thread began after this call was sent (or deferred from a
  /// terminal handed back), so the model as it stands now is on the terminal. False at once,
  /// nothing painted, when the thread does not run.
  bool Ask();

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  void Run();
  /// One look at the owner's terminal, a frame if one is due; how long to sleep then (-1: until
  /// woken).
  int Step();
  bool Asked();
  /// Paints, and answers every Ask made before the frame began.
  void PaintAsked();
  /// Sleeps until woken or `milliseconds` (-1: no limit) passed; false when the thread must end.
  bool Sleep(int milliseconds);
  /// Says the thread sleeps until woken; false (and awake) when the owner is behind after all.
  bool GoIdle();
  void Nudge();

  Painter* painter_ = nullptr;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> woken_{false};  // a wake byte is on its way, not yet acted on
  std::atomic<bool> idle_{false};   // asleep until woken: the next change must wake it
  std::atomic<bool> stopping_{false};

  std::mutex asks_lock_;  // asked_ and answered_
  std::condition_variable answered_changed_;
  std::uint64_t asked_ = 0;
  std::uint64_t answered_ = 0;

  // The thread's own.
  TimePoint last_paint_{};
  std::optional<TimePoint> behind_since_;
};

}  // namespace qav

#endif  // QAV_CONSOLE_FRAME_THREAD_H_
