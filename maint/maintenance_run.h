#ifndef QAV_MAINT_MAINTENANCE_RUN_H_
#define QAV_MAINT_MAINTENANCE_RUN_H_

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// The nightly run of qavmaint: the status screen, the recovery of a TEMP.DAT that an earlier
/// run left as the only copy of an ad file, the expiry pass, and a screen cleared to light green
/// with the cursor at the top left. A failing file operation ends it with its run-time error,
/// the status screen left standing.
void RunMaintenance(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_MAINTENANCE_RUN_H_
