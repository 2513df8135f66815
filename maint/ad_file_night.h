#ifndef QAV_MAINT_AD_FILE_NIGHT_H_
#define QAV_MAINT_AD_FILE_NIGHT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/aligned_block.h"
#include "files/file_system.h"
#include "files/record_file.h"
#include "maint/live_ad_counter.h"
#include "maint/night_record.h"
#include "maint/night_wait.h"

namespace qav {

/// The night holds this many ads at most, whatever the size of the file: 135 KiB, room for one
/// write to TEMP.DAT of 128 KiB and the ads left over after it.
inline constexpr std::size_t kAdBlockRecords = 320;

/// What the night's ad files share: the console and the files, the night record and STATS.DAT,
/// the one allowance for waiting, the night's date, the buffers, and what the night did.
struct Night {
  Night(Console& console, FileSystem& files, NightRecord& record, LiveAdCounter& counter,
        NightWait& wait, LocalMoment started, LocalMoment (*clock)() = LocalNow);
  /// The moment now, on the night's date: a night that runs past midnight is the night it began.
  LocalMoment Now() const;

  Console& console;
  FileSystem& files;
  NightRecord& record;
  LiveAdCounter& counter;
  NightWait& wait;
  LocalMoment started;
  LocalMoment (*clock)();
  /// The ads as read, their survivors gathered at its front and written from there.
  AlignedBlock ads;
  int files_aged = 0;
  std::uint64_t ads_aged = 0;
  std::uint64_t ads_expired = 0;
  /// Lines for the sysop about doors still writing to a file the night had replaced when the
  /// wait ran out.
  std::vector<std::string> late_writers;
};

/// An ad file left for later in the night: another process held it open for writing (or held
/// STATS.DAT locked), and nothing of it was changed. Its handle stays open to look again.
struct HeldAdFile {
  std::string name;
  RecordFile ads;
  /// Why, when it was not a writer of the file itself ("STATS.DAT is locked by ...").
  std::string reason;
};

/// One ad file's night, when no process has it open for writing: read through a read-only
/// handle under a read lease, its ads aged into TEMP.DAT (made afresh, never through a link),
/// the door's ads appended meanwhile copied as the door wrote them, TEMP.DAT put on the disk,
/// its replacement written into the night record, and renamed over the ad file in one step
/// while the lease still holds every door's open for writing back; then its drops come off
/// LiveAdCount. A door that opened the file meanwhile gets the old file: what it writes there is
/// moved to the new one, at its end, until it lets go. Where the host gives no lease, the final
/// look and the rename hold a write lock on the whole file instead. Returns nullopt when done;
/// else the file, unchanged, for later: a writer had it, or came and did not let go in a
/// moment, before the rename. `ads` is the file's handle from an earlier try with its lease
/// (`lease` kHeld) or none (kNone), or none to open it. A failing file operation ends the run
/// with its DOS code while the status line names the failing step.
std::unique_ptr<HeldAdFile> AgeAdFile(Night& night, std::string_view name,
                                      std::optional<RecordFile> ads = std::nullopt,
                                      Lease lease = Lease::kBusy);

}  // namespace qav

#endif  // QAV_MAINT_AD_FILE_NIGHT_H_
