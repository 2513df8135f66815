#ifndef QAV_MAINT_NIGHT_RECORD_H_
#define QAV_MAINT_NIGHT_RECORD_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "data/records.h"
#include "files/file_system.h"

namespace qav {


/// A local date and time as the record keeps them: "2026-12-24", "04:15:02".
struct LocalMoment {
  std::string date;
  std::string time;
  bool operator==(const LocalMoment&) const = default;
};

/// The local date and time now.
LocalMoment LocalNow();

/// STATS.DAT's six bytes as one number, the first the lowest.
std::uint64_t StatsNumber(const StatsRecord& record);

/// What the record holds of one ad file: the last night that aged it and, while a replacement
/// of it is under way, what that replacement still owes STATS.DAT.
struct AgedFile {
  /// A new file that was to take the ad file's name: the night that made it, the drops it owes
  /// LiveAdCount, which file it is, and STATS.DAT as it stood, locked, before the drops came off
  /// (when it owes any).
  struct Replacing {
    LocalMoment night;
    std::uint64_t owes = 0;
    FileFacts file;
    std::optional<FileFacts> stats;
    /// STATS.DAT's six bytes as they stood under the lock, as one number (StatsNumber).
    std::optional<std::uint64_t> stats_bytes;
    bool operator==(const Replacing&) const = default;
  };

  /// The last night the file was aged; an empty date for never.
  LocalMoment aged;
  std::optional<Replacing> replacing;
  bool operator==(const AgedFile&) const = default;
};

/// The whole record: by ad file name, the files aged at least once.
struct NightRecord {
  std::map<std::string, AgedFile, std::less<>> files;

  /// Whether the ad file `name` was aged on `date` (a replacement still under way not counted).
  bool AgedOn(std::string_view name, const std::string& date) const;
  /// The record as its file holds it: a line saying what it is, then one line per ad file.
  std::string Text() const;
  /// The record that `text` holds; nullopt when it is no night record (hand-made, cut, of a
  /// later kind).
  static std::optional<NightRecord> FromText(std::string_view text);
  bool operator==(const NightRecord&) const = default;
};

/// The record in the current directory: empty when there is none; a file that is no record
/// ends the run with 100, the sysop told to remove it.
NightRecord ReadNightRecord(FileSystem& files);

/// Replaces the record whole (a new file beside it, synced, renamed over it, the directory
/// synced), so a run stopped at any moment leaves the old record or the new one.
void WriteNightRecord(FileSystem& files, const NightRecord& record);

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_RECORD_H_
