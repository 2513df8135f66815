#ifndef QAV_MAINT_LIVE_AD_COUNTER_H_
#define QAV_MAINT_LIVE_AD_COUNTER_H_

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "data/records.h"
#include "files/file.h"
#include "files/file_system.h"
#include "maint/night_wait.h"

namespace qav {

/// LiveAdCount in STATS.DAT, kept in step with the ad files on the disk. Each replaced ad
/// file's drops come off in one read-modify-write under a write lock on the record's six bytes,
/// the lock a door that locks takes too: Hold before the ad file is renamed, Lower right after.
/// STATS.DAT is opened at the first Hold and stays open, unless another file takes its name.
class LiveAdCounter {
 public:
  using Where = std::source_location;

  /// A STATS.DAT still open (and locked) when the run ends early is let go without a word.
  explicit LiveAdCounter(FileSystem& files) : files_(files), stats_(files) {}
  LiveAdCounter(const LiveAdCounter&) = delete;
  LiveAdCounter& operator=(const LiveAdCounter&) = delete;

  /// Opens STATS.DAT unless it is open already (again when another file now stands under its
  /// name: a door that writes it anew) and reads its record: 2 when missing, 5 when read-only,
  /// 100 when shorter than a record.
  void Open(Where where = Where::current());
  /// Opens STATS.DAT, takes the write lock on its six bytes, waiting for a door's lock while
  /// `wait` allows, and returns STATS.DAT's facts as they stand under the lock: the mark by
  /// which a later run tells whether anyone wrote it since. Nullopt when the wait ran out;
  /// holder() names the door then.
  std::optional<FileFacts> Hold(NightWait& wait, Where where = Where::current());
  /// With the lock held: reads the record again and writes it back whole with LiveAdCount lower
  /// by `drops` (wrapping at 16 bits, as the door stores it), FirstCount and ThirdCount as the
  /// door left them; makes sure STATS.DAT's change time has moved on from `mark`'s, puts it on
  /// the disk, then lets the lock go.
  void Lower(std::uint64_t drops, const FileFacts& mark, Where where = Where::current());
  /// Lets the lock go without a change; nothing when it is not held.
  void LetGo(Where where = Where::current());
  /// Closes STATS.DAT if it is open.
  void Close(Where where = Where::current());

  bool is_open() const { return stats_.is_open(); }
  /// The door whose lock held STATS.DAT when Hold gave up.
  const std::string& holder() const { return holder_; }
  /// The record as the last Hold read it under the lock.
  const StatsRecord& held_record() const { return held_record_; }
  /// LiveAdCount as the last Lower wrote it; nullopt before the first.
  std::optional<std::int16_t> last_written() const { return last_written_; }

 private:
  StatsRecord ReadRecord(Where where);
  void MoveChangeTimePast(const FileFacts& mark, Where where);

  FileSystem& files_;
  File stats_;
  bool locked_ = false;
  std::string holder_;
  std::optional<std::int16_t> last_written_;
  StatsRecord held_record_;
};

/// The record of the open STATS.DAT. The door rewrites STATS.DAT by cutting it and writing its
/// six bytes: a read that meets the file cut waits a moment for them rather than failing the
/// night. A file that stays short is what a full disk left: 100.
StatsRecord ReadStatsRecord(File& stats, std::source_location where);

/// LiveAdCount as STATS.DAT holds it now, read through a read-only handle of its own: 2 when
/// missing, 100 when shorter than a record, a failed read with its code. Changes nothing.
std::int16_t ReadLiveAdCount(FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_LIVE_AD_COUNTER_H_
