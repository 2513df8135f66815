#ifndef QAV_MAINT_DRY_RUN_H_
#define QAV_MAINT_DRY_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "night/night_clock.h"
#include "night/night_plan.h"

namespace qav {

/// What tonight's night would do to one ad file.
struct DryRunFile {
  std::string name;
  std::optional<std::uint64_t> ads;  // none when the file cannot be read
  std::uint64_t expiring = 0;
  /// "age", "aged" (today already: left as it is), "held" (open for writing by another process:
  /// the night would wait for it), or "stop" (the night would stop before any change).
  std::string tonight;
};

/// What the night would do, as qavmaint --dry-run prints it.
struct DryRunReport {
  std::vector<DryRunFile> files;
  std::optional<std::int16_t> live_now;
  std::int64_t live_after = 0;
  /// Who holds each file marked "held", by name.
  std::vector<std::pair<std::string, std::string>> holders;
  /// The files whose doors the night could only hear (no lease to be had), with why.
  std::vector<std::pair<std::string, std::string>> heard;
  /// The files that end inside an ad, with the bytes after the last whole one.
  std::vector<std::pair<std::string, std::uint64_t>> torn;
  /// "not run today", "ran today at 04:15:02", "ran today at 04:15:02 for 5 of 16 files".
  std::string night;
  /// The night would stop before any change: the file and the failure the night would meet.
  std::optional<std::pair<std::string, FileStatus>> stop;
  /// The night would stop for another cause (the clock behind the last night): the line.
  std::string refusal;

  /// The plain text: a heading and one line per ad file (FILE ADS EXPIRING LEFT TONIGHT), then
  /// "LiveAdCount NOW AFTER", a "held FILE HOLDER" line for each held file, a "heard FILE: WHY"
  /// line for each file whose doors can only be heard, a "torn FILE: N bytes ..." line for each
  /// torn one, the "night" line and, when it would stop, a "stop FILE: CAUSE (DOS error N)" or
  /// "stop: WHY" line.
  std::string Text() const;
};

/// What tonight's night would do (every file once more with `again`), from tonight's own plan
/// (PlanTonight) over a closer look at the directory: each ad file read and counted, each file
/// asked whether a door writes it (a lease asked for and given up at once). Changes nothing. A
/// failing read ends the run with its code.
DryRunReport LookAtTonight(FileSystem& files, bool again, Instant (*clock)());

/// Prints LookAtTonight's report on standard output.
void RunDryRun(FileSystem& files, bool again, Instant (*clock)());

}  // namespace qav

#endif  // QAV_MAINT_DRY_RUN_H_
