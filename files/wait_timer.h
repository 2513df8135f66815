#ifndef QAV_FILES_WAIT_TIMER_H_
#define QAV_FILES_WAIT_TIMER_H_

// Ends a lock call that waits (flock, a record lock) once a wait is over: a timer signal whose
// handler does nothing, without SA_RESTART, so the call returns EINTR. After its first time it
// comes again every 50 ms, for a call that began just after it.

#include <signal.h>
#include <time.h>

#include <chrono>

namespace qav {

class WaitTimer {
 public:
  explicit WaitTimer(std::chrono::milliseconds wait);
  ~WaitTimer();
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

 private:
  timer_t timer_{};
  bool made_ = false;
  struct sigaction previous_ {};
};

}  // namespace qav

#endif  // QAV_FILES_WAIT_TIMER_H_
