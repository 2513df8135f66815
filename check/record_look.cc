/*
 * Turns the gathered DirectoryFacts into findings about the night record and tonight's plan.
 * JudgeRecord starts with the record file itself, goes on to the clock, and then, if the ad files
 * were looked at, to when each file was aged, files restored from a backup and work a cut-off
 * night left. JudgePlan sums up in one line what tonight's night would do, or why it would stop or
 * has nothing left to do. The plan is taken as given and not worked out here; the disk is touched
 * only to open the record and to read when ad files were last written.
 */
#include "check/record_look.h"

#include <algorithm>

#include "check/door_files_look.h"
#include "data/category.h"
#include "data/qav_directory.h"

namespace qav {

namespace {

// A file written before the night that aged it is older than that night by more than the
// clock's grain can explain.
constexpr std::int64_t kGrainSeconds = 2;
// One day in seconds, taken off the present time to find yesterday's local day.
constexpr std::int64_t kDay = 24 * 3600;

// Three names A, B and C give "A, B and C": nothing goes before the first, " and " before the last
// and ", " before those between. One name stands alone, and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// A time of zero stands for a file the record has no ageing for, so it must not be shown as a
// date.
std::string AgedText(const AdFileEntry& entry) {
  return entry.aged.utc == 0 ? "never" : "at " + LocalText(entry.aged.utc);
}

// Takes three cases in order: a failure already met while the facts were gathered, a record that
// is not there yet, which is no fault, and a listed record that is opened once more here to see
// whether the night could open it.
void JudgeRecordFile(FileSystem& files, const DirectoryFacts& facts, Report& report) {
  const std::string path = facts.PathOf(kNightRecordName);
  if (facts.record_failure) {
    const FileStatus& failure = *facts.record_failure;
    // This code is taken to mean that the file is there but its content is no record. Removing it
    // then helps, since a night without a record ages every ad file; for other codes the remedy is
    // about opening the file.
    const bool not_a_record = failure.code == kDiskReadError;
    report.Problem(FailureText(failure) + ": the night stops with " + std::to_string(failure.code) +
                       " before it ages any file" +
                       (not_a_record ? "; removed, tonight's night ages every ad file" : ""),
                   not_a_record ? "rm " + ShellWord(path) : OpenRemedy(facts, failure));
    return;
  }
  if (!facts.Lists(kNightRecordName)) {
    report.Ok("no night record yet: the next night ages every ad file");
    return;
  }
  // Only the status of the open matters here; the facts it fills in are not used.
  FileFacts record;
  if (FileStatus opened = files.Examine(kNightRecordName, &record); !opened.ok()) {
    report.Problem(FailureText(opened) + ": the night stops with " + std::to_string(opened.code) +
                       " before it ages any file",
                   OpenRemedy(facts, opened));
  }
}

// When each file was last aged, and the files a night has passed over since.
void JudgeAgeings(const DirectoryFacts& facts, Report& report) {
  const NightRecord& settled = facts.plan.settled;
  const Instant last = settled.LastAgeing();
  // Compares the exact instants, so files aged at different times on one day are not "same" and
  // get a line each below.
  const bool same = std::all_of(settled.files.begin(), settled.files.end(),
                                [&](const AdFileEntry& e) { return e.aged == last; });
  // With no ageing on record there is no last night to measure the files or the missed nights
  // against.
  if (last.utc == 0) return;
  if (same) report.Ok("every ad file was last aged at " + LocalText(last.utc));
  for (const Category& category : kCategoryTable) {
    if (same) break;
    const std::string name(category.AdFileName);
    const AdFileEntry& entry = settled.File(name);
    // Compares local days and not instants: a file aged at 03:00 and another at 21:00 of the same
    // day are both up to date. A file never aged has time zero and goes to the warning.
    if (entry.aged.utc != 0 && LocalDay(entry.aged.utc) >= LocalDay(last.utc)) {
      report.Ok(name + " was last aged " + AgedText(entry));
    } else {
      report.Warning(name + " was last aged " + AgedText(entry) + ", the other files at " +
                     LocalText(last.utc) +
                     ": a door held it, or it was missing, on the nights between");
    }
  }
  // A last night on yesterday's date is still in time, as today's may be yet to come. On a
  // Wednesday the day compared with is Tuesday: a last ageing on Tuesday passes, one on Monday
  // warns.
  if (LocalDay(last.utc) < LocalDay(facts.now.utc - kDay)) {
    report.Warning("no night has aged an ad file since " + LocalText(last.utc) +
                       ": the nights since did not run (see the nightly run below)",
                   "cd " + ShellWord(facts.directory) + " && qavmaint");
  }
}

// Ad files written last before the night that the record says aged them: a backup restored
// since, whose ads that night never aged.
void JudgeRestored(const DirectoryFacts& facts, Report& report) {
  std::vector<std::string> restored;
  std::string example;
  for (const FileLook& file : facts.look->ad_files) {
    const AdFileEntry& entry = facts.plan.settled.File(file.name);
    // A file that could not be read, or that the record never saw aged, has no pair of times to
    // compare.
    if (!file.status.ok() || entry.aged.utc == 0) continue;
    // Follows a link, because the time that counts is that of the file holding the ads, not of the
    // link to it.
    const EntryFacts written = LookAtEntry(file.status.path, /*follow=*/true);
    // With a grain of 2, a file written at 1000 and aged at 1002 passes, since 1000 + 2 >= 1002;
    // aged at 1003 it is reported.
    if (!written.exists || written.st.st_mtim.tv_sec + kGrainSeconds >= entry.aged.utc) continue;
    // Only the first file found gives its times as the example; the others are just named.
    if (restored.empty()) {
      example = " (" + file.name + " last written at " + LocalText(written.st.st_mtim.tv_sec) +
                ", aged at " + LocalText(entry.aged.utc) + ")";
    }
    restored.push_back(file.name);
  }
  if (restored.empty()) return;
  report.Problem(Joined(restored) + (restored.size() == 1 ? " holds" : " hold") +
                     " ads older than the night the record says aged them" + example +
                     ": restored from a backup made before that night? That night's day is "
                     "never taken off their ads; qavmaint --again ages every ad file once more",
                 "cd " + ShellWord(facts.directory) + " && qavmaint --again");
}

// What a night cut off left for the next one to finish.
void JudgeUnfinished(const DirectoryFacts& facts, Report& report) {
  std::vector<std::string> owing;
  // The plan's files and the record's files run in the same order, so one index serves both.
  for (std::size_t i = 0; i < facts.plan.files.size(); ++i) {
    const FilePlan& file = facts.plan.files[i];
    // The new file had already taken the name when the night was cut off, so this file's ads are
    // aged, and its drops may be among those LiveAdCount still owes.
    if (file.replaced_earlier) owing.push_back(file.name);
    // The record says a replacement was begun, but the plan found that the new file never took the
    // name. The old ads still stand, so this is no double ageing when the next night does it.
    if (facts.record.files[i].replacing && !file.replaced_earlier) {
      report.Warning("a night was cut off before its new " + file.name +
                     " took the name: that night did not age it, the next one does");
    }
    if (file.late_ads_to_copy) {
      report.Warning(file.name + "'s old file stands as " + KeptOldName(file.name) +
                     ", with ads a door wrote to it after the night replaced it: the next "
                     "night moves them in");
    }
    if (file.kept_to_remove) {
      report.Ok("the next night removes " + KeptOldName(file.name) + ", a second name of " +
                file.name + " that a night cut off left");
    }
  }
  // The count comes from the settled record, and the names from the loop above; the names are left
  // out when no file was found replaced.
  if (const std::uint64_t owed = facts.plan.settled.stats.owed; owed > 0) {
    report.Warning("a night was cut off before LiveAdCount came down: " + std::to_string(owed) +
                   " ads it dropped" + (owing.empty() ? "" : " (from " + Joined(owing) + ")") +
                   " still come off it, at the next night");
  }
  if (facts.plan.stats_change_uncertain) {
    report.Warning(
        "a night was stopped inside its write of STATS.DAT while a door held it open, "
        "and it was written again since: whether that night's drops came off cannot "
        "be told; the next night takes them as come off");
  }
}

}  // namespace

void JudgeRecord(FileSystem& files, const DirectoryFacts& facts, Report& report) {
  JudgeRecordFile(files, facts, report);
  // A clock behind the last night ends the judging here: the checks that follow compare times with
  // the present or with the last ageing, and would only add misleading lines to the one cause.
  if (std::optional<std::string> behind = ClockBehind(facts.plan.settled, facts.now)) {
    report.Problem("the clock reads " + LocalText(facts.now.utc) +
                   ", earlier than the last night, which ran at " +
                   LocalText(facts.plan.settled.LastAgeing().utc) +
                   ": every night stops with 75 until the clock passes it; set the clock right "
                   "(qavmaint --again ages every ad once more regardless)");
    return;
  }
  // Without a look at the ad files the rest has nothing to go by.
  if (!facts.look) return;
  JudgeAgeings(facts, report);
  JudgeRestored(facts, report);
  JudgeUnfinished(facts, report);
}

// The cases exclude each other and are tried in this order: a plan that stops, a plan already done
// today, and a plan with work, which alone gets the counts.
void JudgePlan(const DirectoryFacts& facts, Report& report) {
  if (!facts.look) return;
  const NightPlan& plan = facts.plan;
  if (plan.stop) {
    // An empty refusal means that a file failure stops the night, and its text is given; a filled
    // one is reported as the clock.
    const std::string why = plan.stop->refusal.empty() ? FailureText(plan.stop->failure)
                                                       : "the clock is behind the last night";
    report.Problem("tonight's night stops with " + std::to_string(plan.stop->code) +
                   " before it changes anything: " + why);
    return;
  }
  if (plan.all_done) {
    report.Ok("tonight's night is done: every ad file was aged today, the last at " +
              LocalTimeOfDay(plan.settled.LastAgeing().utc) + "; a run now changes nothing");
    return;
  }
  int ages = 0, held = 0, done = 0;
  for (const FilePlan& file : plan.files) {
    // A held file counts among those the night ages as well, because the night waits for it;
    // "held" is thus a part of "ages" and not added to it.
    ages += file.tonight == Tonight::kAge || file.tonight == Tonight::kHeld ? 1 : 0;
    held += file.tonight == Tonight::kHeld ? 1 : 0;
    done += file.tonight == Tonight::kAgedToday ? 1 : 0;
  }
  std::string line = "tonight's night ages " + std::to_string(ages) + " of 16 ad files";
  if (done > 0) line += " (" + std::to_string(done) + " aged today already)";
  if (held > 0) line += ", " + std::to_string(held) + " of them held by a door and waited for";
  line += ": " + std::to_string(plan.expiring) + " ads expire";
  if (plan.live_now) {
    // Shows the count as it reads in a signed 16-bit field: only the low 16 bits are kept, so
    // 40000 would show as 40000 - 65536 = -25536, while a small negative count stays as it is.
    const auto after = static_cast<std::int16_t>(static_cast<std::uint16_t>(plan.live_after));
    line += ", LiveAdCount " + std::to_string(*plan.live_now) + " -> " + std::to_string(after);
  }
  // NightText is matched by its first word, "ran", so a change to its wording changes which ending
  // is chosen here.
  const std::string today = plan.NightText(facts.now);
  report.Ok(line + (today.starts_with("ran") ? "; a night " + today : "; no night ran today"));
}

}  // namespace qav
