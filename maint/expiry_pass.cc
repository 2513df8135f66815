#include "maint/expiry_pass.h"

#include <memory>

#include "maint/stats_change.h"
#include "maint/status_screen.h"

namespace qav {

namespace {

constexpr std::string_view kCompleted = "Nightly Maintenance Is Completed!";
constexpr std::string_view kNoFile = "None...";

using HeldFiles = std::vector<std::unique_ptr<HeldAdFile>>;

// The files left for later, each looked at again when a door lets go of one (its close is
// heard), while the night's allowance lasts.
void ComeBackTo(Night& night, HeldFiles& held) {
  std::vector<int> heard;
  for (const auto& file : held) heard.push_back(file->ads.file().Watch(night.wait.watch()));
  while (!held.empty()) {
    for (auto at = held.begin(); at != held.end();) {
      File& file = (*at)->ads.file();
      Lease lease = file.TakeReadLease();
      if (lease == Lease::kGranted) file.ReleaseLease();
      if (lease == Lease::kBusy) {
        ++at;
        continue;
      }
      std::string name = (*at)->name;
      std::unique_ptr<HeldAdFile> again = AgeAdFile(night, name, std::move(*at));
      if (again) {
        *at++ = std::move(again);
      } else {
        at = held.erase(at);
      }
    }
    if (!held.empty() && !night.wait.Wait()) break;
    // What woke the wait is taken, or it would end the next one at once.
    for (int id : heard) {
      if (id >= 0) night.wait.watch().Take(id);
    }
  }
  for (int id : heard) {
    if (id >= 0) night.wait.watch().Remove(id);
  }
}

std::string HeldLine(HeldAdFile& file) {
  return "qavmaint: " + file.name + " is held open for writing by " + file.ads.file().WriterOf() +
         "; it was not aged tonight, and the next run ages it";
}

// Returns the line for the sysop when a door's lock on STATS.DAT outlasted the wait.
std::string TakeDropsOff(Night& night) {
  StatsChange change = LowerLiveAdCount(night);
  if (change.written) night.live_written = change.written;
  if (!change.locked_by) return {};
  return "qavmaint: STATS.DAT is locked by " + *change.locked_by + "; LiveAdCount still owes " +
         std::to_string(night.record.stats.owed) + " drops, which the next run takes off";
}

}  // namespace

std::vector<std::string> RunExpiryPass(Night& night, const std::vector<std::string>& names) {
  HeldFiles held;
  for (const std::string& name : names) {
    if (std::unique_ptr<HeldAdFile> later = AgeAdFile(night, name))
      held.push_back(std::move(later));
  }
  // LiveAdCount is right while the night waits for the held files.
  std::string locked = TakeDropsOff(night);
  if (!held.empty()) {
    ComeBackTo(night, held);
    locked = TakeDropsOff(night);
  }
  night.Commit();
  ShowStatus(night.console, kCompleted);
  // The file line keeps the status colour now: the green belongs to a file being worked on.
  ShowFileLine(night.console, kNoFile);
  std::vector<std::string> lines;
  for (const std::unique_ptr<HeldAdFile>& file : held) lines.push_back(HeldLine(*file));
  if (!locked.empty()) lines.push_back(locked);
  return lines;
}

}  // namespace qav
