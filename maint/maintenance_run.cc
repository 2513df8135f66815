#include "maint/maintenance_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data/qav_directory.h"
#include "files/file.h"
#include "files/run_time_error.h"
#include "files/user_name.h"
#include "maint/dry_run.h"
#include "maint/expiry_pass.h"
#include "maint/late_ads.h"
#include "maint/night_wait.h"
#include "maint/stats_change.h"
#include "maint/status_screen.h"
#include "night/directory_look.h"
#include "night/night_plan.h"
#include "night/night_record.h"
#include "process/diagnostic.h"
#include "process/program.h"
#include "process/run_lock.h"

namespace qav {

namespace {

// DoneText puts this in front of its line and LogLine takes it off again, so both must use the
// same text.
constexpr std::string_view kProgramPrefix = "qavmaint: ";

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// "16 files aged, 3200 ads aged, 1554 expired, LiveAdCount 30000 -> 28446, 1.23 s": after,
// the count as the night last wrote it.
std::string NightLine(const Night& night, std::optional<std::int16_t> before,
                      std::chrono::duration<double> took) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", took.count());
  const std::int16_t was = before.value_or(0);
  return std::to_string(night.files_aged) + " files aged, " + std::to_string(night.ads_aged) +
         " ads aged, " + std::to_string(night.ads_expired) + " expired, LiveAdCount " +
         std::to_string(was) + " -> " + std::to_string(night.live_written.value_or(was)) + ", " +
         seconds;
}

// The plan's stop, before any change: the screen names the file as the night would have
// stopped at it ("Opening GARAGE.DAT..."), or the sysop is told the clock is behind.
[[noreturn]] void StopBeforeAnyChange(Console& console, const NightStop& stop) {
  if (!stop.refusal.empty())
    throw RunRefused{{stop.code}, std::string(kProgramPrefix) + stop.refusal};
  ShowFileName(console, stop.name);
  ShowStatus(console, "Opening " + stop.name + "...");
  Fail(stop.failure);
}

// What an earlier night left unfinished and the plan found: kept old files that are only a
// second name of their ad file go; late ads a door wrote to the others are moved in.
void FinishEarlierNight(Night& night, const NightPlan& plan) {
  for (const FilePlan& file : plan.files) {
    if (file.kept_to_remove) RemoveOwnFile(night.files, KeptOldName(file.name));
    if (file.late_ads_to_copy) MoveKeptLateAds(night, file.name);
  }
  if (plan.stats_change_uncertain) {
    night.notes.push_back(
        "a night was stopped inside its write of STATS.DAT while a door held it open, and it "
        "was written again since: whether that night's drops came off cannot be told, and they "
        "are taken as come off; qavcheck shows LiveAdCount beside the live ads");
  }
}

std::string DoneText(const NightPlan& plan) {
  return "tonight's night is done: every ad file was aged today, the last at " +
         LocalTimeOfDay(plan.settled.LastAgeing().utc) +
         "; nothing was changed (qavmaint --again ages every ad once more)";
}

// How a night that ran ended: its line for the log, the lines for the sysop on standard error
// (none after a quiet night), and the exit code.
struct NightEnd {
  std::string line;
  std::vector<std::string> said;
  int code = 0;
};

// The sysop's lines about doors the night could not hold back, once a night.
void NoteUnguardedFiles(Night& night) {
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    return text;
  };
  if (!night.heard_only.empty()) {
    night.notes.push_back(
        "no lease could be had on " + list(night.heard_only) + " (the night runs as " +
        UserName(night.files.RunUser()) +
        "; a lease needs the files' owner on a local file system): the doors' writes were heard "
        "instead, a door that had one open for writing since before the night is heard only "
        "when it writes, one that seeks to the end before it writes (as a DOS door does) may "
        "have written over an ad, and LiveAdCount beside a door that keeps no lock on STATS.DAT "
        "may be off; run the night as the files' owner, on a local file system");
  }
  if (!night.unguarded.empty()) {
    night.notes.push_back("neither a lease nor the kernel's notices could be had on " +
                          list(night.unguarded) +
                          ": a door writing to one while the night replaced it may have lost "
                          "its ad; run the night as the files' owner, on a local file system");
  }
}

// The night itself.
NightEnd RunNight(Console& console, FileSystem& files, const NightOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  console.ClearScreen();
  DrawStatusScreen(console);
  NightRecordFile record_file(files);
  const NightRecord record = record_file.Read();
  const Instant now = options.clock();
  const DirectoryLook look = LookAtDirectory(files, record, now, LookDepth::kNight);
  const NightPlan plan = PlanTonight(look, options.again);
  if (plan.stop) StopBeforeAnyChange(console, *plan.stop);
  NightWait wait(console, options.busy_wait);
  Night night(console, files, record_file, plan.settled, wait, now);
  FinishEarlierNight(night, plan);
  NightEnd end;
  if (plan.all_done) {
    // A night cut off after its renames still owes LiveAdCount its drops.
    LowerLiveAdCount(night);
    if (night.record != record) night.Commit();
    console.ClearScreen();
    night.notes.insert(night.notes.begin(), DoneText(plan));
  } else {
    end.said = RunExpiryPass(night, plan.FilesToAge());
    if (!end.said.empty()) end.code = kExitDirectoryInUse;
    // The pass leaves light green in force: the sysop's screen is cleared to it.
    console.ClearScreen();
    NoteUnguardedFiles(night);
    end.line = NightLine(night, plan.live_now, std::chrono::steady_clock::now() - started);
  }
  for (const std::string& note : night.notes)
    end.said.push_back(std::string(kProgramPrefix) + note);
  return end;
}

// The log's line is the sysop's line without the program's name, which the log gives itself;
// several lines are one.
std::string LogLine(std::string text) {
  // "qavmaint: a\n\nqavmaint: b" becomes "a; b": the prefix comes off each line, and an empty line
  // adds no separator.
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece = std::string_view(text).substr(start, end - start);
    if (piece.starts_with(kProgramPrefix)) piece.remove_prefix(kProgramPrefix.size());
    if (!piece.empty()) line += (line.empty() ? "" : "; ") + std::string(piece);
    start = end + 1;
  }
  return line;
}

}  // namespace

NightOptions NightOptionsFrom(const CommandLine& line) {
  NightOptions options;
  options.again = line.Has("--again");
  options.dry_run = line.Has("--dry-run");
  // Not given, the wait stays the one the usage and the manual page name.
  if (line.Has("--busy-wait"))
    options.busy_wait = std::chrono::seconds(line.Number("--busy-wait", 0));
  options.log = &SystemLog();
  options.line_to_sysop = isatty(STDERR_FILENO) == 1;
  return options;
}

void RunMaintenance(Console& console, FileSystem& files) {
  RunMaintenanceWith(console, files, NightOptions{});
}

void RunMaintenanceWith(Console& console, FileSystem& files, const NightOptions& options) {
  if (options.dry_run) {
    RunDryRun(files, options.again, options.clock);
    return;
  }
  auto say = [&](bool failed, const std::string& text) {
    if (options.log != nullptr) options.log->Write(failed, LogLine(text));
  };
  NightEnd end;
  try {
    end = RunNight(console, files, options);
  } catch (const RunTimeError& error) {
    say(true, RunTimeErrorDiagnostic("qavmaint", error, files));
    throw;
  } catch (const RunRefused& refused) {
    say(refused.code != 0, refused.message);
    throw;
  } catch (const RunEnd& ended) {
    say(true, "the night was ended early, exit " + std::to_string(ended.code) +
                  "; every ad file stands as it was or as the night made it");
    throw;
  } catch (...) {
    say(true, "the night was stopped by a fault of the program itself");
    throw;
  }
  std::vector<std::string> logged;
  if (!end.line.empty()) logged.push_back(end.line);
  logged.insert(logged.end(), end.said.begin(), end.said.end());
  say(end.code != 0, Joined(logged));
  if (options.line_to_sysop && end.code == 0 && !end.line.empty())
    end.said.insert(end.said.begin(), std::string(kProgramPrefix) + end.line);
  if (!end.said.empty()) throw RunRefused{{end.code}, Joined(end.said)};
}

}  // namespace qav
