#ifndef QAV_MAINT_DIRECTORY_LOOK_H_
#define QAV_MAINT_DIRECTORY_LOOK_H_

#include "files/file_system.h"
#include "night/night_clock.h"
#include "night/night_plan.h"
#include "night/night_record.h"

namespace qav {

/// How closely the directory is looked at.
enum class LookDepth {
  kNight,   // each file looked at once, as the night needs it before it changes anything
  kDryRun,  // also every ad read and counted, and each file asked whether a door writes it
};

/// What the night finds in the QAV directory, `record` being the night record as read: each of
/// the table's ad files and STATS.DAT looked at (present, a regular file, readable and writable;
/// STATS.DAT's six bytes read, a moment's short file read again), TEMP.DAT looked for beside a
/// missing ad file, and the kept old files that the record names. Opens nothing for writing and
/// changes nothing; a failing read ends the run with its code.
DirectoryLook LookAtDirectory(FileSystem& files, const NightRecord& record, const Instant& now,
                              LookDepth depth);

}  // namespace qav

#endif  // QAV_MAINT_DIRECTORY_LOOK_H_
