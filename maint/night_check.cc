/*
 * Looks at the files a night needs in a fixed order, the ad files in table order and then
 * STATS.DAT, and keeps the first that is not fit. FindUnfitNightFile only reports it, so it can be
 * called without ending the run; CheckNightFiles puts the answer on the screen and fails with it.
 */
#include "maint/night_check.h"

#include <chrono>
#include <thread>

#include "data/category.h"
#include "data/records.h"
#include "files/run_time_error.h"
#include "maint/status_screen.h"

namespace qav {

namespace {

// The first look counts too, so at most 99 waits of 1 ms follow before a short file is taken as
// unfit.
constexpr int kStatsLooks = 100;
constexpr auto kStatsLookWait = std::chrono::milliseconds(1);

}  // namespace

std::optional<NightFileFailure> FindUnfitNightFile(FileSystem& files) {
  FileFacts facts;
  for (const Category& category : kCategoryTable) {
    FileStatus status = files.Examine(category.AdFileName, &facts);
    if (!status.ok()) return NightFileFailure{std::string(category.AdFileName), status};
  }
  FileStatus status = files.Examine(kStatsFileName, &facts);
  // The door rewrites STATS.DAT by cutting it and writing its six bytes: a moment's short file
  // is looked at again.
  for (int looks = 1; status.ok() && facts.size < StatsRecord::kSize && looks < kStatsLooks;
       ++looks) {
    std::this_thread::sleep_for(kStatsLookWait);
    status = files.Examine(kStatsFileName, &facts);
  }
  // Checked after the loop because a later look can fail as well, say when the file is gone by
  // then.
  if (!status.ok()) return NightFileFailure{std::string(kStatsFileName), status};
  if (facts.size < StatsRecord::kSize) {
    return NightFileFailure{std::string(kStatsFileName),
                            {kDiskReadError, "read", status.path, "the file ends inside a record"}};
  }
  return std::nullopt;
}

void CheckNightFiles(Console& console, FileSystem& files) {
  std::optional<NightFileFailure> unfit = FindUnfitNightFile(files);
  if (!unfit) return;
  // The screen is written first, since Fail ends the run from here.
  ShowFileName(console, unfit->name);
  ShowStatus(console, "Opening " + unfit->name + "...");
  Fail(unfit->failure);
}

}  // namespace qav
