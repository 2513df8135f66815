#ifndef QAV_MAINT_LIVE_AD_COUNTER_H_
#define QAV_MAINT_LIVE_AD_COUNTER_H_

#include <cstdint>
#include <source_location>

#include "data/records.h"
#include "files/file.h"
#include "files/file_system.h"

namespace qav {

/// LiveAdCount in STATS.DAT, kept in step with the ad files on the disk. STATS.DAT is opened at
/// the night's first expiring ad, so a missing, short or read-only STATS.DAT stops the night
/// there with that ad file unchanged, and stays open to the end; each ad file's drops come off
/// in one read-modify-write right after that file has been replaced.
class LiveAdCounter {
 public:
  using Where = std::source_location;

  /// A STATS.DAT still open when the run ends early is closed without a word.
  explicit LiveAdCounter(FileSystem& files) : stats_(files) {}
  LiveAdCounter(const LiveAdCounter&) = delete;
  LiveAdCounter& operator=(const LiveAdCounter&) = delete;

  /// Opens STATS.DAT and reads its record, unless it is open already: 2 when missing, 5 when
  /// read-only, 100 when shorter than a record, a failed read with its code.
  void Open(Where where = Where::current());
  /// Reads the record again and writes it back whole with LiveAdCount lower by `drops`
  /// (wrapping at 16 bits, as the door stores it), FirstCount and ThirdCount as the door left
  /// them; nothing for 0 drops. Opens STATS.DAT first if need be; fails as Open, or with the
  /// write's code.
  void Lower(std::uint64_t drops, Where where = Where::current());
  /// Closes STATS.DAT if it is open.
  void Close(Where where = Where::current());

  bool is_open() const { return stats_.is_open(); }

 private:
  StatsRecord ReadRecord(Where where);

  File stats_;
};

}  // namespace qav

#endif  // QAV_MAINT_LIVE_AD_COUNTER_H_
