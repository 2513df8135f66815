#include "config/provisioning.h"

#include <string>

#include "console/palette.h"
#include "data/category.h"
#include "data/records.h"
#include "files/file.h"
#include "files/record_file.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

// The door's counters start at zero in a STATS.DAT of one record.
void WriteZeroStats(FileSystem& files) {
  RecordFile stats(files, StatsRecord::kSize);
  stats.Open(kStatsFileName);
  stats.Seek(0);
  StatsRecord zero;
  stats.Write(zero.bytes);
  stats.Close();
}

enum class Outcome { kFound, kCreated, kLeftAlone };

// A file that exists is never cut short: a passing fault at the open test (too many open
// files, an I/O error) must not empty a file full of ads, so only a missing file is created.
// Only the open test and the creation are let fail; a close that fails ends the run, so a
// failing disk is never reported to the sysop as a file found or made.
Outcome ProvisionFile(FileSystem& files, std::string_view name) {
  File file(files);
  Outcome outcome = Outcome::kLeftAlone;
  if (file.TryOpen(name, Access::kReadWrite) == kOk) {
    outcome = Outcome::kFound;
  } else if (file.TryCreateNew(name) == kOk) {
    outcome = Outcome::kCreated;
  }
  if (file.is_open()) file.Close();
  return outcome;
}

}  // namespace

std::array<std::string_view, kDataFileCount> DataFileList() {
  std::array<std::string_view, kDataFileCount> list;
  for (std::size_t i = 0; i < CreationOrder.size(); ++i) {
    list[i] = CategoryAt(CreationOrder[i]).AdFileName;
  }
  list[kCategoryCount] = kMessagesFileName;
  list[kCategoryCount + 1] = kStatsFileName;
  return list;
}

void ProvisionDataFiles(Console& console, FileSystem& files) {
  console.ClearScreen();
  console.SetForeground(kRed);
  console.WriteText("Creating QAV Files...Just A Moment...");
  console.WriteLine();
  console.WriteLine();
  console.SetForeground(kYellow);
  for (std::string_view name : DataFileList()) {
    Outcome outcome = ProvisionFile(files, name);
    if (name == kStatsFileName) {
      // The door cannot run without its counters: a STATS.DAT not made here ends the run.
      if (outcome == Outcome::kLeftAlone) Fail(kFileNotOpen);
      if (outcome == Outcome::kCreated) WriteZeroStats(files);
    }
    if (outcome == Outcome::kLeftAlone) continue;
    console.WriteText(std::string(name) +
                      (outcome == Outcome::kFound ? " Was Found!" : " Created!"));
    console.WriteLine();
  }
  console.SetForeground(kRed);
  console.WriteLine();
  console.WriteText("All Done!");
  console.Pause(2000);
}

}  // namespace qav
