#include "night/night_record.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "data/qav_directory.h"
#include "files/file_holder.h"
#include "files/run_time_error.h"
#include "night/night_record_text.h"
#include "process/program.h"
#include "process/run_lock.h"

namespace qav {

namespace {

constexpr std::string_view kMagic = "QAVNIGHT";
constexpr std::uint32_t kForm = 2;
// Whatever a record holds, the file is this long: a longer one is no record of ours.
constexpr std::size_t kFileSize = kSlotSize * kSlotCount;

// Where each part of a slot lies.
constexpr std::size_t kFormAt = 8;
constexpr std::size_t kSizeAt = 12;
constexpr std::size_t kSequenceAt = 16;
constexpr std::size_t kNightAt = 24;  // utc 8, offset 4, 4 spare
constexpr std::size_t kFilesAt = 40;  // one entry of kEntrySize per ad file
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kStatsAt = kFilesAt + kCategoryCount * kEntrySize;
constexpr std::size_t kCrcAt = kSlotSize - 4;
static_assert(kStatsAt + 64 <= kCrcAt);

// What an entry's flags say is there.
constexpr std::uint32_t kReplacingFlag = 1;
constexpr std::uint32_t kKeptFlag = 2;
constexpr std::uint32_t kStatsReplacingFlag = 1;
constexpr std::uint32_t kStatsKeptOldFlag = 2;
constexpr std::uint32_t kStatsInPlaceFlag = 4;

// CRC-32 (the polynomial of zlib and of Ethernet), eight bytes a step: table k holds the CRC of
// a byte followed by k zero bytes. A night writes its record a score of times. The tables are
// made by the compiler: 8 KB of constant data, not work and fresh pages in every night.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
  static constexpr Tables kTables = [] {
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (std::size_t k = 1; k < 8; ++k)
        tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
    }
    return tables;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, at += 8) {
    const std::uint32_t low =
        crc ^ (at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][at[4]] ^ kTables[2][at[5]] ^ kTables[1][at[6]] ^
          kTables[0][at[7]];
  }
  for (; left > 0; --left, ++at) crc = kTables[0][(crc ^ *at) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Little-endian fields, as the door's own files keep their numbers.
template <typename T>
void Put(std::uint8_t* at, T value) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
template <typename T>
T Get(const std::uint8_t* at) {
  std::make_unsigned_t<T> bits = 0;
  for (std::size_t i = sizeof(T); i > 0; --i) bits = (bits << 8) | at[i - 1];
  return static_cast<T>(bits);
}

void PutIdentity(std::uint8_t* at, const FileIdentity& file) {
  Put<std::uint64_t>(at, file.device);
  Put<std::uint64_t>(at + 8, file.inode);
}
FileIdentity GetIdentity(const std::uint8_t* at) {
  return {Get<std::uint64_t>(at), Get<std::uint64_t>(at + 8)};
}

// One ad file's entry: aged utc 8, offset 4, flags 4, new file 16, drops 4, spare 4, copied 8,
// appending at 8, appending bytes 8.
void PutEntry(std::uint8_t* at, const AdFileEntry& entry) {
  Put<std::int64_t>(at, entry.aged.utc);
  Put<std::int32_t>(at + 8, entry.aged.offset);
  std::uint32_t flags = (entry.replacing ? kReplacingFlag : 0) | (entry.kept ? kKeptFlag : 0);
  Put<std::uint32_t>(at + 12, flags);
  if (entry.replacing) {
    PutIdentity(at + 16, entry.replacing->new_file);
    Put<std::uint32_t>(at + 32, entry.replacing->drops);
  }
  if (entry.kept) {
    Put<std::uint64_t>(at + 40, entry.kept->copied);
    Put<std::uint64_t>(at + 48, entry.kept->appending_at);
    Put<std::uint64_t>(at + 56, entry.kept->appending_bytes);
  }
}

std::optional<AdFileEntry> GetEntry(const std::uint8_t* at) {
  AdFileEntry entry;
  entry.aged = {Get<std::int64_t>(at), Get<std::int32_t>(at + 8)};
  const std::uint32_t flags = Get<std::uint32_t>(at + 12);
  if ((flags & ~(kReplacingFlag | kKeptFlag)) != 0) return std::nullopt;
  if (flags & kReplacingFlag) {
    entry.replacing = AdFileEntry::Replacing{GetIdentity(at + 16), Get<std::uint32_t>(at + 32)};
    if (entry.replacing->new_file.inode == 0) return std::nullopt;
  }
  if (flags & kKeptFlag) {
    entry.kept = AdFileEntry::KeptOld{Get<std::uint64_t>(at + 40), Get<std::uint64_t>(at + 48),
                                      Get<std::uint64_t>(at + 56)};
  }
  return entry;
}

// LiveAdCount's part: owed 8, flags 4, spare 4, new file 16, lowers 8, read 6, written 6.
void PutStats(std::uint8_t* at, const StatsEntry& stats) {
  Put<std::uint64_t>(at, stats.owed);
  std::uint32_t flags = 0;
  if (stats.replacing) flags |= kStatsReplacingFlag;
  if (stats.replacing && stats.replacing->kept_old) flags |= kStatsKeptOldFlag;
  if (stats.in_place) flags |= kStatsInPlaceFlag;
  Put<std::uint32_t>(at + 8, flags);
  if (stats.replacing) {
    PutIdentity(at + 16, stats.replacing->new_file);
    Put<std::uint64_t>(at + 32, stats.replacing->lowers);
    std::memcpy(at + 40, stats.replacing->read.bytes.data(), StatsRecord::kSize);
  } else if (stats.in_place) {
    Put<std::uint64_t>(at + 32, stats.in_place->lowers);
    std::memcpy(at + 40, stats.in_place->read.bytes.data(), StatsRecord::kSize);
    std::memcpy(at + 46, stats.in_place->written.bytes.data(), StatsRecord::kSize);
  }
}

std::optional<StatsEntry> GetStats(const std::uint8_t* at) {
  StatsEntry stats;
  stats.owed = Get<std::uint64_t>(at);
  const std::uint32_t flags = Get<std::uint32_t>(at + 8);
  const std::uint32_t known = kStatsReplacingFlag | kStatsKeptOldFlag | kStatsInPlaceFlag;
  const bool replacing = flags & kStatsReplacingFlag, in_place = flags & kStatsInPlaceFlag;
  if ((flags & ~known) != 0 || (replacing && in_place)) return std::nullopt;
  if (!replacing && (flags & kStatsKeptOldFlag)) return std::nullopt;
  if (replacing) {
    StatsEntry::Replacing r;
    r.new_file = GetIdentity(at + 16);
    r.lowers = Get<std::uint64_t>(at + 32);
    std::memcpy(r.read.bytes.data(), at + 40, StatsRecord::kSize);
    r.kept_old = (flags & kStatsKeptOldFlag) != 0;
    if (r.new_file.inode == 0) return std::nullopt;
    stats.replacing = r;
  } else if (in_place) {
    StatsEntry::InPlace p;
    p.lowers = Get<std::uint64_t>(at + 32);
    std::memcpy(p.read.bytes.data(), at + 40, StatsRecord::kSize);
    std::memcpy(p.written.bytes.data(), at + 46, StatsRecord::kSize);
    stats.in_place = p;
  }
  return stats;
}

std::string HostPath(FileSystem& files, std::string_view name) {
  return (std::filesystem::path(files.Drives().current_directory) / std::string(name)).string();
}

[[noreturn]] void FailNoRecord(FileSystem& files) {
  Fail(FileStatus{kDiskReadError, "read", HostPath(files, kNightRecordName),
                  "it is not a night record qavmaint can read; remove it, and tonight's run "
                  "ages every ad file"});
}

// The whole file, or up to one byte past what a record can be.
std::string ReadWhole(File& file) {
  std::string bytes(kFileSize + 1, '\0');
  std::size_t got = 0, at = 0;
  while ((got = file.ReadAt(at, bytes.data() + at, bytes.size() - at)) > 0) at += got;
  bytes.resize(at);
  return bytes;
}

}  // namespace

AdFileEntry& NightRecord::File(std::string_view name) {
  for (const Category& category : kCategoryTable) {
    if (category.AdFileName == name) return files[static_cast<std::size_t>(category.position - 1)];
  }
  throw std::invalid_argument("not an ad file: " + std::string(name));
}

const AdFileEntry& NightRecord::File(std::string_view name) const {
  return const_cast<NightRecord*>(this)->File(name);
}

Instant NightRecord::LastAgeing() const {
  Instant last;
  for (const AdFileEntry& entry : files) {
    if (entry.aged.utc > last.utc) last = entry.aged;
  }
  return last;
}

std::array<std::uint8_t, kSlotSize> EncodeSlot(const NightRecord& record, std::uint64_t sequence) {
  std::array<std::uint8_t, kSlotSize> slot{};
  std::memcpy(slot.data(), kMagic.data(), kMagic.size());
  Put<std::uint32_t>(&slot[kFormAt], kForm);
  Put<std::uint32_t>(&slot[kSizeAt], kSlotSize);
  Put<std::uint64_t>(&slot[kSequenceAt], sequence);
  Put<std::int64_t>(&slot[kNightAt], record.night.utc);
  Put<std::int32_t>(&slot[kNightAt + 8], record.night.offset);
  for (std::size_t i = 0; i < record.files.size(); ++i)
    PutEntry(&slot[kFilesAt + i * kEntrySize], record.files[i]);
  PutStats(&slot[kStatsAt], record.stats);
  Put<std::uint32_t>(&slot[kCrcAt], Crc32(std::span(slot).first(kCrcAt)));
  return slot;
}

std::optional<std::pair<NightRecord, std::uint64_t>> DecodeSlot(
    std::span<const std::uint8_t> slot) {
  if (slot.size() != kSlotSize || std::memcmp(slot.data(), kMagic.data(), kMagic.size()) != 0)
    return std::nullopt;
  if (Get<std::uint32_t>(&slot[kFormAt]) != kForm ||
      Get<std::uint32_t>(&slot[kSizeAt]) != kSlotSize)
    return std::nullopt;
  if (Get<std::uint32_t>(&slot[kCrcAt]) != Crc32(slot.first(kCrcAt))) return std::nullopt;
  NightRecord record;
  record.night = {Get<std::int64_t>(&slot[kNightAt]), Get<std::int32_t>(&slot[kNightAt + 8])};
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    std::optional<AdFileEntry> entry = GetEntry(&slot[kFilesAt + i * kEntrySize]);
    if (!entry) return std::nullopt;
    record.files[i] = *entry;
  }
  std::optional<StatsEntry> stats = GetStats(&slot[kStatsAt]);
  if (!stats) return std::nullopt;
  record.stats = *stats;
  return std::pair(record, Get<std::uint64_t>(&slot[kSequenceAt]));
}

std::optional<NightRecord> RecordFromBytes(std::string_view bytes, std::uint64_t* sequence,
                                           std::size_t* newest_slot) {
  if (bytes.size() != kFileSize) return std::nullopt;
  std::optional<std::pair<NightRecord, std::uint64_t>> newest;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    auto slot =
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * kSlotSize, kSlotSize);
    auto decoded = DecodeSlot(slot);
    if (decoded && (!newest || decoded->second > newest->second)) {
      newest = std::move(decoded);
      *newest_slot = i;
    }
  }
  if (!newest) return std::nullopt;
  *sequence = newest->second;
  return newest->first;
}

// The record held for the night: a second night that finds it held stops before any change,
// even where a sysop removed the lock file from under the first.
void NightRecordFile::LockAgainstAnotherNight() {
  if (int holder = file_.LockRange(0, 0); holder != 0) {
    // The night's lock is its open file's and names no process: the night is the one that has
    // the record open for writing.
    const std::string night = holder > 0 ? DescribeProcess(holder) : file_.WriterOf();
    throw RunRefused{{kExitDirectoryInUse},
                     "qavmaint: the QAV directory " + files_.Drives().current_directory +
                         " is in use by " + night +
                         ", which holds the night record; nothing was changed, try again later"};
  }
}

NightRecord NightRecordFile::Read() {
  if (FileStatus status = file_.TryOpen(kNightRecordName, Access::kReadWrite); !status.ok()) {
    if (status.code == kFileNotFound) return {};
    Fail(status);
  }
  LockAgainstAnotherNight();
  const std::string bytes = ReadWhole(file_);
  if (std::optional<NightRecord> record = RecordFromBytes(bytes, &sequence_, &newest_slot_)) {
    // A record that others may read, others may lock from under a night: it is made anew, of
    // the run's alone, at the first write.
    made_ = (file_.Facts().mode & 077) == 0;
    return *record;
  }
  std::optional<NightRecord> older = RecordFromText(bytes, files_);
  if (!older) FailNoRecord(files_);
  return *older;
}

NightRecord NightRecordFile::ReadOnly(FileSystem& files) {
  File file(files);
  if (FileStatus status = file.TryOpen(kNightRecordName, Access::kReadOnly); !status.ok()) {
    if (status.code == kFileNotFound) return {};
    Fail(status);
  }
  const std::string bytes = ReadWhole(file);
  file.Close();
  std::uint64_t sequence = 0;
  std::size_t newest = 0;
  if (std::optional<NightRecord> record = RecordFromBytes(bytes, &sequence, &newest))
    return *record;
  std::optional<NightRecord> older = RecordFromText(bytes, files);
  if (!older) FailNoRecord(files);
  return *older;
}

void NightRecordFile::Write(const NightRecord& record) {
  if (written_ == record) return;
  // A record no night wrote so often (a planted one) is made afresh before its sequence runs
  // over: the next slot must be the newer.
  if (made_ && sequence_ == std::numeric_limits<std::uint64_t>::max()) {
    sequence_ = 0;
    made_ = false;
  }
  if (made_) {
    const std::size_t slot = (newest_slot_ + 1) % kSlotCount;
    const auto bytes = EncodeSlot(record, sequence_ + 1);
    file_.WriteAt(slot * kSlotSize, bytes.data(), bytes.size());
    file_.SyncData();
    ++sequence_;
    newest_slot_ = slot;
  } else {
    MakeFile(record);
  }
  written_ = record;
}

// The first record, or the first of this form over an older one: both slots written to a new
// file that takes the record's name once on the disk, so the record is never a file that holds
// no good slot.
void NightRecordFile::MakeFile(const NightRecord& record) {
  File made(files_);
  made.CreateOwnFile(kNightRecordName, kNightRecordWorkName);
  const auto first = EncodeSlot(record, sequence_ + 1);
  made.WriteAt(0, first.data(), first.size());
  // The other slot holds the same record, one older: a torn write of the next slot leaves it.
  const auto second = EncodeSlot(record, sequence_);
  made.WriteAt(kSlotSize, second.data(), second.size());
  made.Sync();
  made.PutInPlace();
  file_ = std::move(made);
  LockAgainstAnotherNight();
  ++sequence_;
  newest_slot_ = 0;
  made_ = true;
}

}  // namespace qav
