#include "maint/maintenance_run.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/dry_run.h"
#include "maint/expiry_pass.h"
#include "maint/leftover_temp.h"
#include "maint/live_ad_counter.h"
#include "maint/night_check.h"
#include "maint/night_wait.h"
#include "maint/replacement_settling.h"
#include "maint/status_screen.h"
#include "process/diagnostic.h"
#include "process/program.h"
#include "process/run_lock.h"

namespace qav {

namespace {

constexpr std::string_view kProgramPrefix = "qavmaint: ";

// The ad files tonight's night ages, in table order: those not aged today, or all of them.
std::vector<std::string> FilesToAge(const NightRecord& record, const std::string& date,
                                    bool again) {
  std::vector<std::string> names;
  for (const Category& category : kCategoryTable) {
    if (again || !record.AgedOn(category.AdFileName, date)) names.emplace_back(category.AdFileName);
  }
  return names;
}

std::string DoneText(const NightRecord& record, const std::string& date) {
  std::string last;
  for (const auto& [name, file] : record.files) {
    if (file.aged.date == date && file.aged.time > last) last = file.aged.time;
  }
  return std::string(kProgramPrefix) + "tonight's night is done: every ad file was aged today, " +
         "the last at " + last + "; nothing was changed (qavmaint --again ages every ad once " +
         "more)";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// "16 files aged, 3200 ads aged, 1554 expired, LiveAdCount 30000 -> 28446, 1.23 s": after,
// the count as the night last wrote it.
std::string NightLine(const Night& night, std::int16_t before, std::int16_t after,
                      std::chrono::duration<double> took) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", took.count());
  return std::to_string(night.files_aged) + " files aged, " + std::to_string(night.ads_aged) +
         " ads aged, " + std::to_string(night.ads_expired) + " expired, LiveAdCount " +
         std::to_string(before) + " -> " + std::to_string(after) + ", " + seconds;
}

// The night itself; returns its line for the log.
std::string RunNight(Console& console, FileSystem& files, const NightOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  console.ClearScreen();
  DrawStatusScreen(console);
  CheckLeftoverTemp(console, files);
  CheckNightFiles(console, files);
  const NightRecord as_read = ReadNightRecord(files);
  NightRecord record = as_read;
  const std::int16_t before = ReadLiveAdCount(files);
  LiveAdCounter counter(files);
  NightWait wait(console, options.busy_wait);
  const LocalMoment today = options.clock();
  SettleReplacements(files, record, counter, wait);
  std::vector<std::string> names = FilesToAge(record, today.date, options.again);
  if (names.empty()) {
    if (record != as_read) WriteNightRecord(files, record);
    counter.Close();
    console.ClearScreen();
    throw RunRefused{{0}, DoneText(record, today.date)};
  }
  Night night(console, files, record, counter, wait, today, options.clock);
  std::vector<std::string> held = RunExpiryPass(night, names);
  // The pass leaves light green in force: the sysop's screen is cleared to it.
  console.ClearScreen();
  if (!held.empty()) throw RunRefused{{kExitDirectoryInUse}, Joined(held)};
  return NightLine(night, before, counter.last_written().value_or(before),
                   std::chrono::steady_clock::now() - started);
}

// The log's line is the sysop's line without the program's name, which the log gives itself;
// several lines are one.
std::string LogLine(std::string text) {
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
  try {
    say(false, RunNight(console, files, options));
  } catch (const RunTimeError& error) {
    say(true, RunTimeErrorDiagnostic("qavmaint", error, files));
    throw;
  } catch (const RunRefused& refused) {
    say(refused.code != 0, refused.message);
    throw;
  } catch (const RunEnd& end) {
    say(true, "the night was ended early, exit " + std::to_string(end.code) +
                  "; every ad file stands as it was or as the night made it");
    throw;
  } catch (...) {
    say(true, "the night was stopped by a fault of the program itself");
    throw;
  }
}

}  // namespace qav
