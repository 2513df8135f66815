/*
 * Blocks the night on its door watch until a steady-clock deadline that the first Wait fixes and
 * Spent and Left measure against.
 */
#include "maint/night_wait.h"

#include <algorithm>
#include <array>

#include "console/stop_request.h"

namespace qav {

bool NightWait::Spent() const {
  return started_ && std::chrono::steady_clock::now() - *started_ >= allowance_;
}

std::chrono::milliseconds NightWait::Left() const {
  if (!started_) return allowance_;
  // Elapsed time is cut to whole milliseconds: 999.6 of 1000 leaves 1, so Left is not 0 before
  // Spent is true.
  auto left = allowance_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - *started_);
  return std::max(left, std::chrono::milliseconds(0));
}

bool NightWait::Wait(std::chrono::milliseconds most) {
  const auto now = std::chrono::steady_clock::now();
  if (!started_) started_ = now;
  const auto end = *started_ + allowance_;
  if (now >= end) return false;
  const auto until = std::min(end, now + most);
  const std::array<int, 1> stop{StopWakeFd()};
  const bool stoppable = stop[0] >= 0;
  if (watch_.Wait(until, stoppable ? std::span<const int>(stop) : std::span<const int>()) ==
      Woken::kAlso) {
    // Left undrained, this wake would end the next wait too.
    DrainStopWake();
  }
  console_.EndIfStopRequested();
  // True even if time ran out during this wait; the next call returns false.
  return true;
}

}  // namespace qav
