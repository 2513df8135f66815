#ifndef QAV_MAINT_LIVE_AD_COUNTER_H_
#define QAV_MAINT_LIVE_AD_COUNTER_H_

#include <cstdint>
#include <source_location>

#include "files/file.h"
#include "files/file_system.h"

namespace qav {

/// LiveAdCount in STATS.DAT, lowered once for every ad the night drops. STATS.DAT is opened at
/// the first expired ad and stays open until Close; on a host that can map it, the counter is
/// changed right in the shared page, so each change is in the file for the door to read at once
/// without a system call per ad.
class LiveAdCounter {
 public:
  using Where = std::source_location;

  explicit LiveAdCounter(FileSystem& files) : stats_(files) {}
  /// A STATS.DAT still open when the run ends early is closed without a word.
  ~LiveAdCounter();
  LiveAdCounter(const LiveAdCounter&) = delete;
  LiveAdCounter& operator=(const LiveAdCounter&) = delete;

  /// Re-reads the record and writes it back with LiveAdCount one lower (wrapping at 16 bits, as
  /// the door stores it), FirstCount and ThirdCount as read. Opening STATS.DAT fails with 2 or
  /// 5; a file shorter than one record with 100; a failed write with its code.
  void Lower(Where where = Where::current());
  /// Closes STATS.DAT if Lower opened it.
  void Close(Where where = Where::current());

  bool is_open() const { return stats_.is_open(); }
  /// True when the counter lives in a shared mapping of the file.
  bool mapped() const { return mapped_ != nullptr; }

 private:
  void Open(Where where);

  File stats_;
  std::uint8_t* mapped_ = nullptr;
};

}  // namespace qav

#endif  // QAV_MAINT_LIVE_AD_COUNTER_H_
