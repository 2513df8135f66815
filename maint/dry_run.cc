/*
 * Works out what tonight's night would do and prints it as plain text, changing no file.
 * LookAtTonight reads the night record, takes the time, looks at the directory and lets
 * PlanTonight decide; it then joins each planned file with the look's counts, holders and torn
 * bytes. Text only formats the report's fields, so a report filled by hand prints as well.
 * RunDryRun finishes the whole text before it opens standard output, so a look that ends by an
 * exception prints nothing.
 */
#include "maint/dry_run.h"

#include <unistd.h>

#include <cstdio>

#include "data/qav_directory.h"
#include "files/file.h"
#include "files/user_name.h"
#include "night/directory_look.h"
#include "night/night_record.h"

namespace qav {

namespace {

const char* TonightWord(Tonight tonight) {
  switch (tonight) {
    case Tonight::kAge:
      return "age";
    case Tonight::kAgedToday:
      return "aged";
    case Tonight::kHeld:
      return "held";
    case Tonight::kStop:
      return "stop";
  }
  // Reached only by a value that no case names; without it such a value would run off the end of a
  // function that must return.
  return "";
}

// Why the night can only hear the doors at a file: it is not the file's owner.
std::string WhyHeardOnly(FileSystem& files) {
  return "no lease to be had (this run is " + UserName(files.RunUser()) +
         ", not the file's owner): a door's writes are heard, not held back";
}

}  // namespace

DryRunReport LookAtTonight(FileSystem& files, bool again, Instant (*clock)()) {
  const NightRecord record = NightRecordFile::ReadOnly(files);
  // Read once, so the look and the "night" line speak of the same moment.
  const Instant now = clock();
  const DirectoryLook look = LookAtDirectory(files, record, now, LookDepth::kDryRun);
  const NightPlan plan = PlanTonight(look, again);
  DryRunReport report;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    // The look and the plan are paired by index: both must list the ad files in the same order.
    const FileLook& file = look.ad_files[i];
    DryRunFile line{file.name, std::nullopt, 0, TonightWord(plan.files[i].tonight)};
    if (file.count) {
      line.ads = file.count->ads;
      // A held file counts its expiring ads too, as the night ages it after the wait. For "aged"
      // and "stop" expiring stays 0, so LEFT equals ADS.
      const bool ages =
          plan.files[i].tonight == Tonight::kAge || plan.files[i].tonight == Tonight::kHeld;
      if (ages) line.expiring = file.count->expiring;
      if (file.count->torn > 0) report.torn.emplace_back(file.name, file.count->torn);
    }
    if (file.writer) report.holders.emplace_back(file.name, *file.writer);
    if (file.guard == Guard::kWatch) report.heard.emplace_back(file.name, WhyHeardOnly(files));
    report.files.push_back(line);
  }
  report.live_now = plan.live_now;
  report.live_after = plan.live_after;
  report.night = plan.NightText(now);
  // A stop has either a refusal text or a failing file, so at most one of report.stop and
  // report.refusal is filled.
  if (plan.stop && plan.stop->refusal.empty())
    report.stop = std::pair(plan.stop->name, plan.stop->failure);
  if (plan.stop) report.refusal = plan.stop->refusal;
  return report;
}

std::string DryRunReport::Text() const {
  char line[160];
  std::snprintf(line, sizeof line, "%-13s %9s %9s %9s  %s\n", "FILE", "ADS", "EXPIRING", "LEFT",
                "TONIGHT");
  std::string text = line;
  for (const DryRunFile& file : files) {
    std::string ads = file.ads ? std::to_string(*file.ads) : "-";
    // Both numbers are unsigned, so expiring must not exceed ads: 120 less 14 gives 106, but 0
    // less 1 would wrap to a huge count.
    std::string left = file.ads ? std::to_string(*file.ads - file.expiring) : "-";
    std::snprintf(line, sizeof line, "%-13s %9s %9llu %9s  %s\n", file.name.c_str(), ads.c_str(),
                  static_cast<unsigned long long>(file.expiring), left.c_str(),
                  file.tonight.c_str());
    text += line;
  }
  std::string now = live_now ? std::to_string(*live_now) : "-";
  // The door keeps 16 bits: the count after wraps as the door's own would.
  std::string after =
      live_now ? std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(live_after)))
               : "-";
  std::snprintf(line, sizeof line, "%-13s %9s %9s\n", "LiveAdCount", now.c_str(), after.c_str());
  text += line;
  for (const auto& [name, holder] : holders) text += "held " + name + " " + holder + "\n";
  for (const auto& [name, why] : heard) text += "heard " + name + ": " + why + "\n";
  for (const auto& [name, bytes] : torn) {
    text += "torn " + name + ": " + std::to_string(bytes) +
            " bytes after its last whole ad; the night sets them aside in " + TornTailName(name) +
            "\n";
  }
  text += "night " + night + "\n";
  if (stop) {
    const FileStatus& failure = stop->second;
    text += "stop " + stop->first + ": cannot " + failure.operation + " " + failure.path + ": " +
            failure.cause + " (DOS error " + std::to_string(failure.code) + ")\n";
  } else if (!refusal.empty()) {
    text += "stop: " + refusal + "\n";
  }
  return text;
}

void RunDryRun(FileSystem& files, bool again, Instant (*clock)()) {
  DryRunReport report = LookAtTonight(files, again, clock);
  const std::string text = report.Text();
  File out(files);
  out.OpenStandardOutput();
  out.WriteAt(0, text.data(), text.size());
  out.Close();
}

}  // namespace qav
