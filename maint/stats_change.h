#ifndef QAV_MAINT_STATS_CHANGE_H_
#define QAV_MAINT_STATS_CHANGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "data/records.h"
#include "files/file.h"
#include "maint/ad_file_night.h"
#include "maint/night_wait.h"
#include "night/stats_read.h"

namespace qav {

/// What taking the owed drops off LiveAdCount came to.
struct StatsChange {
  /// LiveAdCount as the night wrote it; none when nothing was owed or nothing could be written.
  std::optional<std::int16_t> written;
  /// A door held STATS.DAT locked past the wait: the door that did, and nothing was changed (the
  /// record still owes the drops; the next run takes them off).
  std::optional<std::string> locked_by;
};

/// Takes the drops the record owes (those of every ad file replaced, tonight's and an earlier
/// night's) off LiveAdCount, once, FirstCount and ThirdCount and whatever a door adds meanwhile
/// kept. STATS.DAT is replaced whole by a new file whose identity the record names before the
/// rename, so the next run tells from the file under the name alone whether the drops came off;
/// a door that opened the old file in the moment of the rename has what it wrote there carried
/// over. Where a door holds STATS.DAT open for writing, it is written in place instead, under
/// the record lock a door that locks takes too, the bytes read and written in the record
/// first. Nothing when nothing is owed. A failing file operation ends the run with its code.
StatsChange LowerLiveAdCount(Night& night);

/// `stats` with LiveAdCount lower by `drops`, wrapping at 16 bits as the door keeps it.
StatsRecord Lowered(StatsRecord stats, std::uint64_t drops);

/// `into` with each counter moved as it moved from `was` to `now` (a door's change, carried over).
StatsRecord Carried(StatsRecord into, const StatsRecord& was, const StatsRecord& now);

}  // namespace qav

#endif  // QAV_MAINT_STATS_CHANGE_H_
