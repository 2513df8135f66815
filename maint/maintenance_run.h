#ifndef QAV_MAINT_MAINTENANCE_RUN_H_
#define QAV_MAINT_MAINTENANCE_RUN_H_

#include <chrono>

#include "console/console.h"
#include "files/file_system.h"
#include "maint/night_log.h"
#include "night/night_clock.h"
#include "process/command_line.h"

namespace qav {

/// The wait for files other processes hold open for writing, when --busy-wait does not say.
inline constexpr std::chrono::seconds kDefaultBusyWait{600};

/// How a night is asked to run.
struct NightOptions {
  /// Every ad file aged once more, also those aged today already, whatever the clock says.
  bool again = false;
  /// Only say what the night would do (RunDryRun).
  bool dry_run = false;
  /// How long the night waits in all for files other processes hold open for writing.
  std::chrono::milliseconds busy_wait = kDefaultBusyWait;
  /// Where the night's one line goes; none for no line.
  NightLog* log = nullptr;
  /// The line also on standard error after a night that ended well, for a sysop at a terminal.
  bool line_to_sysop = false;
  /// Now.
  Instant (*clock)() = InstantNow;
};

/// The options of the command line (--again, --busy-wait=SECONDS, --dry-run), the line going to
/// the system log, and to the sysop too when standard error is a terminal (never under cron).
NightOptions NightOptionsFrom(const CommandLine& line);

/// The nightly run of qavmaint, with the default options and no log line.
void RunMaintenance(Console& console, FileSystem& files);

/// The nightly run of qavmaint: the status screen; the record read and the directory looked at
/// once (LookAtDirectory), tonight's plan made (PlanTonight); a stop before any change when the
/// plan says so, the screen naming the file as the night would have stopped at it; what an
/// earlier night left unfinished finished; the expiry pass over the files the plan ages; and a
/// screen cleared to light green with the cursor at the top left. With every file aged today
/// already, a line on standard error says so (exit 0); files still held when the wait ran out
/// end the run with 75, a line for each; lines for the sysop (a torn ad set aside, doors the
/// night could only hear) follow a complete night on standard error, after the night's line when
/// line_to_sysop. A failing file operation ends it with its run-time error, the status screen
/// left standing. One line for the log, whatever the end.
void RunMaintenanceWith(Console& console, FileSystem& files, const NightOptions& options);

}  // namespace qav

#endif  // QAV_MAINT_MAINTENANCE_RUN_H_
