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
#include "maint/night_wait.h"
#include "night/night_clock.h"
#include "night/night_record.h"

namespace qav {

/// The night holds this many ads at most, whatever the size of the file: 135 KiB, room for two
/// writes to TEMP.DAT of 64 KiB and the ads left over after them, so that however many ads
/// expire every read after a write takes 70 KiB or more (125 KiB on the average).
inline constexpr std::size_t kAdBlockRecords = 320;

/// An ad file renamed tonight whose old file is still guarded: a door that looked the old file
/// up by its name before the rename may yet come for it (AgeAdFile).
class RenamedAdFile {
 public:
  virtual ~RenamedAdFile() = default;
  /// Moves what doors wrote to the old file late into the new one, then lets both files go.
  virtual void Finish() = 0;
};

/// What the night's files share: the console and the files, the night record (written in
/// place at each step the next run must know of), the one allowance for waiting, the moment
/// the night began, the buffer, and what the night did.
struct Night {
  Night(Console& console, FileSystem& files, NightRecordFile& record_file, NightRecord record,
        NightWait& wait, Instant started);
  ~Night();

  /// Puts the record as it stands on the disk.
  void Commit() { record_file.Write(record); }
  /// The ad files renamed since the last call, their names on the disk with one sync of the
  /// directory, settled in the record (aged tonight, their drops owed to LiveAdCount) as the
  /// next Commit says: until then the record names each new file, and a night cut off is
  /// settled by the next run from the files under the names. The file renamed last is finished
  /// then (FinishRenamed).
  void SettleRenames();
  /// Finishes the ad file renamed last, if it is not yet (RenamedAdFile::Finish).
  void FinishRenamed();

  Console& console;
  FileSystem& files;
  NightRecordFile& record_file;
  NightRecord record;
  NightWait& wait;
  /// Every file the night ages takes this moment as its own, however long the night runs.
  Instant started;
  /// The ads as read, their survivors gathered at its front and written from there.
  AlignedBlock ads;
  int files_aged = 0;
  std::uint64_t ads_aged = 0;
  std::uint64_t ads_expired = 0;
  /// LiveAdCount as the night last wrote it; none before.
  std::optional<std::int16_t> live_written;
  /// The ad files whose doors the night could only hear (no lease), and those it could neither
  /// hear nor hold back.
  std::vector<std::string> heard_only;
  std::vector<std::string> unguarded;
  /// Lines for the sysop: doors still writing to a replaced file when the wait ran out, torn
  /// ads set aside, files whose doors the night could not watch.
  std::vector<std::string> notes;
  /// The ad file renamed last, until it is finished.
  std::unique_ptr<RenamedAdFile> renamed;
};

/// An ad file left for later in the night: another process held it open for writing, and
/// nothing of it was changed. Its handle stays open to look again.
struct HeldAdFile {
  std::string name;
  RecordFile ads;
};

/// Ages one ad file into TEMP.DAT and puts it in place, the doors' writes kept: what a door
/// appends meanwhile is copied as the door wrote it, TEMP.DAT is on the disk and the record
/// says what is under way before the rename, and what a door writes to the old file after it
/// is moved to the new one before any other door may write there. The old file stays guarded
/// after the rename until the disk has been waited on once more (the next file's TEMP.DAT
/// synced, or the directory after the last rename): the file renamed before is finished then.
/// Returns nullptr when done (the file left in `night.renamed`); else the file, unchanged, for
/// later: a door held it open for writing, or came and did not let go in a moment. `held` is
/// the file from an earlier try. A failing file operation ends the run with its DOS code while
/// the status line names the failing step.
std::unique_ptr<HeldAdFile> AgeAdFile(Night& night, std::string_view name,
                                      std::unique_ptr<HeldAdFile> held = nullptr);

}  // namespace qav

#endif  // QAV_MAINT_AD_FILE_NIGHT_H_
