/*
 * Works out what tonight's run would do to the ad files and prints it, leaving those files and the
 * night record as they are. LookAtTonight looks for a file that would stop the night, reads the
 * record and settles its open replacements in memory, then reads each ad file for its ads, its
 * expiring ads and a writer. The results gather in a DryRunReport, which Text lays out and
 * RunDryRun puts on standard output. The settling must come before the loop over the files,
 * because it decides which of them count as aged today.
 */
#include "maint/dry_run.h"

#include <cstdio>
#include <span>

#include "data/category.h"
#include "data/records.h"
#include "files/file.h"
#include "files/record_file.h"
#include "maint/ad_file_night.h"
#include "maint/live_ad_counter.h"
#include "maint/night_check.h"

namespace qav {

namespace {

// Each ad read, its expiry tonight told as the night tells it; the read-only handle asked for
// a lease, to see whether a writer has the file, and the lease given up at once.
void LookAtAdFile(FileSystem& files, DryRunFile& file, std::string* holder) {
  RecordFile ads(files, AdRecord::kSize);
  // A file that cannot be opened keeps ads unset, which Text shows as a dash; an empty file gets 0
  // instead.
  if (!ads.file().TryOpen(file.name, Access::kReadOnly).ok()) return;
  std::vector<std::uint8_t> block(kAdBlockRecords * AdRecord::kSize);
  std::uint64_t count = 0;
  while (std::size_t got = ads.ReadBlock(block)) {
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint8_t* ad = block.data() + i * AdRecord::kSize;
      // DaysLeft 1 becomes 0 and is counted; 2 becomes 1 and is not.
      if (OneLess(LoadInt16(ad + AdRecord::kDaysLeftOffset)) <= 0) ++file.expiring;
    }
    count += got;
  }
  file.ads = count;
  // Only a busy lease names a holder. Where no lease is given for another reason, holder stays
  // empty and the file is not reported as held.
  Lease lease = ads.file().TakeReadLease();
  if (lease == Lease::kHeld) ads.file().ReleaseLease();
  if (lease == Lease::kBusy) *holder = ads.file().WriterOf();
  ads.Close();
}

// What the night would settle first: the drops still to come off, and the files the record
// takes as aged once their replacements are settled.
std::uint64_t OwedDrops(FileSystem& files, NightRecord& record) {
  std::uint64_t owed = 0;
  for (auto& [name, entry] : record.files) {
    if (!entry.replacing) continue;
    // Copied first, since the reset below destroys the entry's own value.
    const AgedFile::Replacing was = *entry.replacing;
    entry.replacing.reset();
    FileFacts now, stats;
    // If the name does not stand for the recorded new file, the replacement did not take place:
    // the file stays due for ageing and owes nothing.
    if (!files.Examine(name, &now).ok() || !now.SameFile(was.file)) continue;
    entry.aged = was.night;
    // Drops are still owed only while STATS.DAT is as the record noted it; one changed since then
    // adds nothing here.
    if (was.owes > 0 && was.stats && files.Examine(kStatsFileName, &stats).ok() &&
        stats.Unchanged(*was.stats))
      owed += was.owes;
  }
  return owed;
}

// Files aged on the given date are counted and the latest time is found by comparing text, which
// works because times like 04:15:02 have fixed width. With 2 files aged the count is added; with
// all sixteen it is left out.
std::string NightText(const NightRecord& record, const std::string& date) {
  int aged = 0;
  std::string last;
  for (const auto& [name, file] : record.files) {
    if (file.aged.date != date) continue;
    ++aged;
    if (file.aged.time > last) last = file.aged.time;
  }
  if (aged == 0) return "not run today";
  std::string text = "ran today at " + last;
  if (aged < kCategoryCount) text += " for " + std::to_string(aged) + " of 16 files";
  return text;
}

}  // namespace

DryRunReport LookAtTonight(FileSystem& files, bool again, LocalMoment (*clock)()) {
  DryRunReport report;
  std::optional<NightFileFailure> unfit = FindUnfitNightFile(files);
  if (unfit) report.stop = std::pair(unfit->name, unfit->failure);
  NightRecord record = ReadNightRecord(files);
  const std::uint64_t owed = OwedDrops(files, record);
  const std::string today = clock().date;
  // When STATS.DAT is itself the unfit file it is not read, and live_now stays unset.
  if (!report.stop || report.stop->first != kStatsFileName)
    report.live_now = ReadLiveAdCount(files);
  std::int64_t expiring = 0;
  for (const Category& category : kCategoryTable) {
    DryRunFile file{std::string(category.AdFileName), std::nullopt, 0, "age"};
    std::string holder;
    LookAtAdFile(files, file, &holder);
    const bool held = !holder.empty();
    if (held) report.holders.emplace_back(file.name, holder);
    // The order sets the precedence: a stop covers every file, a file aged today is not waited
    // for, and only then does a writer matter.
    if (report.stop) {
      file.tonight = "stop";
    } else if (!again && record.AgedOn(file.name, today)) {
      file.tonight = "aged";
    } else if (held) {
      file.tonight = "held";
    }
    // Such a file loses no ads tonight, so its LEFT equals its ADS and LiveAdCount is not lowered
    // for it. A held file keeps its count, as the night may still age it.
    if (file.tonight == "aged" || file.tonight == "stop") file.expiring = 0;
    expiring += static_cast<std::int64_t>(file.expiring);
    report.files.push_back(file);
  }
  const std::int64_t now = report.live_now.value_or(0);
  // A night that stops does not settle earlier drops either, so the count stays whole. Otherwise
  // 700 with 3 owed and 20 expiring gives 677.
  report.live_after = report.stop ? now : now - static_cast<std::int64_t>(owed) - expiring;
  report.night = NightText(record, today);
  return report;
}

std::string DryRunReport::Text() const {
  char line[128];
  std::snprintf(line, sizeof line, "%-13s %9s %9s %9s  %s\n", "FILE", "ADS", "EXPIRING", "LEFT",
                "TONIGHT");
  std::string text = line;
  for (const DryRunFile& file : files) {
    std::string ads = file.ads ? std::to_string(*file.ads) : "-";
    // The subtraction is unsigned; it cannot go below zero because the expiring ads were counted
    // among these same ads.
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
  text += "night " + night + "\n";
  if (stop) {
    const FileStatus& failure = stop->second;
    text += "stop " + stop->first + ": cannot " + failure.operation + " " + failure.path + ": " +
            failure.cause + " (DOS error " + std::to_string(failure.code) + ")\n";
  }
  return text;
}

void RunDryRun(FileSystem& files, bool again, LocalMoment (*clock)()) {
  DryRunReport report = LookAtTonight(files, again, clock);
  // The text is complete before standard output is opened, so a run ended by a failing read prints
  // no partial report.
  const std::string text = report.Text();
  File out(files);
  out.OpenStandardOutput();
  out.WriteAt(0, text.data(), text.size());
  out.Close();
}

}  // namespace qav
