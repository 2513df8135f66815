#ifndef QAV_MAINT_MAINTENANCE_RUN_H_
#define QAV_MAINT_MAINTENANCE_RUN_H_

#include <chrono>

#include "console/console.h"
#include "files/file_system.h"
#include "maint/night_log.h"
#include "maint/night_record.h"
#include "process/command_line.h"

namespace qav {

/// How a night is asked to run.
struct NightOptions {
  /// Every ad file aged once more, also those aged today already.
  bool again = false;
  /// Only say what the night would do (RunDryRun).
  bool dry_run = false;
  /// How long the night waits in all for files other processes hold open for writing.
  std::chrono::milliseconds busy_wait = std::chrono::seconds(600);
  /// Where the night's one line goes; none for no line.
  NightLog* log = nullptr;
  /// The local date and time now.
  LocalMoment (*clock)() = LocalNow;
};

/// The options of the command line (--again, --busy-wait=SECONDS, --dry-run), the line going to
/// the system log.
NightOptions NightOptionsFrom(const CommandLine& line);

/// The nightly run of qavmaint, with the default options and no log line.
void RunMaintenance(Console& console, FileSystem& files);

/// The nightly run of qavmaint: the status screen; a stop before any change when a TEMP.DAT
/// stands beside a missing ad file, or when any of the door's files is unfit for the night
/// (CheckNightFiles); the record read and what an earlier run left unsettled settled
/// (SettleReplacements); the expiry pass over the ad files not yet aged today (every one with
/// `again`); and a screen cleared to light green with the cursor at the top left. With every
/// file aged today already, a line on standard error says so and nothing changes (exit 0);
/// files still held when the wait ran out end the run with 75, a line for each. A failing file
/// operation ends it with its run-time error, the status screen left standing. One line for
/// the log, whatever the end.
void RunMaintenanceWith(Console& console, FileSystem& files, const NightOptions& options);

}  // namespace qav

#endif  // QAV_MAINT_MAINTENANCE_RUN_H_
