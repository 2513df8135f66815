#include "config/provisioning.h"

#include <functional>
#include <string>

#include "console/palette.h"
#include "data/category.h"
#include "data/records.h"
#include "files/file.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

// A file found, or made; or left alone: there but not to be opened, or not there and not to be
// made.
enum class Outcome { kFound, kCreated, kLeftAlone, kNotMade };

// A STATS.DAT cut short by a full disk would fail the nightly run for ever: the counters it
// holds are kept and the rest of the record is made up of zero bytes.
void CompleteStats(File& stats) {
  std::uint64_t size = stats.Size();
  if (size >= StatsRecord::kSize) return;
  StatsRecord zero;
  stats.WriteAt(size, zero.bytes.data(), StatsRecord::kSize - static_cast<std::size_t>(size));
}

// A file that exists is never cut short: a passing fault at the open test (too many open
// files, an I/O error) must not empty a file full of ads, so only a missing file is created.
// Only the open test and the creation are let fail, and `file` keeps why; a close that fails
// ends the run, so a failing disk is never reported to the sysop as a file found or made.
Outcome ProvisionFile(FileSystem& files, File& file, std::string_view name) {
  bool creating = false;
  FileStatus opened = file.TryOpenOrCreateNew(name, Access::kReadWrite, &creating);
  // An open that failed for another cause than a missing file may have met a passing fault:
  // the file is made only when a second look finds no entry there.
  if (!opened.ok() && !creating) {
    if (files.Probe(name) != FileKind::kNone) return Outcome::kLeftAlone;
    creating = true;
    opened = file.TryCreateNew(name);
  }
  if (creating) {
    if (!opened.ok()) return Outcome::kNotMade;
    // The door's counters start at zero in a STATS.DAT of one record.
    if (name == kStatsFileName) {
      StatsRecord zero;
      file.WriteAt(0, zero.bytes.data(), StatsRecord::kSize);
    }
    file.Close();
    return Outcome::kCreated;
  }
  if (name == kStatsFileName) CompleteStats(file);
  file.Close();
  return Outcome::kFound;
}

}  // namespace

std::array<std::string_view, kDataFileCount> DataFileList() {
  std::array<std::string_view, kDataFileCount> list;
  for (std::size_t i = 0; i < kCreationOrder.size(); ++i) {
    list[i] = CategoryAt(kCreationOrder[i]).AdFileName;
  }
  list[kCategoryCount] = kMessagesFileName;
  list[kCategoryCount + 1] = kStatsFileName;
  return list;
}

void ProvisionEachDataFile(FileSystem& files,
                           const std::function<void(const std::string& line)>& report) {
  for (std::string_view name : DataFileList()) {
    File file(files);
    Outcome outcome = ProvisionFile(files, file, name);
    if (name == kStatsFileName) {
      // The door cannot run without its counters: a STATS.DAT not usable here ends the run, with
      // the reason it could not be opened when it is there, and when it could not be made with
      // 103, the file not open, explained by the creation that failed; handles that ran out are
      // told as what they are, 4, whichever step met them.
      const FileStatus& failed = file.failed_attempt();
      if (outcome == Outcome::kLeftAlone || failed.code == kTooManyOpenFiles) Fail(failed);
      if (outcome == Outcome::kNotMade) file.RequireOpen();
    }
    if (outcome == Outcome::kLeftAlone || outcome == Outcome::kNotMade) continue;
    report(std::string(name) + (outcome == Outcome::kFound ? " Was Found!" : " Created!"));
  }
}

void ProvisionDataFiles(Console& console, FileSystem& files) {
  console.ClearScreen();
  console.SetForeground(kRed);
  console.WriteText(kProvisioningHeader);
  console.WriteLine();
  console.WriteLine();
  console.SetForeground(kYellow);
  ProvisionEachDataFile(files, [&](const std::string& line) {
    console.WriteText(line);
    console.WriteLine();
  });
  console.SetForeground(kRed);
  console.WriteLine();
  console.WriteText(kProvisioningDone);
  console.Pause(2000);
}

}  // namespace qav
