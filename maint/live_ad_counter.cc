#include "maint/live_ad_counter.h"

#include <chrono>
#include <thread>

#include "files/file_holder.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

// The door rewrites STATS.DAT by cutting it and writing its six bytes: a read that meets the
// file cut waits a moment for the bytes rather than failing the night. A file that stays short
// is what a full disk left, and ends the run with 100.
constexpr int kShortReadTries = 100;
constexpr auto kShortReadWait = std::chrono::milliseconds(1);

// A file system keeps change times to a tick of its clock (two seconds on FAT): a write in the
// tick of the mark is followed by a touch of the times until the clock has moved on.
constexpr auto kChangeTimeTick = std::chrono::milliseconds(1);
constexpr int kChangeTimeTries = 3000;

}  // namespace

void LiveAdCounter::Open(Where where) {
  if (stats_.is_open()) {
    FileFacts named;
    if (FileStatus status = files_.Examine(kStatsFileName, &named); !status.ok())
      Fail(status, where);
    if (named.SameFile(stats_.Facts(where))) return;
    Close(where);
  }
  stats_.Open(kStatsFileName, Access::kReadWrite, where);
  ReadRecord(where);
}

StatsRecord ReadStatsRecord(File& stats, std::source_location where) {
  StatsRecord record;
  for (int tries = 1; tries < kShortReadTries; ++tries) {
    if (stats.ReadAt(0, record.bytes.data(), StatsRecord::kSize, where) == StatsRecord::kSize)
      return record;
    std::this_thread::sleep_for(kShortReadWait);
  }
  stats.ReadAllAt(0, record.bytes.data(), StatsRecord::kSize, where);
  return record;
}

StatsRecord LiveAdCounter::ReadRecord(Where where) { return ReadStatsRecord(stats_, where); }

std::optional<FileFacts> LiveAdCounter::Hold(NightWait& wait, Where where) {
  Open(where);
  for (;;) {
    int holder = stats_.LockRange(0, StatsRecord::kSize, where);
    if (holder == 0) break;
    if (!wait.Pause()) {
      holder_ = DescribeProcess(holder);
      return std::nullopt;
    }
  }
  locked_ = true;
  held_record_ = ReadRecord(where);
  return stats_.Facts(where);
}

void LiveAdCounter::MoveChangeTimePast(const FileFacts& mark, Where where) {
  for (int tries = 0; tries < kChangeTimeTries; ++tries) {
    FileFacts now = stats_.Facts(where);
    if (!now.Unchanged(mark)) return;
    std::this_thread::sleep_for(kChangeTimeTick);
    stats_.MarkChanged(where);
  }
}

void LiveAdCounter::Lower(std::uint64_t drops, const FileFacts& mark, Where where) {
  StatsRecord record = ReadRecord(where);
  auto count = static_cast<std::uint16_t>(record.LiveAdCount());
  record.SetLiveAdCount(static_cast<std::int16_t>(count - static_cast<std::uint16_t>(drops)));
  stats_.WriteAt(0, record.bytes.data(), StatsRecord::kSize, where);
  last_written_ = record.LiveAdCount();
  // A later run tells this write from none by the change time alone: it must not read as the
  // mark, and must be on the disk before the record says the drops came off.
  MoveChangeTimePast(mark, where);
  stats_.Sync(where);
  LetGo(where);
}

void LiveAdCounter::LetGo(Where where) {
  if (!locked_) return;
  locked_ = false;
  stats_.UnlockRange(0, StatsRecord::kSize, where);
}

void LiveAdCounter::Close(Where where) {
  locked_ = false;  // the lock goes with the handle
  if (stats_.is_open()) stats_.Close(where);
}

std::int16_t ReadLiveAdCount(FileSystem& files) {
  File stats(files);
  stats.Open(kStatsFileName, Access::kReadOnly);
  StatsRecord record = ReadStatsRecord(stats, std::source_location::current());
  stats.Close();
  return record.LiveAdCount();
}

}  // namespace qav
