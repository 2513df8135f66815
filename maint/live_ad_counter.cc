#include "maint/live_ad_counter.h"

#include <chrono>
#include <thread>

#include "files/run_time_error.h"

namespace qav {

namespace {

// The door rewrites STATS.DAT by cutting it and writing its six bytes: a read that meets the
// file cut waits a moment for the bytes rather than failing the night. A file that stays short
// is what a full disk left, and ends the run with 100.
constexpr int kShortReadTries = 100;
constexpr auto kShortReadWait = std::chrono::milliseconds(1);

}  // namespace

void LiveAdCounter::Open(Where where) {
  if (stats_.is_open()) return;
  stats_.Open(kStatsFileName, Access::kReadWrite, where);
  ReadRecord(where);
}

StatsRecord LiveAdCounter::ReadRecord(Where where) {
  StatsRecord record;
  for (int tries = 1; tries < kShortReadTries; ++tries) {
    if (stats_.ReadAt(0, record.bytes.data(), StatsRecord::kSize, where) == StatsRecord::kSize)
      return record;
    std::this_thread::sleep_for(kShortReadWait);
  }
  stats_.ReadAllAt(0, record.bytes.data(), StatsRecord::kSize, where);
  return record;
}

void LiveAdCounter::Lower(std::uint64_t drops, Where where) {
  if (drops == 0) return;
  Open(where);
  StatsRecord record = ReadRecord(where);
  auto count = static_cast<std::uint16_t>(record.LiveAdCount());
  record.SetLiveAdCount(static_cast<std::int16_t>(count - static_cast<std::uint16_t>(drops)));
  stats_.WriteAt(0, record.bytes.data(), StatsRecord::kSize, where);
}

void LiveAdCounter::Close(Where where) {
  if (stats_.is_open()) stats_.Close(where);
}

}  // namespace qav
