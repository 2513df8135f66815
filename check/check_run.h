#ifndef QAV_CHECK_CHECK_RUN_H_
#define QAV_CHECK_CHECK_RUN_H_

// qavcheck: whether tonight's night, the bulletins and the door will work in this QAV
// directory, and what to do where they will not. It changes nothing and takes no lock.

#include <string>
#include <vector>

#include "check/finding.h"
#include "check/open_files.h"
#include "check/schedule_look.h"
#include "files/file_system.h"
#include "night/night_clock.h"
#include "process/command_line.h"

namespace qav {

/// What the look reads of the machine around the QAV directory, while it may read it all:
/// before a root look takes on the night's user.
struct MachineFacts {
  ScheduleFacts schedule;
  /// The descriptors of other processes on the QAV directory's file system.
  std::vector<OpenDescriptor> open;
};

/// Reads them: the schedule under `system_root` ("/" but in tests), the descriptors of the
/// processes on the file system of `directory`.
MachineFacts GatherMachineFacts(const std::string& system_root, const std::string& directory);

/// The look at the current directory through `files` at `now`, the night's user looking, beside
/// what `machine` holds: its findings added to `report`, in the order of the manual page.
void CheckDirectory(FileSystem& files, const MachineFacts& machine, const Instant& now,
                    Report& report);

/// What the command line and the environment ask of a look.
struct CheckOptions {
  Verbosity verbosity = Verbosity::kNormal;
  /// Where the look at cron, systemd and the system log starts: "/", or QAV_CHECK_ROOT.
  std::string system_root = "/";
};
CheckOptions CheckOptionsFrom(const CommandLine& line);

/// qavcheck on the host: the root rule judged (a root run then takes on the user a root night
/// acts as), the look, the report on standard output. Ends the run (RunEnd) with 1 after
/// warnings alone, 2 after a problem.
void RunCheck(FileSystem& files, const CheckOptions& options);

}  // namespace qav

#endif  // QAV_CHECK_CHECK_RUN_H_
