/*
 * Holds a process-wide SIGRTMIN action and a POSIX timer for one object's lifetime, so objects
 * that overlap must end in reverse order of their making.
 */
#include "files/wait_timer.h"

namespace qav {

namespace {

// Needed though empty: an ignored signal would interrupt nothing, and the default action would end
// the process.
void OnWaitOver(int) {}

}  // namespace

WaitTimer::WaitTimer(std::chrono::milliseconds wait) {
  struct sigaction action {};
  action.sa_handler = OnWaitOver;
  sigemptyset(&action.sa_mask);
  sigaction(SIGRTMIN, &action, &previous_);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN;
  made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  itimerspec when{};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  when.it_value.tv_sec = static_cast<time_t>(seconds.count());
  when.it_value.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count());
  // An all-zero first time would leave the timer disarmed, so a wait of 0 ms becomes 1 ns.
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  when.it_interval.tv_nsec = 50'000'000;
  if (made_) timer_settime(timer_, 0, &when, nullptr);
}

WaitTimer::~WaitTimer() {
  // The timer goes before its handler does, so it raises no new signal under the old action.
  if (made_) timer_delete(timer_);
  sigaction(SIGRTMIN, &previous_, nullptr);
}

}  // namespace qav
