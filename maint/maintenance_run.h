#ifndef QAV_MAINT_MAINTENANCE_RUN_H_
#define QAV_MAINT_MAINTENANCE_RUN_H_

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// The nightly run of qavmaint: the status screen, a stop before any change when a TEMP.DAT
/// stands beside a missing ad file, the expiry pass, and a screen cleared to light green with
/// the cursor at the top left. A failing file operation ends it with its run-time error,
/// the status screen left standing.
void RunMaintenance(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_MAINTENANCE_RUN_H_
