/*
 * Turns a look at the directory into a plan, without touching the disk. PlanTonight copies the
 * record, settles in that copy what an earlier night left half done, first the ad files and then
 * STATS.DAT, and only then looks for a reason to stop. Each file's part tonight and the
 * LiveAdCount forecast follow from the settled copy, so the order of these steps matters.
 * NightText and FilesToAge read the finished plan.
 */
#include "night/night_plan.h"

#include <algorithm>

#include "data/category.h"
#include "data/qav_directory.h"
#include "process/run_lock.h"

namespace qav {

namespace {

// An earlier night's replacement of the ad file, settled from the files as they stand: its new
// file has the name (that night aged it; its drops are owed), or it never got it.
void SettleAdFile(const DirectoryLook& look, const FileLook& file, AdFileEntry& entry,
                  FilePlan& plan, std::uint64_t& owed) {
  if (entry.replacing) {
    if (file.status.ok() && FileIdentity::Of(file.facts) == entry.replacing->new_file) {
      // The date comes from the record's night, so the file counts as aged then and is not aged
      // twice on one day.
      entry.aged = look.record.night;
      owed += entry.replacing->drops;
      plan.replaced_earlier = true;
      plan.owes = entry.replacing->drops;
    }
    // Cleared either way: if the new file never got the name, `aged` keeps its older date and the
    // file falls due by it.
    entry.replacing.reset();
  }
  if (!entry.kept) return;
  if (!file.kept_old) {
    entry.kept.reset();
  } else if (file.status.ok() && file.kept_old->SameFile(file.facts)) {
    // Kept before a rename that never came: it is the ad file itself under a second name.
    plan.kept_to_remove = true;
    entry.kept.reset();
  } else {
    // `kept` stays in the entry here, since its copying progress is still needed.
    plan.late_ads_to_copy = true;
  }
}

// An earlier night's change of STATS.DAT: a new file that has the name took its drops off; one
// written in place did when the bytes are those it wrote.
void SettleStats(const DirectoryLook& look, NightPlan& plan) {
  StatsEntry& stats = plan.settled.stats;
  // The floor at zero keeps the unsigned count from wrapping: 3 owed less 5 gives 0.
  auto take_off = [&stats](std::uint64_t lowers) { stats.owed -= std::min(stats.owed, lowers); };
  if (stats.replacing) {
    if (look.stats.status.ok() && FileIdentity::Of(look.stats.facts) == stats.replacing->new_file) {
      take_off(stats.replacing->lowers);
      plan.stats_change_landed = true;
    }
    stats.replacing.reset();
  }
  if (stats.in_place) {
    const StatsEntry::InPlace& change = *stats.in_place;
    const bool written = look.stats_bytes && look.stats_bytes->bytes == change.written.bytes;
    const bool unwritten = look.stats_bytes && look.stats_bytes->bytes == change.read.bytes;
    // Bytes matching neither side count as written. With 165 read and 160 written for 5 drops, a
    // count of 165 now leaves the 5 owed, 160 clears them, and 161 clears them but is marked
    // uncertain.
    if (written || !unwritten) take_off(change.lowers);
    plan.stats_change_landed = written;
    plan.stats_change_uncertain = !written && !unwritten;
    stats.in_place.reset();
  }
}

NightStop FileStop(const std::string& name, const FileStatus& failure) {
  NightStop stop;
  stop.name = name;
  stop.failure = failure;
  stop.code = failure.code;
  return stop;
}

// A TEMP.DAT beside a missing ad file may hold that file's ads from a night cut short.
std::optional<NightStop> LeftoverTempStop(const DirectoryLook& look) {
  if (!look.temp_present) return std::nullopt;
  for (const FileLook& file : look.ad_files) {
    if (file.status.code != kFileNotFound) continue;
    FileStatus failure = file.status;
    failure.cause = "it is missing and TEMP.DAT is kept: it may hold the ads of " + file.name +
                    " from an interrupted night";
    return FileStop(file.name, failure);
  }
  return std::nullopt;
}

// The leftover TEMP.DAT goes first, or the plain missing-file stop would hide that it may hold
// ads. `again` lifts only the clock check; unfit files still stop the night.
std::optional<NightStop> FirstStop(const DirectoryLook& look, const NightRecord& settled,
                                   bool again) {
  if (std::optional<NightStop> stop = LeftoverTempStop(look)) return stop;
  for (const FileLook& file : look.ad_files) {
    if (!file.status.ok()) return FileStop(file.name, file.status);
  }
  if (!look.stats.status.ok()) return FileStop(look.stats.name, look.stats.status);
  if (!look.stats_bytes) {
    return FileStop(look.stats.name, {kDiskReadError, "read", look.stats.status.path,
                                      "the file ends inside a record"});
  }
  if (std::optional<std::string> refusal = ClockBehind(settled, look.now); refusal && !again) {
    NightStop behind;
    behind.code = kExitDirectoryInUse;
    behind.refusal = *refusal;
    return behind;
  }
  return std::nullopt;
}

// The date is tested before the writer, so a held file that was already aged today is not waited
// for.
Tonight FileTonight(const NightPlan& plan, const FileLook& file, const AdFileEntry& entry,
                    const Instant& now, bool again) {
  if (plan.stop) return Tonight::kStop;
  if (!again && !DueTonight(entry.aged.utc, now.utc)) return Tonight::kAgedToday;
  if (file.writer) return Tonight::kHeld;
  return Tonight::kAge;
}

}  // namespace

// Compares instants, so a change of zone offset alone never stops a night; an equal instant
// passes.
std::optional<std::string> ClockBehind(const NightRecord& settled, const Instant& now) {
  const Instant last = settled.LastAgeing();
  if (now.utc >= last.utc) return std::nullopt;
  return "the clock reads " + LocalText(now.utc) + ", earlier than the last night, which ran at " +
         LocalText(last.utc) +
         ": the clock is behind; nothing was changed (qavmaint --again ages every ad once more)";
}

NightPlan PlanTonight(const DirectoryLook& look, bool again) {
  NightPlan plan;
  plan.settled = look.record;
  std::uint64_t& owed = plan.settled.stats.owed;
  for (std::size_t i = 0; i < look.ad_files.size(); ++i) {
    FilePlan file{look.ad_files[i].name};
    // Look and record are paired by index, so both must be in table order. Drops are added to
    // `owed` before SettleStats takes any off, or its floor at zero could lose some.
    SettleAdFile(look, look.ad_files[i], plan.settled.files[i], file, owed);
    plan.files.push_back(file);
  }
  SettleStats(look, plan);
  // Takes the settled record, so the clock is also checked against a night credited just above.
  plan.stop = FirstStop(look, plan.settled, again);
  bool any = false;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    FilePlan& file = plan.files[i];
    file.tonight = FileTonight(plan, look.ad_files[i], plan.settled.files[i], look.now, again);
    const bool ages = file.tonight == Tonight::kAge || file.tonight == Tonight::kHeld;
    any = any || ages;
    // Files without a count add nothing, so the forecast covers only the counted ones.
    if (ages && look.ad_files[i].count) plan.expiring += look.ad_files[i].count->expiring;
  }
  plan.all_done = !plan.stop && !any;
  if (look.stats_bytes) plan.live_now = look.stats_bytes->LiveAdCount();
  const std::int64_t now = plan.live_now.value_or(0);
  // The casts keep the subtraction signed. With 160 live, 3 owed and 30 expiring, it gives 127.
  plan.live_after = plan.stop ? now
                              : now - static_cast<std::int64_t>(plan.settled.stats.owed) -
                                    static_cast<std::int64_t>(plan.expiring);
  return plan;
}

std::string NightPlan::NightText(const Instant& now) const {
  int aged = 0;
  std::int64_t last = 0;
  for (const AdFileEntry& entry : settled.files) {
    // An instant of zero marks a file with no ageing on record.
    if (entry.aged.utc == 0 || LocalDay(entry.aged.utc) != LocalDay(now.utc)) continue;
    ++aged;
    last = std::max(last, entry.aged.utc);
  }
  if (aged == 0) return "not run today";
  std::string text = "ran today at " + LocalTimeOfDay(last);
  if (aged < kCategoryCount) text += " for " + std::to_string(aged) + " of 16 files";
  return text;
}

// Empty when the plan stops, as every file is then kStop.
std::vector<std::string> NightPlan::FilesToAge() const {
  std::vector<std::string> names;
  for (const FilePlan& file : files) {
    if (file.tonight == Tonight::kAge || file.tonight == Tonight::kHeld) names.push_back(file.name);
  }
  return names;
}

}  // namespace qav
