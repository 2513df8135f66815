#include "maint/replacement_settling.h"

#include "files/run_time_error.h"
#include "process/program.h"
#include "process/run_lock.h"

namespace qav {

namespace {

void ComeOffIfUnwritten(LiveAdCounter& counter, NightWait& wait, const AgedFile::Replacing& was) {
  std::optional<FileFacts> stats = counter.Hold(wait);
  if (!stats) {
    throw RunRefused{{kExitDirectoryInUse},
                     "qavmaint: STATS.DAT is locked by " + counter.holder() +
                         "; nothing was changed, try again later"};
  }
  // A night killed inside its write of STATS.DAT leaves the file's times moved on and not a
  // byte of it written: the kernel marks the file changed before it copies the bytes. The six
  // bytes as they stood under the lock tell that night from one whose write went through.
  const bool unwritten =
      stats->Unchanged(*was.stats) ||
      (was.stats_bytes && StatsNumber(counter.held_record()) == *was.stats_bytes);
  if (unwritten) {
    counter.Lower(was.owes, *was.stats);
  } else {
    counter.LetGo();
  }
}

}  // namespace

void SettleReplacements(FileSystem& files, NightRecord& record, LiveAdCounter& counter,
                        NightWait& wait) {
  for (auto& [name, entry] : record.files) {
    if (!entry.replacing) continue;
    const AgedFile::Replacing was = *entry.replacing;
    entry.replacing.reset();
    FileFacts now;
    if (FileStatus status = files.Examine(name, &now); !status.ok()) Fail(status);
    if (!now.SameFile(was.file)) continue;
    if (was.owes > 0 && was.stats) ComeOffIfUnwritten(counter, wait, was);
    entry.aged = was.night;
  }
}

}  // namespace qav
