#ifndef QAV_MAINT_NIGHT_WAIT_H_
#define QAV_MAINT_NIGHT_WAIT_H_

#include <chrono>
#include <optional>

#include "console/console.h"

namespace qav {

/// The night's one allowance for waiting on others: a door holding an ad file open for writing,
/// a door's lock on STATS.DAT, a door still writing to a file the night has replaced. It starts
/// at the first wait and lasts the allowance in all, so no night waits longer than --busy-wait
/// however many files are held. Between two looks the night pauses a few milliseconds; Ctrl-C
/// and the exit signals end the run in a pause as at any step of the console.
class NightWait {
 public:
  NightWait(Console& console, std::chrono::milliseconds allowance)
      : console_(console), allowance_(allowance) {}

  /// Pauses a moment and returns true; false at once when the allowance is spent.
  bool Pause();
  /// Whether the allowance is spent.
  bool Spent() const;

 private:
  Console& console_;
  std::chrono::milliseconds allowance_;
  std::optional<std::chrono::steady_clock::time_point> started_;
};

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_WAIT_H_
