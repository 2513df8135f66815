#ifndef QAV_MAINT_NIGHT_RECORD_H_
#define QAV_MAINT_NIGHT_RECORD_H_

// The night's own record in the QAV directory (kNightRecordName): when each ad file was last
// aged, and what a night under way has put in place that the next run must finish if it is
// cut off. Each step it tells is told by something only the night writes: a file's identity
// after a rename, never a change time or bytes the door may put back.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "files/file.h"
#include "files/file_system.h"
#include "night/night_clock.h"

namespace qav {

/// Which file a name stood for: its device and inode; inode 0 for none.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  static FileIdentity Of(const FileFacts& facts) { return {facts.device, facts.inode}; }
};

/// What the record holds of one ad file.
struct AdFileEntry {
  /// A new file made to take the ad file's name: which file it is and the ads it dropped, which
  /// come off LiveAdCount once it has the name.
  struct Replacing {
    FileIdentity new_file;
    std::uint32_t drops = 0;
    bool operator==(const Replacing&) const = default;
  };
  /// The replaced file, kept under its hidden name until every ad a door wrote to it late is in
  /// the new file: its bytes up to `copied` are there; `appending` is a copy of `bytes` of them
  /// begun at offset `at` of the new file.
  struct KeptOld {
    std::uint64_t copied = 0;
    std::uint64_t appending_at = 0;
    std::uint64_t appending_bytes = 0;
    bool operator==(const KeptOld&) const = default;
  };

  /// The last night that aged it; utc 0 for never.
  Instant aged;
  std::optional<Replacing> replacing;
  std::optional<KeptOld> kept;
  bool operator==(const AdFileEntry&) const = default;
};

/// What the record holds of LiveAdCount: drops already out of the ad files that have not yet
/// come off it, and the change of STATS.DAT under way.
struct StatsEntry {
  /// A new STATS.DAT made to take the name: which file, how many of `owed` it takes off, and
  /// the six bytes it was made from (the old file is kept under its hidden name when
  /// `kept_old`, so what a door wrote there meanwhile is carried over).
  struct Replacing {
    FileIdentity new_file;
    std::uint64_t lowers = 0;
    StatsRecord read;
    bool kept_old = false;
    bool operator==(const Replacing& other) const {
      return new_file == other.new_file && lowers == other.lowers &&
             read.bytes == other.read.bytes && kept_old == other.kept_old;
    }
  };
  /// A write of STATS.DAT in place (a door held it open for writing): the bytes read under the
  /// lock and the bytes written over them.
  struct InPlace {
    std::uint64_t lowers = 0;
    StatsRecord read;
    StatsRecord written;
    bool operator==(const InPlace& other) const {
      return lowers == other.lowers && read.bytes == other.read.bytes &&
             written.bytes == other.written.bytes;
    }
  };

  std::uint64_t owed = 0;
  std::optional<Replacing> replacing;
  std::optional<InPlace> in_place;
  bool operator==(const StatsEntry&) const = default;
};

/// The whole record.
struct NightRecord {
  /// The night under way, or the last one: the moment it began, which every file it ages takes
  /// as its own.
  Instant night;
  /// By position in the category table.
  std::array<AdFileEntry, kCategoryCount> files{};
  StatsEntry stats;
  bool operator==(const NightRecord&) const = default;

  /// The entry of the ad file `name` (one of the table's).
  AdFileEntry& File(std::string_view name);
  const AdFileEntry& File(std::string_view name) const;
  /// The latest ageing of any file; utc 0 when none was ever aged.
  Instant LastAgeing() const;
};

/// The record's form on the disk: two slots of kSlotSize bytes, written in turn, each with its
/// sequence number and a CRC-32 at its end; the newer good slot is the record. A write torn by
/// a crash spoils only the slot it was writing.
inline constexpr std::size_t kSlotSize = 2048;
inline constexpr std::size_t kSlotCount = 2;

/// The slot's bytes for `record` under `sequence`.
std::array<std::uint8_t, kSlotSize> EncodeSlot(const NightRecord& record, std::uint64_t sequence);
/// The record a slot holds and its sequence; nullopt for a slot that is not a good one.
std::optional<std::pair<NightRecord, std::uint64_t>> DecodeSlot(std::span<const std::uint8_t> slot);

/// The night record of the QAV directory, open for the night: read once, written in place.
class NightRecordFile {
 public:
  explicit NightRecordFile(FileSystem& files) : files_(files), file_(files) {}

  /// Reads the record in the current directory, or makes none when there is none (an empty
  /// record, nothing written yet). A record of the older text form is read as it says (see
  /// night_record_text.h) and is replaced by this form at the first write. A file that is no
  /// record ends the run with 100, the sysop told to remove it.
  NightRecord Read();
  /// Reads it only, through a handle of its own, for a look that changes nothing.
  static NightRecord ReadOnly(FileSystem& files);
  /// Writes `record` into the slot after the newest one and puts it on the disk, unless it is
  /// the record this night last wrote, which is on the disk already; the first write makes the
  /// file (through kNightRecordWorkName, mode 0600, synced, renamed into
  /// place), as it does for an older record or one that others may read. The file is held
  /// locked for the night: another process holding it stops the run with 75.
  void Write(const NightRecord& record);
  /// Puts the QAV directory, the record's, on the disk with every rename made in it so far.
  void SyncDirectory() { file_.SyncDirectory(); }

 private:
  void MakeFile(const NightRecord& record);
  void LockAgainstAnotherNight();

  FileSystem& files_;
  File file_;
  std::uint64_t sequence_ = 0;
  // The slot that holds the newest record; the next write goes to the other one.
  std::size_t newest_slot_ = kSlotCount - 1;
  bool made_ = false;
  // What the last write put on the disk.
  std::optional<NightRecord> written_;
};

/// The record in `bytes` (a whole file); nullopt when it is no record of either form.
std::optional<NightRecord> RecordFromBytes(std::string_view bytes, std::uint64_t* sequence,
                                           std::size_t* newest_slot);

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_RECORD_H_
