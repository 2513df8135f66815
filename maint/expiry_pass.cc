#include "maint/expiry_pass.h"

#include <chrono>
#include <memory>

#include "data/category.h"
#include "maint/status_screen.h"
#include "process/program.h"
#include "process/run_lock.h"

namespace qav {

namespace {

constexpr std::string_view kCompleted = "Nightly Maintenance Is Completed!";
constexpr std::string_view kNoFile = "None...";
constexpr auto kDefaultAllowance = std::chrono::seconds(600);

using HeldFiles = std::vector<std::unique_ptr<HeldAdFile>>;

// The files left for later, each looked at in turn until its writer lets go, while the
// night's allowance lasts.
void ComeBackTo(Night& night, HeldFiles& held) {
  while (!held.empty()) {
    for (auto at = held.begin(); at != held.end();) {
      HeldAdFile& file = **at;
      Lease lease = file.ads.file().TakeReadLease();
      if (lease == Lease::kBusy) {
        ++at;
        continue;
      }
      std::unique_ptr<HeldAdFile> again = AgeAdFile(night, file.name, std::move(file.ads), lease);
      if (again) {
        *at++ = std::move(again);
      } else {
        at = held.erase(at);
      }
    }
    if (!held.empty() && !night.wait.Pause()) return;
  }
}

std::string HeldLine(HeldAdFile& file) {
  if (!file.reason.empty())
    return "qavmaint: " + file.name + " was not aged tonight: " + file.reason +
           "; the next run ages it";
  return "qavmaint: " + file.name + " is held open for writing by " + file.ads.file().WriterOf() +
         "; it was not aged tonight, and the next run ages it";
}

}  // namespace

std::vector<std::string> RunExpiryPass(Night& night, const std::vector<std::string>& names) {
  HeldFiles held;
  for (const std::string& name : names) {
    if (std::unique_ptr<HeldAdFile> later = AgeAdFile(night, name))
      held.push_back(std::move(later));
  }
  ComeBackTo(night, held);
  WriteNightRecord(night.files, night.record);
  night.counter.Close();
  ShowStatus(night.console, kCompleted);
  // The file line keeps the status colour now: the green belongs to a file being worked on.
  ShowFileLine(night.console, kNoFile);
  std::vector<std::string> lines;
  for (const std::unique_ptr<HeldAdFile>& file : held) lines.push_back(HeldLine(*file));
  for (const std::string& late : night.late_writers) lines.push_back("qavmaint: " + late);
  return lines;
}

void RunExpiryPass(Console& console, FileSystem& files) {
  NightRecord record = ReadNightRecord(files);
  LiveAdCounter counter(files);
  NightWait wait(console, kDefaultAllowance);
  Night night(console, files, record, counter, wait, LocalNow());
  std::vector<std::string> names;
  for (const Category& category : kCategoryTable) names.emplace_back(category.AdFileName);
  std::vector<std::string> lines = RunExpiryPass(night, names);
  if (lines.empty()) return;
  std::string message;
  for (const std::string& line : lines) message += (message.empty() ? "" : "\n") + line;
  throw RunRefused{{kExitDirectoryInUse}, message};
}

}  // namespace qav
