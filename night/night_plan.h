#ifndef QAV_MAINT_NIGHT_PLAN_H_
#define QAV_MAINT_NIGHT_PLAN_H_

// Tonight's plan, decided once from what is on the disk: the night carries it out and
// qavmaint --dry-run prints it, so neither decides anything the other does not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "files/file_system.h"
#include "night/night_clock.h"
#include "night/night_record.h"

namespace qav {

/// The ads of one file and how many of them expire tonight (the dry run reads them all).
struct AdCount {
  std::uint64_t ads = 0;
  std::uint64_t expiring = 0;
  /// Bytes after the last whole ad: a door stopped inside its write.
  std::uint64_t torn = 0;
};

/// How the night can keep a door's writes to a file while it replaces it.
enum class Guard {
  kLease,    // a read lease: a door's open for writing waits for the night
  kWatch,    // no lease to be had (a file of another owner): the night watches its opens and writes
  kUnknown,  // not looked at (the night asks when it opens the file)
};

/// What the night finds of one of its files before it changes anything.
struct FileLook {
  std::string name;
  /// kOk, or the failure the night would meet opening it for reading and writing.
  FileStatus status{};
  FileFacts facts{};
  /// Another process holds it open for writing, named as the sysop is told ("door (process 12)").
  std::optional<std::string> writer{};
  Guard guard = Guard::kUnknown;
  std::optional<AdCount> count{};
  /// The file a replacement kept under its hidden name, as it stands; none when absent.
  std::optional<FileFacts> kept_old{};
};

/// Everything the plan is made from.
struct DirectoryLook {
  NightRecord record;
  /// The sixteen ad files in table order.
  std::vector<FileLook> ad_files;
  FileLook stats;
  /// STATS.DAT's six bytes, when they could be read.
  std::optional<StatsRecord> stats_bytes;
  /// TEMP.DAT stands in the directory.
  bool temp_present = false;
  Instant now;
};

/// What the night does with one ad file.
enum class Tonight {
  kAge,        // age it
  kAgedToday,  // aged today already: left as it is
  kHeld,       // a door holds it open for writing: the night waits for it, within its allowance
  kStop,       // the night stops before any change
};

struct FilePlan {
  std::string name;
  Tonight tonight = Tonight::kAge;
  /// An earlier night's new file took the name: that night aged it.
  bool replaced_earlier = false;
  /// The drops of that replacement, still to come off LiveAdCount.
  std::uint32_t owes = 0;
  /// A kept old file whose late ads are still to be copied in.
  bool late_ads_to_copy = false;
  /// The kept old file is a second name of the file itself (its rename never came): it goes.
  bool kept_to_remove = false;
};

/// Why the night stops before it changes anything: a file it cannot work on (its name and the
/// failure the night would meet, the failure's DOS code), or the clock behind the last night
/// (exit 75, `refusal` the line for the sysop).
struct NightStop {
  std::string name;
  FileStatus failure;
  int code = 0;
  std::string refusal;
};

struct NightPlan {
  std::optional<NightStop> stop;
  std::vector<FilePlan> files;
  /// The record with every earlier replacement settled as the files show it.
  NightRecord settled;
  /// STATS.DAT's change of an earlier night: came through (its drops off), or did not.
  bool stats_change_landed = false;
  /// The change was written in place and a door wrote STATS.DAT since: whether it came through
  /// cannot be told; it is taken as come through, and the sysop is told.
  bool stats_change_uncertain = false;
  /// An earlier night's STATS.DAT kept under its hidden name, what a door wrote there to carry.
  bool stats_kept_to_carry = false;
  /// LiveAdCount now, and after tonight's night (16 bits, as the door keeps it).
  std::optional<std::int16_t> live_now;
  std::int64_t live_after = 0;
  /// Ads that expire tonight, of the files counted.
  std::uint64_t expiring = 0;
  /// Every ad file aged today already: the night changes nothing.
  bool all_done = false;

  /// "not run today", "ran today at 04:15:02", "ran today at 04:15:02 for 5 of 16 files".
  std::string NightText(const Instant& now) const;
  /// The files the night ages, in table order (kAge and kHeld).
  std::vector<std::string> FilesToAge() const;
};

/// Tonight's plan from what `look` found (every file once more with `again`).
NightPlan PlanTonight(const DirectoryLook& look, bool again);

/// The line that stops a night (exit 75) whose clock reads `now`, earlier than the last ageing
/// that the record `settled` holds; nullopt when the clock is not behind it.
std::optional<std::string> ClockBehind(const NightRecord& settled, const Instant& now);

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_PLAN_H_
