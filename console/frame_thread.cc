#include "console/frame_thread.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <system_error>

#include "console/terminal_state.h"
#include "console/wake_pipe.h"

namespace qav {

namespace {

using SteadyClock = std::chrono::steady_clock;

/// Blocks the signals a handler acts on, so they come to the program's own thread; faults and
/// the terminal's stops for a background job stay as they are.
sigset_t FrameThreadSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTTOU, SIGTTIN}) sigdelset(&set, kept);
  return set;
}

/// Whole milliseconds from `now` to `then`, rounded up so a sleep never ends before it.
int MillisecondsUntil(SteadyClock::time_point then, SteadyClock::time_point now) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now);
  return static_cast<int>(left.count());
}

}  // namespace

FrameThread::~FrameThread() { Stop(); }

bool FrameThread::Start(Painter& painter) {
  if (Running()) return true;
  if (!OpenWakePipe(wake_)) return false;
  painter_ = &painter;
  stopping_.store(false);
  woken_.store(false);
  idle_.store(true);  // the first change wakes it
  sigset_t blocked = FrameThreadSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had (EAGAIN at the process limit): the owner draws at its own steps.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!Running()) {
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    idle_.store(false);
    return false;
  }
  RegisterPresenterWake(wake_[1]);
  return true;
}

void FrameThread::Stop() {
  if (!Running()) return;
  RegisterPresenterWake(-1);  // before the descriptor number can be used again
  stopping_.store(true);
  Wake(wake_[1]);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  idle_.store(false);
}

void FrameThread::Changed() {
  if (idle_.load() && idle_.exchange(false)) Nudge();
}

bool FrameThread::Ask() {
  if (!Running()) return false;
  std::unique_lock hold(asks_lock_);
  std::uint64_t ticket = ++asked_;
  hold.unlock();
  Nudge();
  hold.lock();
  answered_changed_.wait(hold, [&] { return answered_ >= ticket; });
  return true;
}

void FrameThread::Nudge() {
  if (!woken_.exchange(true)) Wake(wake_[1]);
}

void FrameThread::Run() {
  for (int wait = -1; Sleep(wait);) wait = Step();
}

bool FrameThread::Sleep(int milliseconds) {
  pollfd wake{wake_[0], POLLIN, 0};
  // No sleep at all (the look right after a frame) leaves a wake byte for the next sleep.
  if (milliseconds != 0 && poll(&wake, 1, milliseconds) > 0) DrainWake(wake_[0]);
  idle_.store(false);
  // After the drain: a wake from here on writes a byte of its own, and the look that follows
  // sees everything asked before the wakes already drained.
  woken_.exchange(false);
  return !stopping_.load();
}

bool FrameThread::Asked() {
  std::lock_guard hold(asks_lock_);
  return asked_ > answered_;
}

int FrameThread::Step() {
  if (Asked()) {
    PaintAsked();
    return 0;
  }
  if (!painter_->Behind()) {
    behind_since_.reset();
    return GoIdle() ? -1 : 0;
  }
  SteadyClock::time_point now = SteadyClock::now();
  if (!behind_since_) behind_since_ = now;
  SteadyClock::time_point due = std::max(*behind_since_ + std::chrono::milliseconds(kSettleMs),
                                         last_paint_ + std::chrono::milliseconds(kIntervalMs));
  if (now < due) return MillisecondsUntil(due, now);
  PaintAsked();
  return 0;
}

void FrameThread::PaintAsked() {
  std::uint64_t serving;
  {
    std::lock_guard hold(asks_lock_);
    serving = asked_;
  }
  painter_->Paint();
  last_paint_ = SteadyClock::now();
  behind_since_.reset();
  {
    std::lock_guard hold(asks_lock_);
    answered_ = serving;
  }
  answered_changed_.notify_all();
}

bool FrameThread::GoIdle() {
  // Said before the look, so that a change made after the look is sure to wake the thread.
  idle_.store(true);
  if (!painter_->Behind() && !Asked()) return true;
  idle_.store(false);
  return false;
}

}  // namespace qav
