#include "maint/stats_change.h"

#include <chrono>

#include "data/qav_directory.h"
#include "files/file_holder.h"
#include "files/run_time_error.h"
#include "maint/door_guard.h"
#include "night/stats_read.h"

namespace qav {

namespace {

// How long a door that came for STATS.DAT is given to finish its change: a door raises
// LiveAdCount in a moment.
constexpr auto kGrace = std::chrono::milliseconds(100);

void Put(File& file, const StatsRecord& stats) {
  file.WriteAt(0, stats.bytes.data(), StatsRecord::kSize);
}

// A door came for the old STATS.DAT while the night replaced it: its open waited for the
// night's lease, or (heard) it wrote there. Once it has let go, what it changed there is carried
// into the new file where it stands, while the night still holds that file to itself: a door that
// opens STATS.DAT by name meanwhile waits, and finds the new file with the change in it.
// Returns STATS.DAT's bytes as they stand under its name now.
StatsRecord CarryOver(Night& n, DoorGuard& guard, File& old_file, File& made,
                      const StatsRecord& read) {
  guard.LetIn();
  guard.Quiet(kGrace);
  const StatsRecord now = ReadStats(old_file, n.wait.watch());
  const StatsRecord current = ReadStats(made, n.wait.watch());
  if (now.bytes == read.bytes) return current;
  const StatsRecord with_the_doors = Carried(current, read, now);
  Put(made, with_the_doors);
  made.SyncData();
  return with_the_doors;
}

// A door holds STATS.DAT open for writing: the six bytes are written where they stand, under
// the record lock, what was read and what is written in the record before.
StatsChange LowerInPlace(Night& n, std::uint64_t owed) {
  File stats(n.files);
  stats.Open(kStatsFileName, Access::kReadWrite);
  if (int holder = stats.LockRange(0, StatsRecord::kSize, n.wait.Left()); holder != 0)
    return {std::nullopt, DescribeProcess(holder)};
  const StatsRecord read = ReadStats(stats, n.wait.watch());
  const StatsRecord written = Lowered(read, owed);
  n.record.stats.in_place = StatsEntry::InPlace{owed, read, written};
  n.Commit();
  Put(stats, written);
  stats.SyncData();
  stats.UnlockRange(0, StatsRecord::kSize);
  n.record.stats.owed -= owed;
  n.record.stats.in_place.reset();
  n.Commit();
  stats.Close();
  return {written.LiveAdCount(), std::nullopt};
}

}  // namespace

StatsRecord Lowered(StatsRecord stats, std::uint64_t drops) {
  auto count = static_cast<std::uint16_t>(stats.LiveAdCount());
  stats.SetLiveAdCount(static_cast<std::int16_t>(count - static_cast<std::uint16_t>(drops)));
  return stats;
}

StatsRecord Carried(StatsRecord into, const StatsRecord& was, const StatsRecord& now) {
  for (std::size_t at = 0; at < StatsRecord::kSize; at += 2) {
    const auto moved =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(LoadInt16(&now.bytes[at])) -
                                   static_cast<std::uint16_t>(LoadInt16(&was.bytes[at])));
    StoreInt16(&into.bytes[at],
               static_cast<std::int16_t>(static_cast<std::uint16_t>(
                   static_cast<std::uint16_t>(LoadInt16(&into.bytes[at])) + moved)));
  }
  return into;
}

StatsChange LowerLiveAdCount(Night& n) {
  n.SettleRenames();
  const std::uint64_t owed = n.record.stats.owed;
  if (owed == 0) return {};
  File stats(n.files);
  stats.Open(kStatsFileName, Access::kReadOnly);
  DoorGuard guard(stats, n.wait);
  if (!guard.Begin(kGrace)) {
    guard.End();
    return LowerInPlace(n, owed);
  }
  const StatsRecord read = ReadStats(stats, n.wait.watch());
  const StatsRecord lowered = Lowered(read, owed);
  File made(n.files);
  made.CreateReplacement(stats, kStatsWorkName);
  Put(made, lowered);
  made.Sync();
  // A door that opens the new STATS.DAT once it has the name waits until the night is done. A
  // door that comes for the old one meanwhile waits for the lease: it is let in after the rename,
  // and what it writes is carried over.
  made.TakeWriteLease();
  n.record.stats.replacing =
      StatsEntry::Replacing{FileIdentity::Of(made.Facts()), owed, read, false};
  n.Commit();
  made.PutInPlace();
  n.record.stats.owed -= owed;
  n.record.stats.replacing.reset();
  StatsRecord now = lowered;
  if (guard.DoorCame()) now = CarryOver(n, guard, stats, made, read);
  guard.End();
  n.Commit();
  made.Close();
  return {now.LiveAdCount(), std::nullopt};
}

}  // namespace qav
