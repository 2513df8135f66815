#ifndef QAV_MAINT_DRY_RUN_H_
#define QAV_MAINT_DRY_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "maint/night_record.h"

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
  /// "not run today", "ran today at 04:15:02", "ran today at 04:15:02 for 5 of 16 files".
  std::string night;
  /// The night would stop before any change: the file and the failure the night would meet.
  std::optional<std::pair<std::string, FileStatus>> stop;

  /// The plain text: a heading and one line per ad file (FILE ADS EXPIRING LEFT TONIGHT), then
  /// "LiveAdCount NOW AFTER", a "held FILE HOLDER" line for each held file, the "night" line and,
  /// when it would stop, a "stop FILE: CAUSE (DOS error N)" line.
  std::string Text() const;
};

/// What tonight's night would do (every file once more with `again`), as the night itself
/// would see it, changing nothing: each ad file read, the record read and what an earlier run
/// left unsettled counted as the night would settle it, every file asked for a read lease
/// given up at once. A failing read ends the run with its code.
DryRunReport LookAtTonight(FileSystem& files, bool again, LocalMoment (*clock)());

/// Prints LookAtTonight's report on standard output.
void RunDryRun(FileSystem& files, bool again, LocalMoment (*clock)());

}  // namespace qav

#endif  // QAV_MAINT_DRY_RUN_H_
