#ifndef QAV_MAINT_REPLACEMENT_SETTLING_H_
#define QAV_MAINT_REPLACEMENT_SETTLING_H_

#include "files/file_system.h"
#include "maint/live_ad_counter.h"
#include "maint/night_record.h"
#include "maint/night_wait.h"

namespace qav {

/// A replacement that an earlier run wrote into the record and never saw through (it was
/// killed, or the power went), settled before tonight's work, from the files alone and never
/// from LiveAdCount's value, which the door may have changed since:
/// - the ad file under its name is not the replacement's new file: the rename never happened,
///   and that night did not age it;
/// - it is, and STATS.DAT still stands as the record's mark (the same file, its change time
///   unmoved): nobody wrote STATS.DAT since the lock before the rename, so the drops never came
///   off and come off now;
/// - it is, and STATS.DAT changed since: the drops came off (the door may have written too).
/// In memory only: the record is written with tonight's first file, or at the end. A failing
/// file operation ends the run with its DOS code; STATS.DAT locked by a door beyond the wait
/// ends it with 75.
void SettleReplacements(FileSystem& files, NightRecord& record, LiveAdCounter& counter,
                        NightWait& wait);

}  // namespace qav

#endif  // QAV_MAINT_REPLACEMENT_SETTLING_H_
