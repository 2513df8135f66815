#include "night/stats_read.h"

#include <chrono>
#include <source_location>

namespace qav {

namespace {

// How long a look waits for a door cutting STATS.DAT to write its six bytes again.
constexpr auto kCutWait = std::chrono::milliseconds(100);

}  // namespace

std::optional<StatsRecord> TryReadStats(File& stats, DoorWatch& watch) {
  StatsRecord record;
  if (stats.ReadAt(0, record.bytes.data(), StatsRecord::kSize) == StatsRecord::kSize) return record;
  // Heard from before the next read: the door's write after it wakes the wait.
  const int heard = stats.Watch(watch);
  const auto until = std::chrono::steady_clock::now() + kCutWait;
  bool whole = false;
  while (
      !(whole = stats.ReadAt(0, record.bytes.data(), StatsRecord::kSize) == StatsRecord::kSize) &&
      heard >= 0 && std::chrono::steady_clock::now() < until) {
    watch.Wait(until);
    watch.Take(heard);
  }
  if (heard >= 0) watch.Remove(heard);
  if (!whole) return std::nullopt;
  return record;
}

StatsRecord ReadStats(File& stats, DoorWatch& watch) {
  std::optional<StatsRecord> record = TryReadStats(stats, watch);
  if (!record) stats.FailShortRead(std::source_location::current());
  return *record;
}

}  // namespace qav
