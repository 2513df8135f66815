#ifndef QAV_MAINT_NIGHT_WAIT_H_
#define QAV_MAINT_NIGHT_WAIT_H_

#include <chrono>
#include <optional>

#include "console/console.h"
#include "files/door_watch.h"

namespace qav {

/// The night's one allowance for waiting on others (a door holding an ad file open for
/// writing, a door's lock on STATS.DAT, a door still writing to a file the night replaced), and
/// its one way to wait: blocked until a door does something at a file the night watches, a
/// lease of the night's is wanted, or the time is up. The allowance starts at the first wait
/// and lasts for all of them, so no night waits longer than --busy-wait however many files are
/// held. Ctrl-C and the exit signals end the run in a wait at once.
class NightWait {
 public:
  NightWait(Console& console, std::chrono::milliseconds allowance)
      : console_(console), allowance_(allowance) {}

  /// The notices of the files the night watches.
  DoorWatch& watch() { return watch_; }

  /// Waits for something to be heard, for at most `most` and never past the allowance; false at
  /// once when the allowance is spent.
  bool Wait(std::chrono::milliseconds most = std::chrono::hours(24));
  /// Whether the allowance is spent.
  bool Spent() const;
  /// The time of the allowance left; all of it before the first wait.
  std::chrono::milliseconds Left() const;

 private:
  Console& console_;
  std::chrono::milliseconds allowance_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  DoorWatch watch_;
};

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_WAIT_H_
